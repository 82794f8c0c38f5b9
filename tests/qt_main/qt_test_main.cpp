// Test entry for the interface's tests: one QApplication for the whole run, drawn offscreen so that
// no display is needed (also when ctest lists the tests at build time), or on an X server of the
// run's own when GAVELINK_TEST_XVFB is set.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <gmock/gmock.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An Xvfb that this process starts and that ends with it. Each test process draws on a server of
// its own, so tests running side by side never share a pointer or the keyboard focus, and the
// screen is the same on every machine. Xvfb picks a free display itself (-displayfd), so runs on
// one machine never collide either.
class OwnXServer {
public:
    // The server's display (":N"), or nothing when it did not start.
    std::optional<std::string> start() {
        int ready[2];
        if (::pipe(ready) != 0) return std::nullopt;
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) return std::nullopt;
        if (pid_ == 0) {
            // The server goes with the tests, however they end.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(1);
            ::dup2(ready[1], 3);
            if (ready[0] != 3) ::close(ready[0]);
            if (ready[1] != 3) ::close(ready[1]);
            if (std::FILE* quiet = std::fopen("/dev/null", "w")) {  // its notes on the keymap are noise here
                ::dup2(::fileno(quiet), 1);
                ::dup2(::fileno(quiet), 2);
            }
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1440x900x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        // Xvfb writes its display number and a newline once it takes connections.
        std::string number;
        pollfd wait{ready[0], POLLIN, 0};
        char c = 0;
        while (::poll(&wait, 1, 20'000) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(ready[0]);
        if (c != '\n' || number.empty()) return std::nullopt;
        return ":" + number;
    }

    ~OwnXServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // Declared before the application, so the server outlives the application's connection to it.
    OwnXServer server;
    if (const char* own = std::getenv("GAVELINK_TEST_XVFB"); own && *own && std::string(own) != "0") {
        const auto display = server.start();
        if (!display) {
            std::fprintf(stderr, "GAVELINK_TEST_XVFB is set but Xvfb did not start (is it installed?)\n");
            return 1;
        }
        ::setenv("DISPLAY", display->c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    // Drawn offscreen, the screen is the X server's size, so that both runs place windows alike
    // (Qt's own offscreen screen is smaller than a desktop window).
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); !platform || std::string(platform) == "offscreen")
        ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" GAVELINK_SOURCE_DIR "/tests/fixtures/offscreen-screen.json", 1);
    if (!std::getenv("GAVELINK_REDUCE_MOTION")) ::setenv("GAVELINK_REDUCE_MOTION", "1", 1);
    // Text is laid out in the fonts the tests name, not in whatever the machine has, so that a
    // layout gives the same answer everywhere; GAVELINK_TEST_FONTS names another set of them.
    const char* fonts = std::getenv("GAVELINK_TEST_FONTS");
    ::setenv("FONTCONFIG_FILE", fonts && *fonts ? fonts : GAVELINK_SOURCE_DIR "/tests/fonts/fonts.conf", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
