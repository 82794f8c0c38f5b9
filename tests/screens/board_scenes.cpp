// Scenes of the work status board: the board as the overview page shows it, from fixed fixtures
// with a frozen clock.
#include <QVBoxLayout>
#include <memory>

#include "screens/main_scene_support.h"
#include "screens/scene.h"
#include "app/board/board_test_support.h"
#include "ui/board/work_status_presenters.h"
#include "ui/board/work_status_view.h"

namespace gavelink::screens {
namespace {

using namespace gavelink::testing;
using Progress = WorkStatusBoard::Progress;

// The frozen clock the view reads, in the fixtures' seconds. threeSessions writes the same value
// as the literal 5400, so its ages (5400 - 1500 gives a session 1500 seconds old) match only while
// the two agree.
constexpr double kNow = 5400;  // the frozen clock, in the fixtures' seconds

// The board with everything it leans on, kept alive as long as the picture's widget.
class BoardScene final : public QWidget {
public:
    // Members are built in declaration order, so scheduler exists before model takes it, and model
    // exists before ui takes it. Reordering the fields below would hand one of them a member that
    // is not built yet.
    explicit BoardScene(const SceneContext& context) : model(scheduler), ui(model) {
        ui.windowShown = true;
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 20);
        WorkStatusView::Options options;
        // The view asks this for the time instead of the system clock, so every age in the picture
        // is measured against kNow.
        options.clock = [] { return at(kNow); };
        // As a child it would be deleted only in ~QWidget, after scheduler, model and ui are
        // already gone; this is why the destructor deletes it first.
        view = new WorkStatusView(ui, context.localization, options, this);
        layout->addWidget(view);
    }

    // The view goes first: it talks to the state below until it is gone.
    ~BoardScene() override { delete view; }

    // Either argument may be std::nullopt. The unreadable scene passes no approvals at all, which
    // differs from the empty scene's empty list. The scene must already have its final size.
    void show(std::optional<std::vector<Approval>> approvals, std::optional<ActiveSessionsSnapshot> sessions) {
        // The width probe runs once the picture is shown; the fixture starts at the width it gets.
        view->resize(width() - 48, 600);
        ui.updateBoardVisibility();
        // 48 is the layout's left and right margins (24 + 24). A 640-wide scene gives the column
        // count 592 pixels, and a 380-wide one gives it 332. The columns are set before update
        // runs.
        model.setColumns(columnsForWidth(width() - 48));
        model.update(std::move(approvals), std::move(sessions));
    }

