// Scenes of the main window: the overview in its usual states, the hidden sidebar and the sheet.
#include <QAbstractButton>

#include "screens/main_scene_support.h"
#include "screens/scene.h"
#include "ui/main/approval_sheet.h"
#include "ui/main/fixed_sidebar_navigation.h"
#include "ui/main/main_test_support.h"
#include "ui/main/main_window.h"
#include "ui/main/overview_page.h"

namespace gavelink::screens {

using testing::FakeMainWindowState;

// Fills the facts and their readiness with the same port, counts and reports. The two are separate
// copies, so a scene that changes one must change the other, as notices does with the port.
OverviewFacts healthyFacts() {
    OverviewFacts f;
    f.port = kDefaultHookPort;
    f.lanAddress = "192.168.1.24";
    f.projectCount = 3;
    f.pairingCount = 1;
    f.pushRegisteredDevices = 1;
    f.claude = testing::connectedReport();
    f.codex = testing::connectedReport();
    f.codexHookTrust = CodexHookTrustStatus::trusted;
    f.inApplicationsFolder = true;
    auto& r = f.readiness;
    r.port = f.port;
    r.relay = RelayEndpoint::configured("https://relay.example.org", RelayEndpoint::Source::bundle);
    r.pairedDevices = 1;
    r.pushRegistrations = 1;
    r.projectCount = 3;
    r.claude = f.claude;
    r.codex = f.codex;
    return f;
}

// The window owns its state, so the picture needs nothing else to live.
std::unique_ptr<MainWindow> window(const SceneContext& context, OverviewFacts facts) {
    // Made on the heap because the window is given a reference to it. Parenting it to the window
    // below lets Qt delete the two together.
    auto* state = new FakeMainWindowState;
    state->language = context.localization.identifier();
    state->facts = std::move(facts);
    auto made = std::make_unique<MainWindow>(*state, MainWindowCommands{});
    state->setParent(made.get());
    return made;
}

namespace {

SceneRegistration healthy("main.overview-healthy", kWindowSize,
                          [](const SceneContext& c) { return window(c, healthyFacts()); });

// The healthy facts with the port zeroed in both places, the relay disabled, a push storage issue,
// and codex hooks that need trust.
SceneRegistration notices("main.overview-notices", kWindowSize, [](const SceneContext& c) {
    OverviewFacts f = healthyFacts();
    f.port = 0;
    f.readiness.port = 0;
    f.readiness.relay = RelayEndpoint::disabled();
    f.readiness.hasPushStorageIssue = true;
    f.codexHookTrust = CodexHookTrustStatus::needsTrust;
    return window(c, f);
});

// Only the port and the relay are set; the counts, reports and everything else stay at
// OverviewFacts' defaults.
SceneRegistration firstSetup("main.first-setup", kWindowSize, [](const SceneContext& c) {
    OverviewFacts f;
    f.port = kDefaultHookPort;
    f.readiness.port = kDefaultHookPort;
    f.readiness.relay = RelayEndpoint::configured("https://relay.example.org", RelayEndpoint::Source::bundle);
    return window(c, f);
});

SceneRegistration setupExpanded("main.setup-complete-expanded", kWindowSize, [](const SceneContext& c) {
    auto made = window(c, healthyFacts());
    // If no button has that name, the scene shows the checklist as healthyFacts leaves it, with no
    // error.
    if (auto* toggle = made->findChild<QAbstractButton*>(QStringLiteral("toggle-setup-checklist"))) toggle->click();
    return made;
});

SceneRegistration sidebarHidden("main.sidebar-hidden", kWindowSize, [](const SceneContext& c) {
    auto made = window(c, healthyFacts());
    // Hides the sidebar after the window is built, so the picture shows the window's layout
    // without it.
    made->navigation()->setSidebarVisible(false);
    return made;
});

// An empty size, so showScene keeps the size that adjustSize gives the sheet below.
SceneRegistration sheet("main.sheet-open", QSize(), [](const SceneContext& c) {
    Approval approval;
    approval.id = "appr_scene";
    approval.agent = "claude";
    // The last folder, named by a build tool, has no place to break but where the line is full.
    approval.cwd = "/home/dev/projects/gavelink-demo/services/payments-gateway/.build/"
                   "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a089f86d081884c7d659a2f";
    approval.title = "Run: npm test -- --watch=false";
    // Several paragraphs with blank lines between them, so the sheet's detail area has to hold
    // multi-line text.
    approval.detail =
        "npm test -- --watch=false\n\n> payments-gateway@2.3.0 test\n> jest --runInBand\n\n"
        "Claude wants to run this command in the project folder. It reads the test configuration and writes\n"
        "coverage files to ./coverage.";
    auto made = std::make_unique<ApprovalSheet>(approval, c.localization);
    made->adjustSize();
    return made;
});

}  // namespace

}  // namespace gavelink::screens
