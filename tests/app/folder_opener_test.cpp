#include "app/folder_opener.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <chrono>
#include <optional>
#include <vector>

#include "qt_main/event_wait.h"
#include "support/fake_desktop_opener.h"
#include "support/scoped_environment.h"

namespace gavelink {
namespace {

using namespace std::chrono_literals;
using testing::FakeDesktopOpener;
using testing::pumpUntil;

// Every answer the opener gave, and the processes the application still holds afterwards.
std::vector<bool> openAndWait(const DesktopOpener& opener, const std::filesystem::path& folder) {
    std::vector<bool> answers;
    openFolderWith(opener, folder, [&answers](bool opened) { answers.push_back(opened); });
    EXPECT_TRUE(pumpUntil([] { return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return answers;
}

// Only an opener that exits with status 0 opened the folder: xdg-open runs and exits 3 where the
// desktop has no file manager.
TEST(FolderOpenerTest, TheOpenersExitStatusIsTheAnswer) {
    struct Case {
        const char* script;
        bool opened;
    } cases[] = {
        {"exit 0", true},
        {"exit 3", false},
        {"kill -9 $$", false},  // it crashed
    };
    const std::filesystem::path folder = "/home/ada/My Files/Gavelink";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        FakeDesktopOpener fake(c.script);
        EXPECT_EQ(openAndWait({QString::fromStdString(fake.program().string()), {}}, folder),
                  std::vector<bool>{c.opened});
        EXPECT_EQ(fake.calls(), std::vector<std::string>{folder.string()});
    }
    SCOPED_TRACE("missing");
    EXPECT_EQ(openAndWait({QStringLiteral("/nonexistent/xdg-open"), {}}, folder), std::vector<bool>{false});
}

// An opener that stays (it waits for the file manager it started) has handed the folder on: the
// answer comes after its patience, once, and the process is still waited for when it exits.
TEST(FolderOpenerTest, AnOpenerStillRunningAfterItsPatienceOpenedTheFolder) {
    FakeDesktopOpener fake("sleep 1; exit 3");
    const auto answers = openAndWait({QString::fromStdString(fake.program().string()), {}, 20ms}, "/tmp");
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_TRUE(QCoreApplication::instance()->findChildren<QProcess*>().isEmpty());
}

// The desktop's opener is the xdg-open found on PATH.
TEST(FolderOpenerTest, TheDesktopsOpenerIsXdgOpenFromThePath) {
    FakeDesktopOpener fake("exit 3");
    testing::ScopedEnvironment path({{"PATH", fake.searchPathFirst()}});
    std::optional<bool> answer;
    openFolderOnDesktop("/srv/backups", [&answer](bool opened) { answer = opened; });
    ASSERT_TRUE(pumpUntil([&answer] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_EQ(fake.calls(), std::vector<std::string>{"/srv/backups"});
}

// The answer comes later than the click: the folder is named only once the desktop said no, a
// click meanwhile starts no second opener, and an answer for a page that has gone is dropped.
TEST(FolderShowingTest, FollowsTheAnswerThatComesLater) {
    std::vector<FolderOpenedAnswer> waiting;
    const OpenFolder open = [&waiting](const std::filesystem::path&, FolderOpenedAnswer answer) {
        waiting.push_back(std::move(answer));
    };
    int changes = 0;
    const auto changed = [&changes] { ++changes; };
    {
        FolderShowing showing;
        showing.show(open, "/opt/gavelink", changed);
        showing.show(open, "/opt/gavelink", changed);
        ASSERT_EQ(waiting.size(), 1u);
        EXPECT_TRUE(showing.opening());
        EXPECT_FALSE(showing.unopened());

        std::exchange(waiting, {}).front()(false);
        EXPECT_EQ(showing.unopened(), std::filesystem::path("/opt/gavelink"));
        EXPECT_EQ(changes, 1);
        EXPECT_FALSE(showing.opening());

        showing.show(open, "/opt/gavelink", changed);
        std::exchange(waiting, {}).front()(false);
        EXPECT_EQ(changes, 1);  // the same folder again: nothing to redraw

        showing.show(open, "/opt/gavelink", changed);
        std::exchange(waiting, {}).front()(true);
        EXPECT_FALSE(showing.unopened());
        EXPECT_EQ(changes, 2);

        showing.show(open, "/opt/gavelink", changed);
        ASSERT_EQ(waiting.size(), 1u);
    }
    waiting.front()(false);
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace gavelink
