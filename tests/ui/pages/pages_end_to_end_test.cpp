// The pages over the real state, the real installers and the real hook command, in a temporary HOME.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state_fixture.h"
#include "integrations/claude_settings_installer.h"
#include "integrations/codex_hook_trust_query.h"
#include "integrations/codex_hooks_installer.h"
#include "pages_test_support.h"
#include "support/process.h"
#include "ui/pages/integrations_page.h"
#include "ui/pages/projects_page.h"

namespace gavelink::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What the fake Codex lists for the installed hooks: every one awaiting trust.
void listUntrusted(const CodexHookTrustTarget& target, const fs::path& codexHome) {
    // One listing entry is made for each installed command, under the event name with its first
    // letter lowered, e.g. "PermissionRequest" becomes "permissionRequest".
    json hooks = json::array();
    for (const auto& [event, command] : target.commands) {
        std::string listed = event;
        // This arithmetic only gives a lowercase letter when the name starts with an uppercase
        // ASCII letter.
        listed[0] = static_cast<char>(listed[0] - 'A' + 'a');
        hooks.push_back(json{{"key", "k"}, {"eventName", listed}, {"command", command},
                             {"sourcePath", target.configFile.string()}, {"trustStatus", "untrusted"}, {"enabled", true}});
    }
    // The listing is one entry whose cwd is the Codex home and whose list of errors is empty.
    writeFile(codexHome / "fake-listing.json",
              json{{"data", json::array({json{{"cwd", codexHome.string()}, {"hooks", hooks}, {"errors", json::array()}}})}}
                  .dump());
}

