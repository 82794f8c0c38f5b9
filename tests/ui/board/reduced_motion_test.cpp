#include "ui/board/reduced_motion.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace gavelink {
namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ReducedMotion, TheSwitchOrKdesInstantAnimationsTurnMotionOff) {
    {
        ScopedEnv on("GAVELINK_REDUCE_MOTION", "1");
        EXPECT_TRUE(desktopAsksForReducedMotion());
    }
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    ScopedEnv home("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData());
    ScopedEnv noGnome("PATH", "/nonexistent");
    {
        ScopedEnv off("GAVELINK_REDUCE_MOTION", "0");
        EXPECT_FALSE(desktopAsksForReducedMotion());
    }
    ScopedEnv unset("GAVELINK_REDUCE_MOTION", nullptr);
    EXPECT_FALSE(desktopAsksForReducedMotion());
    QFile kde(config.path() + "/kdeglobals");
    ASSERT_TRUE(kde.open(QIODevice::WriteOnly));
    kde.write("[KDE]\nAnimationDurationFactor=0\n");
    kde.close();
    EXPECT_TRUE(desktopAsksForReducedMotion());
}

}  // namespace
}  // namespace gavelink
