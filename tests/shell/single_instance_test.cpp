#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <fcntl.h>
#include <poll.h>
#include <functional>
#include <future>
#include <iostream>
#include <system_error>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/crypto.h"
#include "shell/single_instance.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

using namespace gavelink;
using namespace gavelink::testing;

namespace {

// A socket file like the one a killed instance leaves: bound, then closed without being removed.
void leaveStaleSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// What a later start on `path` is told. It blocks on its socket, so it runs beside this thread's
// event loop, where the first instance answers.
SingleInstance::Role laterStart(const QString& path) {
    auto later = std::async(std::launch::async, [&] { return SingleInstance(path).claim(20'000); });
    QElapsedTimer deadline;
    deadline.start();
    while (later.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && deadline.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return later.get();
}

}  // namespace

TEST(SingleInstanceTest, AStaleSocketIsReplacedAndALaterStartShowsTheFirst) {
    TempDir folder;
    const QString path = QString::fromStdString(folder.path().string());
    SingleInstance first(path);
    leaveStaleSocket(first.socketPath().toStdString());

    int shown = 0;
    first.onShowRequested([&] { ++shown; });
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);

    EXPECT_EQ(laterStart(path), SingleInstance::Role::shownByPrimary);
    EXPECT_EQ(shown, 1);
}

// Connections that never ask (or send something else) neither hold up a later start nor stay open.
TEST(SingleInstanceTest, ConnectionsThatDoNotAskAreDropped) {
    TempDir folder;
    const QString path = QString::fromStdString(folder.path().string());
    SingleInstance first(path);
    int shown = 0;
    first.onShowRequested([&] { ++shown; });
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);

    auto connectTo = [&] {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", first.socketPath().toLocal8Bit().constData());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    const int silent = connectTo();
    const int wrong = connectTo();
    ASSERT_EQ(::write(wrong, "hide\nhide\n", 10), 10);

    auto later = std::async(std::launch::async, [&] { return SingleInstance(path).claim(20'000); });
    QElapsedTimer deadline;
    deadline.start();
    while (later.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && deadline.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(later.get(), SingleInstance::Role::shownByPrimary);
    EXPECT_EQ(shown, 1);

    // The wrong request was answered by closing; the silent one is closed once its time is up.
    char byte;
    EXPECT_EQ(::read(wrong, &byte, 1), 0);
    while (deadline.elapsed() < 30'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        pollfd p{silent, POLLIN, 0};
        if (::poll(&p, 1, 0) == 1) break;
    }
    EXPECT_EQ(::read(silent, &byte, 1), 0);
    ::close(silent);
    ::close(wrong);
}

TEST(SingleInstanceTest, AHolderThatDoesNotAnswerIsReported) {
    TempDir folder;
    const QString path = QString::fromStdString(folder.path().string());
    // The lock is held, but nothing answers: once with no socket at all, once with a silent one.
    int lock = ::open((folder.path() / "gavelink.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(SingleInstance(path).claim(200), SingleInstance::Role::primaryNotAnswering);

    // Listening, so the connection is taken, but never accepting or answering.
    int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SingleInstance(path).socketPath().toLocal8Bit().constData());
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    EXPECT_EQ(SingleInstance(path).claim(200), SingleInstance::Role::primaryNotAnswering);
    ::close(silent);
    ::close(lock);
}

TEST(SingleInstanceTest, WithoutARuntimeFolderEachDataFolderHasItsOwnPrivateFolder) {
    TempDir temp;
    ScopedEnvironment env({{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", temp.path().string()}});
    const QString a = SingleInstance::defaultFolder(temp / "a" / "Gavelink");
    const QString b = SingleInstance::defaultFolder(temp / "b" / "Gavelink");
    EXPECT_NE(a, b);
    EXPECT_EQ(SingleInstance::defaultFolder(temp / "a" / "Gavelink"), a);
    for (const auto& [folder, data] : {std::pair{a, temp / "a" / "Gavelink"}, std::pair{b, temp / "b" / "Gavelink"}}) {
        // Inside the data folder, which is the user's alone: no other account can make it first.
        EXPECT_TRUE(folder.startsWith(QString::fromStdString(data.string()) + QLatin1Char('/'))) << folder.toStdString();
        EXPECT_EQ(fileMode(folder.toStdString()), 0700u);
        EXPECT_EQ(fileMode(data), 0700u);
    }
    // Two instances on different data folders are both first: neither hands over to the other.
    SingleInstance first(a), second(b);
    EXPECT_EQ(first.claim(200), SingleInstance::Role::primary);
    EXPECT_EQ(second.claim(200), SingleInstance::Role::primary);
}

// A lock file that cannot be opened is no sign of another instance. In a runtime folder the start
// goes on as without one; asked to use such a folder all the same, the open's own error is told.
// Each case fails for root as well.
TEST(SingleInstanceTest, ALockThatCannotBeOpenedIsNotTakenForAnotherInstance) {
    TempDir temp;
    writeFile(temp / "file", "");
    std::filesystem::create_directories(temp / "taken" / "gavelink.lock");
    const struct {
        const char* name;
        std::filesystem::path runtime;
        std::errc error;
    } cases[] = {
        {"a folder under a file", temp / "file" / "run", std::errc::not_a_directory},
        {"the lock's name taken by a folder", temp / "taken", std::errc::is_a_directory},
    };
    const std::filesystem::path data = temp / "data" / "Gavelink";
    QString withoutRuntime;
    {
        ScopedEnvironment env({{"XDG_RUNTIME_DIR", std::nullopt}});
        withoutRuntime = SingleInstance::defaultFolder(data);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment env({{"XDG_RUNTIME_DIR", c.runtime.string()}});
        const QString folder = SingleInstance::defaultFolder(data);
        EXPECT_EQ(folder.toStdString(), withoutRuntime.toStdString());
        {
            SingleInstance first(folder);
            EXPECT_EQ(first.claim(200), SingleInstance::Role::primary);
        }

        const QString runtime = QString::fromStdString(c.runtime.string());
        try {
            const auto role = SingleInstance(runtime).claim(200);
            ADD_FAILURE() << "claimed with role " << static_cast<int>(role);
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::make_error_code(c.error)) << e.what();
            EXPECT_NE(std::string(e.what()).find((c.runtime / "gavelink.lock").string()), std::string::npos) << e.what();
        }
    }
}

// Whatever another account has made in the shared temporary folder, under any name, does not
// keep the application from starting.
TEST(SingleInstanceTest, WithoutARuntimeFolderNothingInTheTemporaryFolderBlocksAStart) {
    TempDir temp;
    ScopedEnvironment env({{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", temp.path().string()}});
    const std::filesystem::path data = temp / "data" / "Gavelink";
    // The name a start once used there, made first by someone else (open to all; another user's
    // where the test may give it away).
    const std::string taken = "gavelink-" + std::to_string(::geteuid()) + "-" +
                              sha256Hex(std::filesystem::absolute(data).lexically_normal().string()).substr(0, 16);
    ASSERT_EQ(::mkdir((temp / taken).c_str(), 0777), 0);
    ASSERT_EQ(::chmod((temp / taken).c_str(), 0777), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((temp / taken).c_str(), 65534, 65534), 0);
    }

    const QString folder = SingleInstance::defaultFolder(data);
    EXPECT_FALSE(folder.startsWith(QString::fromStdString(temp.path().string()) + QLatin1Char('/') + QLatin1String("gavelink-")))
        << folder.toStdString();
    SingleInstance first(folder);
    EXPECT_EQ(first.claim(200), SingleInstance::Role::primary);
}

// A data folder deep enough that its socket's path would not fit in a socket address still finds
// the running instance.
TEST(SingleInstanceTest, AFolderWithALongPathStillHandsOver) {
    TempDir temp;
    const std::filesystem::path deep = temp / (std::string(60, 'd') + "/" + std::string(60, 'e') + "/Gavelink");
    std::filesystem::create_directories(deep);
    const QString path = QString::fromStdString(deep.string());
    ASSERT_GE(SingleInstance(path).socketPath().toLocal8Bit().size(), static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)));
    SingleInstance first(path);
    int shown = 0;
    first.onShowRequested([&] { ++shown; });
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    EXPECT_TRUE(std::filesystem::exists(first.socketPath().toStdString()));

    EXPECT_EQ(laterStart(path), SingleInstance::Role::shownByPrimary);
    EXPECT_EQ(shown, 1);
}

TEST(SingleInstanceTest, AFallbackFolderThatIsNotPrivateIsRefused) {
    TempDir temp;
    ScopedEnvironment env({{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", temp.path().string()}});
    const std::filesystem::path data = temp / "data" / "Gavelink";
    const std::filesystem::path folder = SingleInstance::defaultFolder(data).toStdString();
    std::filesystem::remove(folder);

    struct Case {
        const char* name;
        std::function<bool()> prepare;  // false: cannot be arranged here
        const char* says;
    } cases[] = {
        {"open to others", [&] { return ::mkdir(folder.c_str(), 0700) == 0 && ::chmod(folder.c_str(), 0755) == 0; },
         "others may enter it"},
        {"a link to a folder of the user's",
         [&] {
             std::filesystem::create_directory(temp / "elsewhere");
             ::chmod((temp / "elsewhere").c_str(), 0700);
             std::filesystem::create_directory_symlink(temp / "elsewhere", folder);
             return true;
         },
         "symbolic link"},
        {"another user's",
         [&] {
             if (::geteuid() != 0) return false;
             return ::mkdir(folder.c_str(), 0700) == 0 && ::chown(folder.c_str(), 65534, 65534) == 0;
         },
         "belongs to another user"},
        {"a file", [&] { writeFile(folder, ""); return true; }, "not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        if (!c.prepare()) {
            std::cout << "[ NOTE ] case \"" << c.name << "\" needs root; not run\n";
            continue;
        }
        try {
            SingleInstance::defaultFolder(data);
            ADD_FAILURE() << "the folder was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(folder.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}
