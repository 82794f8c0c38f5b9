// Scenes of the projects and integrations pages, each over a fixed fake state.
#include <QDialog>
#include <QLineEdit>

#include "screens/scene.h"
#include "ui/pages/integrations_page.h"
#include "ui/pages/pages_test_support.h"
#include "ui/pages/projects_page.h"

namespace gavelink::screens {

namespace {

using testing::FakePagesState;

const QSize kProjectsSize(900, 620);
const QSize kIntegrationsSize(900, 1240);

// The page owns its state, so the picture needs nothing else to live.
template <typename Page, typename... Extra>
std::unique_ptr<Page> owning(FakePagesState* state, Extra&&... extra) {
    auto page = std::make_unique<Page>(*state, std::forward<Extra>(extra)...);
    state->setParent(page.get());
    return page;
}

FakePagesState* newState(const SceneContext& c) { return new FakePagesState(c.localization.identifier()); }

// A chooser that never calls its callback, so choosing a folder does nothing in these scenes.
FolderChooser noChooser() {
    return [](QWidget*, std::function<void(std::optional<QString>)>) {};
}
// Drops every alert and never runs its continuation.
AlertPresenter noAlerts() {
    return [](QWidget*, const PageAlert&, std::function<void()>) {};
}

// An installed report for the given hooks with the given approval configuration; everything else
// keeps InstallReport's defaults.
InstallReport installed(HookSelection selection, ApprovalConfiguration configuration) {
    InstallReport r;
    r.state = InstallState::installed(selection);
    r.approvalConfiguration = configuration;
    return r;
}

// Claude gets every hook, and codex gets the hooks its five flags select, with trusted hook trust
// and backups present. The other integration scenes start from here.
FakePagesState* connectedState(const SceneContext& c) {
    FakePagesState* s = newState(c);
    s->claudeReport = installed(HookSelection::all(), ApprovalConfiguration::complete);
    s->codexReport = installed({true, false, false, true, false}, ApprovalConfiguration::complete);
    s->trust = CodexHookTrustStatus::trusted;
    s->backups = true;
    return s;
}

SceneRegistration projectsEmpty("projects.empty", kProjectsSize, [](const SceneContext& c) {
    return owning<ProjectsPage>(newState(c), noChooser());
});

SceneRegistration projectsThree("projects.three", kProjectsSize, [](const SceneContext& c) {
    FakePagesState* s = newState(c);
    // The first folder, named by a build tool, has no place to break but where the line is full.
    s->projects = {"/home/ada/.cache/builds/"
                   "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a089f86d081884c7d659a2f",
                   "/home/ada/work/billing-service",
                   "/home/ada/work/clients/northwind/very-long-folder-name-for-the-quarterly-reporting-pipeline/2026/"
                   "analytics-warehouse-loader"};
    auto page = owning<ProjectsPage>(s, noChooser());
    // A relative path is typed into the field and then added, so the picture shows whatever the
    // page makes of it.
    page->pathField()->setText(QStringLiteral("docs/notes"));
    page->addTypedPath();
    return page;
});

SceneRegistration integrationsInstalled("integrations.installed", kIntegrationsSize, [](const SceneContext& c) {
    return owning<IntegrationsPage>(connectedState(c), noAlerts());
});

SceneRegistration integrationsUnreadable("integrations.unreadable-not-found", kIntegrationsSize,
                                         [](const SceneContext& c) {
    // Claude's settings cannot be parsed, and the parser's message is given as the reason. Codex
    // is not found at all.
    FakePagesState* s = newState(c);
    s->claudeReport.state =
        InstallState::unreadable("/home/ada/.claude/settings.json: line 14, column 3: expected '}' after object member");
    s->codexReport.state = InstallState::agentNotFound();
    return owning<IntegrationsPage>(s, noAlerts());
});

// Starts from connectedState and swaps in partial approval configurations, hook commands from
// other install locations for both agents, and an install path.
FakePagesState* otherCopies(const SceneContext& c) {
    FakePagesState* s = connectedState(c);
    s->claudeReport = installed({true, true, false, true, false}, ApprovalConfiguration::permissionOnly);
    s->claudeReport.foreignCommands = {"/opt/Gavelink-old/bin/gavelink hook claude PermissionRequest",
                                       "/home/ada/Downloads/gavelink/bin/gavelink hook claude Stop"};
    s->codexReport = installed({true, false, false, true, false}, ApprovalConfiguration::cleanupOnly);
    s->codexReport.foreignCommands = {"/opt/Gavelink-old/bin/gavelink hook codex Stop"};
    s->install.url = "/usr/local/bin/gavelink";
    return s;
}

SceneRegistration integrationsOther("integrations.other-locations", kIntegrationsSize, [](const SceneContext& c) {
    return owning<IntegrationsPage>(otherCopies(c), noAlerts());
});

SceneRegistration repairSheet("integrations.repair-sheet", QSize(), [](const SceneContext& c) {
    // Released from its unique_ptr; from here on the page is owned by the sheet it opens.
    auto* page = owning<IntegrationsPage>(otherCopies(c), noAlerts()).release();
    page->openRepairSheet();
    std::unique_ptr<QWidget> sheet(page->repairSheet());
    // The sheet is detached from any parent first, so it becomes a top-level window. The page can
    // then become its child without a parent loop.
    sheet->setParent(nullptr);
    // Set explicitly so the sheet, now a window of its own, blocks no other window.
    sheet->setWindowModality(Qt::NonModal);
    // The sheet's buttons talk to the page, which now lives (hidden) inside it.
    page->setParent(sheet.get());
    page->hide();
    return sheet;
});

// "Show Backups" found nothing on the desktop to open the folder: the page names it under its header.
SceneRegistration backupsNotOpened("integrations.backups-not-opened", kIntegrationsSize, [](const SceneContext& c) {
    // The connected state plus a backups folder that could not be opened.
    FakePagesState* s = connectedState(c);
    s->unopenedBackups = "/home/ada/.local/share/Gavelink/settings-backups";
    return owning<IntegrationsPage>(s, noAlerts());
});

SceneRegistration integrationsDiskImage("integrations.disk-image", kIntegrationsSize, [](const SceneContext& c) {
    // Other install locations, running from a disk image, with no backups.
    FakePagesState* s = otherCopies(c);
    s->install.isOnDiskImage = true;
    s->backups = false;
    return owning<IntegrationsPage>(s, noAlerts());
});

std::unique_ptr<QWidget> trustScene(const SceneContext& c, CodexHookTrustStatus status) {
    FakePagesState* s = connectedState(c);
    s->trust = status;
    // Remote approvals are off only for the disabled status, so each of the other four statuses is
    // shown with them on.
    s->settings.remoteApprovals = status != CodexHookTrustStatus::disabled;
    return owning<IntegrationsPage>(s, noAlerts());
}

// One scene per trust status, each over the connected state.
SceneRegistration trustChecking("integrations.codex-trust-checking", kIntegrationsSize,
                                [](const SceneContext& c) { return trustScene(c, CodexHookTrustStatus::checking); });
SceneRegistration trustNeeds("integrations.codex-trust-needs-trust", kIntegrationsSize,
                             [](const SceneContext& c) { return trustScene(c, CodexHookTrustStatus::needsTrust); });
SceneRegistration trustModified("integrations.codex-trust-modified", kIntegrationsSize,
                                [](const SceneContext& c) { return trustScene(c, CodexHookTrustStatus::modified); });
SceneRegistration trustDisabled("integrations.codex-trust-disabled", kIntegrationsSize,
                                [](const SceneContext& c) { return trustScene(c, CodexHookTrustStatus::disabled); });
SceneRegistration trustUnavailable("integrations.codex-trust-unavailable", kIntegrationsSize,
                                   [](const SceneContext& c) { return trustScene(c, CodexHookTrustStatus::unavailable); });

}  // namespace

}  // namespace gavelink::screens
