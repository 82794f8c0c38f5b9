#include <gtest/gtest.h>

#include "integrations/codex_integration_settings.h"
#include "support/temp_dir.h"

using namespace gavelink;
using gavelink::testing::TempDir;
using nlohmann::json;

TEST(CodexIntegrationSettingsTest, EmptyStoreGivesTheDefaults) {
    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    EXPECT_EQ(CodexIntegrationSettings::load(defaults), (CodexIntegrationSettings{true, true, true, 60}));
}

TEST(CodexIntegrationSettingsTest, WaitIsClampedOnLoadOnly) {
    struct Case {
        json stored;
        int expected;
    };
    const Case cases[] = {
        {0, 5}, {-3, 5}, {5, 5}, {42, 42}, {500, 500}, {10000, 500}, {json(18446744073709551615ull), 500},
        {json(-9223372036854775807ll - 1), 5}, {30.0, 30}, {30.5, 60}, {"30", 60}, {true, 60}, {nullptr, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        TempDir dir;
        UserDefaults defaults(dir / "defaults.json");
        defaults.set("codex.approvalWaitSeconds", c.stored);
        EXPECT_EQ(CodexIntegrationSettings::load(defaults).waitSeconds(), c.expected);
        EXPECT_EQ(defaults.value("codex.approvalWaitSeconds"), c.stored);
    }
}

TEST(CodexIntegrationSettingsTest, FlagsOfAnotherTypeReadAsTrue) {
    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    defaults.set("codex.responseAlerts", false);
    defaults.set("codex.remoteApprovals", "no");
    defaults.set("codex.activityTracking", 0);
    EXPECT_EQ(CodexIntegrationSettings::load(defaults), (CodexIntegrationSettings{false, true, true, 60}));
}

TEST(CodexIntegrationSettingsTest, SaveAndLoadRoundTrip) {
    TempDir dir;
    CodexIntegrationSettings settings{false, true, false, 120};
    {
        UserDefaults defaults(dir / "defaults.json");
        settings.save(defaults);
    }
    UserDefaults reopened(dir / "defaults.json");
    EXPECT_EQ(CodexIntegrationSettings::load(reopened), settings);
    EXPECT_EQ(reopened.value("codex.approvalWaitSeconds"), json(120));
    EXPECT_EQ(reopened.value("codex.remoteApprovals"), json(true));
}