TEST(PagesEndToEndTest, ConnectingAgentsAndAddingAProjectRoutesARealHookRequest) {
    fs::path home;
    AppStateHarness::Settings settings;
    // This runs while the harness builds the state; the temporary home sits next to the backups
    // folder, and home is set here for the test body below.
    settings.dependencies = [&home](AppState::Dependencies& d) {
        home = d.configurationBackups.root().parent_path() / "home";
        fs::create_directories(home / ".claude");
        fs::create_directories(home / ".codex");
        // A setting the user already had, checked later to show that connecting keeps it.
        writeFile(home / ".claude" / "settings.json", R"({"model": "opus"})");
        d.claudeInstaller = std::make_unique<ClaudeSettingsInstaller>(home / ".claude", GAVELINK_EXE,
                                                                      d.configurationBackups.root());
        auto codex = std::make_unique<CodexHooksInstaller>(home / ".codex", GAVELINK_EXE, d.configurationBackups.root());
        CodexHookTrustQuery query;
        query.candidates = {fs::path(GAVELINK_FIXTURES) / "integrations" / "fake_codex.sh"};
        query.timeout = std::chrono::seconds(20);  // generous: a busy machine must not turn it into a time-out
        // The trust monitor runs the query with the fake script as its only candidate and gets its
        // answers on the main queue.
        d.trustMonitor = CodexHookTrustMonitor::create(
            codex->trustTarget(), [query](const CodexHookTrustTarget& t) { return query.run(t); }, *d.mainQueue);
        // This must come before the move below, because codex is empty once it has been moved.
        listUntrusted(codex->trustTarget(), home / ".codex");
        d.codexInstaller = std::move(codex);
    };
    AppStateHarness h(settings);
    AppStatePages pages(h.state());
    // Refreshing and settling first means the page starts from the agents' real, unconnected
    // state.
    h.state().refreshIntegrations();
    h.settle();
    std::vector<PageAlert> alerts;
    // Alerts are collected here instead of being shown, so the test can see any connect failure.
    IntegrationsPage integrations(pages, [&](QWidget*, const PageAlert& a, std::function<void()>) { alerts.push_back(a); });

    auto* connectClaude = child<QCheckBox>(integrations, "claude-connect");
    ASSERT_FALSE(connectClaude->isChecked());
    connectClaude->click();
    h.settle();
    // The message is only built when the check fails, and then alerts is not empty, so front() is
    // valid.
    EXPECT_TRUE(alerts.empty()) << alerts.front().message.toStdString();
    EXPECT_TRUE(connectClaude->isChecked());
    const json claudeSettings = json::parse(readFile(home / ".claude" / "settings.json"));
    EXPECT_EQ(claudeSettings["model"], "opus");
    EXPECT_TRUE(claudeSettings["hooks"].contains("PermissionRequest"));
    EXPECT_TRUE(h.state().integrations().configurationBackups().hasBackups());

    // A project added on its page routes the real hook command's request to this computer.
    ProjectsPage projects(pages, [](QWidget*, std::function<void(std::optional<QString>)>) {});
    // The canonical path is used so it compares equal to the allowlist entry the page stores.
    const fs::path project = fs::canonical(h.folder()) / "project";
    fs::create_directories(project);
    projects.pathField()->setText(QString::fromStdString(project.string()));
    child<QPushButton>(projects, "add-project")->click();
    ASSERT_EQ(h.state().settings().allowlist(), std::vector<std::string>{project.string()});

    const std::string body = json{{"session_id", "pages"}, {"cwd", project.string()}, {"tool_name", "Bash"},
                                  {"tool_input", {{"command", "make test"}}}, {"hook_event_name", "PermissionRequest"}}
                                 .dump();
    // The hook command waits for a decision, so it runs on another thread while this one pumps the
    // events that bring the request in.
    auto hook = std::async(std::launch::async, [&] {
        return runCommand({GAVELINK_EXE, "hook", "claude", "PermissionRequest"}, body,
                          isolatedEnvironment(h.folder().string(), h.state().service().port()));
    });
    ASSERT_TRUE(h.pumpUntil([&] { return h.state().approvals().pending().size() == 1; }));
    std::optional<ApprovalResult> answered;
    // Denying the pending request answers the waiting hook; the callback marks when the answer has
    // gone out.
    ASSERT_TRUE(h.state().approvals().decide(h.state().approvals().pending()[0].id, "deny", [&](const ApprovalResult& r) { answered = r; }));
    ASSERT_TRUE(h.pumpUntil([&] { return answered.has_value(); }));
    // get() only returns after the command has exited, so its full output can be read.
    const auto result = hook.get();
    EXPECT_NE(result.out.find("\"behavior\":\"deny\""), std::string::npos) << result.out;

    // Codex: its hooks file is written and the card shows what the (fake) Codex says of its trust.
    auto* connectCodex = child<QCheckBox>(integrations, "codex-connect");
    ASSERT_FALSE(connectCodex->isChecked());
    connectCodex->click();
    h.settle();
    EXPECT_TRUE(fs::exists(home / ".codex" / "hooks.json"));
    EXPECT_TRUE(connectCodex->isChecked());
    // Trust is found by the monitor running the fake script, so the test waits for the status
    // rather than reading it at once.
    ASSERT_TRUE(h.pumpUntil([&] { return h.state().integrations().codexHookTrust() == CodexHookTrustStatus::needsTrust; }));
    auto* notice = child(integrations, "codex-hook-trust-notice");
    EXPECT_TRUE(shown(notice, integrations));
    QStringList texts;
    for (const QLabel* label : notice->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Codex hooks need trust")) << texts.join(" | ").toStdString();
}

// "Show Backups" where nothing on the desktop opens folders: the page says so under its header, with
// the folder's path to copy, once the state has looked for the backups off the main thread; a later
// click that opens the folder takes the notice away.
TEST(PagesEndToEndTest, BackupsThatNothingOpensAreNamedOnThePage) {
    AppStateHarness h;
    // The backups live under the folder that the harness's state uses.
    const fs::path backups = h.state().integrations().configurationBackups().root();
    fs::create_directories(backups / "claude");
    // A single backup file is enough for the state to report backups, which enables the button.
    writeFile(backups / "claude" / "settings.json.20260101-120000", "{}");
    h.state().refreshIntegrations();
    h.settle();
    AppStatePages pages(h.state());
    IntegrationsPage page(pages, [](QWidget*, const PageAlert&, std::function<void()>) {});
    auto* show = child<QPushButton>(page, "show-configuration-backups");
    ASSERT_TRUE(show->isEnabled());
    EXPECT_FALSE(shown(child(page, "integrations.notice.folder-not-opened"), page));

    // The harness now acts as if no program could open the folder.
    h.folderOpens = false;
    show->click();
    h.settle();
    // The folder is still asked to open, even though opening it fails.
    EXPECT_EQ(h.opened, std::vector<fs::path>{backups});
    ASSERT_TRUE(shown(child(page, "integrations.notice.folder-not-opened"), page));
    auto* path = child<QLabel>(page, "integrations.notice.folder-not-opened.details");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text().toStdString(), backups.string());
    // Selectable text lets the user copy the path that could not be opened.
    EXPECT_TRUE(path->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Once opening works again, a second click opens the folder and the notice goes away.
    h.folderOpens = true;
    show->click();
    h.settle();
    EXPECT_EQ(h.opened.size(), 2u);
    EXPECT_FALSE(shown(child(page, "integrations.notice.folder-not-opened"), page));
}

}  // namespace
}  // namespace gavelink::testing