    ManualScheduler scheduler;
    WorkStatusModel model;
    FakeUiState ui;
    WorkStatusView* view = nullptr;
};

// Every request shares one project root and has the agent "claude" unless told otherwise; only its
// texts, folder and creation time differ.
Approval request(const std::string& id, std::string title, std::string detail, std::string cwd, double createdAt,
                 std::string agent = "claude") {
    Approval a = approval(id, createdAt);
    a.title = std::move(title);
    a.detail = std::move(detail);
    a.cwd = std::move(cwd);
    a.projectRoot = "/home/mika/work/gavelink";
    a.agent = std::move(agent);
    return a;
}

// Created at 10 through 50 seconds, so against kNow they are 5390 down to 5350 seconds old. They
// include a long title, a multi-line detail, an empty detail, and a folder holding '&' and '<'.
std::vector<Approval> fiveRequests() {
    return {
        request("a1", "Bash: run the unit tests", "ctest --preset test -j 4 --output-on-failure",
                "/home/mika/work/gavelink", 10),
        request("a2", "Edit src/ui/board/work_status_view.cpp — keep card widgets across updates so hover survives",
                "apply_patch <<'EOF'\n*** Update File: src/ui/board/work_status_view.cpp", "/home/mika/work/gavelink/src/ui/board",
                20, "codex"),
        request("a3", "Bash: delete the build folder", "rm -rf build/test", "/home/mika/work/gavelink", 30),
        request("a4", "WebFetch: read the release notes", "", "/home/mika/work/gavelink/docs/R&D <2026>", 40),
        request("a5", "Bash: push the branch", "git push origin wip/board21", "/home/mika/work/gavelink", 50),
    };
}

// Sessions started 1500, 8000 and 40 seconds before kNow. The second runs in the background under
// "codex"; the third has no title and has a folder with '&' and '<'.
ActiveSessionsSnapshot threeSessions() {
    ActiveSession s1 = session("9f1c", 5400 - 1500);
    s1.title = "Board views and screenshots";
    s1.cwd = "/home/mika/work/gavelink";
    s1.projectRoot = "/home/mika/work/gavelink";
    s1.subagentCount = 2;
    ActiveSession s2 = session("77ab", 5400 - 8000, ActiveSessionState::background);
    s2.agent = "codex";
    s2.title = "Refactor the pairing store";
    s2.cwd = "/home/mika/work/gavelink/src/phone";
    s2.projectRoot = "/home/mika/work/gavelink";
    ActiveSession s3 = session("c0de", 5400 - 40);
    s3.cwd = "/home/mika/work/R&D <2026>";
    ActiveSessionsSnapshot snap = snapshot({s1, s2, s3});
    // Only this coverage entry gets a reconciliation time, 400 seconds before kNow.
    snap.coverage["claude"].reconciledAt = at(5000);
    return snap;
}

// Resized before arrange runs, because show reads width() to size the view and choose its columns.
std::unique_ptr<QWidget> boardScene(const SceneContext& context,
                                    const std::function<void(BoardScene&)>& arrange, QSize size) {
    auto scene = std::make_unique<BoardScene>(context);
    scene->resize(size);
    arrange(*scene);
    return scene;
}

ApprovalResult acceptedResult(const std::string& id, ApprovalDecision d) {
    return {ApprovalResult::Outcome::accepted, id, ApprovalState::resolved, d, ApprovalResolutionReason::user, at(kNow - 2)};
}

const QSize kTwoColumns(640, 700);

SceneRegistration collapsed("board-collapsed", kTwoColumns, [](const SceneContext& c) {
    return boardScene(c, [](BoardScene& s) { s.show(fiveRequests(), threeSessions()); }, kTwoColumns);
});

SceneRegistration expanded("board-expanded", QSize(640, 940), [](const SceneContext& c) {
    return boardScene(c, [](BoardScene& s) {
        s.show(fiveRequests(), threeSessions());
        s.model.editBoard([](WorkStatusBoard& b) {
            b.expanded = true;
            b.layout(true);
        });
    }, QSize(640, 940));
});

// Only a1 to a3 are kept. a1 shows its allow receipt, a2 is still sending a deny, and a3 is left
// as the update made it.
SceneRegistration receipt("board-receipt", QSize(640, 520), [](const SceneContext& c) {
    return boardScene(c, [](BoardScene& s) {
        auto requests = fiveRequests();
        requests.resize(3);
        s.show(requests, threeSessions());
        s.model.editBoard([](WorkStatusBoard& b) {
            b.progress.insert_or_assign("a1", Progress::receipt(acceptedResult("a1", ApprovalDecision::allow), false));
            b.progress.insert_or_assign("a2", Progress::sending(ApprovalDecision::deny));
        });
    }, QSize(640, 520));
});

SceneRegistration needsCheck("board-needs-check", QSize(640, 520), [](const SceneContext& c) {
    return boardScene(c, [](BoardScene& s) {
        auto requests = fiveRequests();
        requests.resize(3);
        s.show(requests, threeSessions());
        ApprovalResult unavailable;
        unavailable.outcome = ApprovalResult::Outcome::storageUnavailable;
        unavailable.approvalId = "a2";
        // Captures unavailable by reference, so the edit has to run before this lambda returns.
        s.model.editBoard([&](WorkStatusBoard& b) {
            b.progress.insert_or_assign("a1", Progress::needsCheck());
            b.progress.insert_or_assign("a2", Progress::needsCheck(unavailable));
            b.progress.insert_or_assign("a3", Progress::checking());
        });
    }, QSize(640, 520));
});

// The issue text and the receipt time (600 seconds before kNow) go into ui before show. Approvals
// are std::nullopt rather than empty, reconciliation is marked failed, and an unconfirmed session
// is added with kNow - 900 as its last argument.
SceneRegistration unreadable("board-unreadable", QSize(640, 600), [](const SceneContext& c) {
    return boardScene(c, [](BoardScene& s) {
        s.ui.readIssue = "Local record storage unavailable. Decisions are not confirmed; check local storage and retry.";
        s.ui.receivedAt = at(kNow - 600);
        ActiveSessionsSnapshot snap = threeSessions();
        snap.coverage["claude"].reconciliationFailed = true;
        snap.sessions.push_back(session("u1", 100, ActiveSessionState::unconfirmed, kNow - 900));
        s.show(std::nullopt, snap);
        s.view->stateChanged();
    }, QSize(640, 600));
});

// No requests and no sessions, yet coverage is still reconciled at 5000.
SceneRegistration empty("board-empty", QSize(640, 330), [](const SceneContext& c) {
    return boardScene(c, [](BoardScene& s) {
        ActiveSessionsSnapshot snap = snapshot({});
        snap.coverage["claude"].reconciledAt = at(5000);
        s.show(std::vector<Approval>{}, snap);
    }, QSize(640, 330));
});

SceneRegistration narrow("board-narrow", QSize(380, 560), [](const SceneContext& c) {
    return boardScene(c, [](BoardScene& s) { s.show(fiveRequests(), threeSessions()); }, QSize(380, 560));
});

}  // namespace
}  // namespace gavelink::screens

namespace gavelink::screens {
namespace {

// The board where people meet it: on the overview page of the main window.
SceneRegistration inWindow("main.overview-with-board", kWindowSize, [](const SceneContext& c) {
    auto made = window(c, healthyFacts());
    // Captures the context by reference, so the factory must run while that context lives. Its
    // board is 740 wide, which leaves 692 pixels after the margins.
    made->setBoardFactory([&c] {
        auto* scene = new BoardScene(c);
        scene->resize(740, 700);
        scene->show(fiveRequests(), threeSessions());
        return scene;
    });
    return made;
});

}  // namespace
}  // namespace gavelink::screens
