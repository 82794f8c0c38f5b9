#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/single_instance.h"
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

}  // namespace

TEST(SingleInstanceTest, AStaleSocketIsReplacedAndALaterStartShowsTheFirst) {
    TempDir folder;
    const QString path = QString::fromStdString(folder.path().string());
    SingleInstance first(path);
    leaveStaleSocket(first.socketPath().toStdString());

    int shown = 0;
    first.onShowRequested([&] { ++shown; });
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);

    // The later start blocks on its socket, so it runs beside this thread's event loop.
    auto later = std::async(std::launch::async, [&] { return SingleInstance(path).claim(20'000); });
    QElapsedTimer deadline;
    deadline.start();
    while (later.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && deadline.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(later.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    EXPECT_EQ(later.get(), SingleInstance::Role::shownByPrimary);
    EXPECT_EQ(shown, 1);
}

TEST(SingleInstanceTest, AHolderThatDoesNotAnswerIsReported) {
    TempDir folder;
    const QString path = QString::fromStdString(folder.path().string());
    // The lock is held, but nothing answers: once with no socket at all, once with a silent one.
    int lock = ::open((folder.path() / "gavelink.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(SingleInstance(path).claim(200), SingleInstance::Role::primaryNotAnswering);

    QLocalServer silent;
    ASSERT_TRUE(silent.listen(SingleInstance(path).socketPath()));
    EXPECT_EQ(SingleInstance(path).claim(200), SingleInstance::Role::primaryNotAnswering);
    ::close(lock);
}
