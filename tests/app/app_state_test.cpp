/*
 * Tests AppState over a real bridge built by AppStateHarness. Each test starts a state on a free
 * port in a temporary folder and drives it either through its groups (service, approvals,
 * settings, pairing, integrations, board) or from outside through the bridge and raw hook
 * connections. It then runs the main queue with drain, settle, settleReads or pumpUntil before
 * checking what the state shows. A read asked of the bridge becomes visible only after its answer
 * crosses back to the main queue, so several tests hold the bridge queue with a promise to line
 * reads and changes up in a chosen order.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <QSignalSpy>

#include "app/app_state_fixture.h"
#include "app/state_readiness.h"
#include "core/approvals/sqlite_db.h"
#include "phone/pairing_qr.h"
#include "platform/log.h"
#include "support/process.h"
#include "support/scoped_environment.h"

using namespace gavelink;
using namespace gavelink::testing;

namespace {

// Makes every write of the preferences file fail: a non-empty folder stands where it goes.
void blockWrites(UserDefaults& defaults) {
    // Putting a folder with a child where the file was makes every later save fail: a non-empty
    // directory can neither be replaced by a file nor removed by a plain remove.
    std::filesystem::remove(defaults.file());
    std::filesystem::create_directories(defaults.file() / "blocker");
}

struct SilentLog {
    // Swaps in a sink that drops every line and keeps the earlier one, so tests that provoke
    // errors stay quiet; the destructor puts the earlier sink back, so the object must outlive the
    // code that logs.
    SilentLog() : previous(setLogSink([](LogLevel, const std::string&) {})) {}
    ~SilentLog() { setLogSink(previous); }
    LogSink previous;
};

}  // namespace

// The five sections map one-to-one, in declaration order, onto lower-case raw strings; the lookup
// is exact, so a capitalised, empty or shortened string gives nullopt.
TEST(AppSectionTest, RawValuesMatchExactly) {
    ASSERT_EQ(kAllAppSections.size(), 5u);
    const char* raws[] = {"overview", "devices", "projects", "integrations", "settings"};
    for (size_t i = 0; i < kAllAppSections.size(); ++i) {
        EXPECT_EQ(rawValue(kAllAppSections[i]), raws[i]);
        EXPECT_EQ(appSectionFromRaw(raws[i]), kAllAppSections[i]);
    }
    for (const char* bad : {"Overview", "", "setting"}) EXPECT_EQ(appSectionFromRaw(bad), std::nullopt) << bad;
    EXPECT_STREQ(titleKey(AppSection::integrations), "Integrations");
}

// Twenty-two resolved approvals are seeded before start. The state keeps 20 recent ones, and three
// parked hooks later become pending ones at the head of that list.
TEST(AppStateTest, StartsTheBridgeAndMirrorsItsApprovals) {
    TempDir projects;
    AppStateHarness::Settings settings;
    settings.allowlist = {projects.path().string()};
    settings.beforeStart = [](const std::filesystem::path& storage) {
        ApprovalStore store(storage);
        for (int i = 0; i < 22; ++i) store.upsert(storedApproval(i, ApprovalState::resolved));
    };
    AppStateHarness h(settings);
    EXPECT_EQ(h.state().service().status(), ServiceState::kRunningStatus);
    ASSERT_NE(h.state().service().port(), 0);
    EXPECT_EQ(h.state().approvals().menuPendingCount(), 0);
    EXPECT_EQ(h.state().settings().allowlist(), settings.allowlist);

    std::vector<std::unique_ptr<RawConnection>> hooks;
    for (int i = 0; i < 3; ++i) {
        hooks.push_back(parkRequest(h.state().service().port(), projects.path().string(), "s" + std::to_string(i)));
        // Each request is awaited before the next is sent, so the pending list grows one at a time
        // and a lost request fails at its own step.
        ASSERT_TRUE(h.pumpUntil([&] { return h.state().approvals().pending().size() == size_t(i + 1); }));
    }
    ASSERT_EQ(h.state().approvals().recent().size(), 20u);
    EXPECT_EQ(h.state().approvals().menuPendingCount(), 3);
    // The bridge lists newest first; the pending ones keep that order and lead the recent ones.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(h.state().approvals().recent()[i].id, h.state().approvals().pending()[i].id);
    // storedApproval(21) has the latest createdAt of the seeded ones, so it is the first resolved
    // entry after the three pending ones.
    EXPECT_EQ(h.state().approvals().recent()[3].id, storedApproval(21, ApprovalState::resolved).id);
    EXPECT_EQ(h.state().service().status(), ServiceState::kRunningStatus);
}

// An absent value and an unsupported code such as "fr" both fall back to the system language,
// while "ja" selects Japanese. The file is reread from a fresh UserDefaults to show that start-up
// leaves the stored string untouched, so "fr" stays "fr".
TEST(AppStateTest, StoredLanguageIsReadAndNotWrittenBack) {
    struct Case {
        std::optional<std::string> stored;
        AppLanguage expected;
    } cases[] = {{std::nullopt, AppLanguage::system}, {"fr", AppLanguage::system}, {"ja", AppLanguage::japanese}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(absent)"));
        AppStateHarness::Settings settings;
        if (c.stored) settings.defaults["ui.language"] = *c.stored;
        AppStateHarness h(settings);
        EXPECT_EQ(h.state().settings().language(), c.expected);
        UserDefaults reread(h.defaults().file());
        EXPECT_EQ(reread.stringValue("ui.language"), c.stored);
    }
}

TEST(AppStateTest, ASystemLocaleChangeLooksEveryTextUpAgain) {
    // LC_ALL and LC_MESSAGES are cleared so that LANGUAGE and LANG alone decide the system
    // language.
    ScopedEnvironment japanese({{"LANGUAGE", "ja"}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt},
                                {"LANG", "ja_JP.UTF-8"}});
    AppStateHarness h;
    ASSERT_EQ(h.state().settings().language(), AppLanguage::system);
    const char* key = "Devices";
    // Precondition: the two catalogues must differ for this key, or switching between them would
    // not be visible.
    ASSERT_NE(AppLocalization("ja").text(key), AppLocalization("zh-Hant").text(key));
    EXPECT_EQ(h.state().settings().localized(key), AppLocalization("ja").text(key));
    QSignalSpy changed(&h.state(), &AppState::localeChanged);

    ScopedEnvironment traditionalChinese({{"LANGUAGE", "zh_TW"}, {"LANG", "zh_TW.UTF-8"}});
    QEvent systemChange(QEvent::LocaleChange);
    // Only a LocaleChange sent to the application instance counts as a desktop change; it makes
    // the state look the text up again in the new system language.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &systemChange);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(h.state().settings().localized(key), AppLocalization("zh-Hant").text(key));

    // Another object's locale change is not the desktop's.
    QObject widget;
    QEvent ownChange(QEvent::LocaleChange);
    // The same event sent to an unrelated object must leave the signal count unchanged.
    QCoreApplication::sendEvent(&widget, &ownChange);
    EXPECT_EQ(changed.count(), 1);

    // A chosen language stays whatever the desktop says.
    h.state().settings().setLanguage(AppLanguage::english);
    // With English chosen, the count reaches two across the choice and the repeated desktop event,
    // and the text is the key itself rather than either system catalogue's entry.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &systemChange);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(h.state().settings().localized(key), QString::fromLatin1(key));
}

// With the storage folder impossible to create, the status starts with "error: " and differs from
// the approvals-unreadable status. The approval read issue is still set and the port stays 0. A
// refresh leaves that status as it was, and the pending count is unknown (nullopt), not zero.
TEST(AppStateTest, StartErrorStaysInTheStatusWhileNothingListens) {
    SilentLog quiet;
    AppStateHarness::Settings settings;
    settings.brokenStorage = true;
    AppStateHarness h(settings);
    const std::string status = h.state().service().status();
    // rfind with position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(status.rfind("error: ", 0), 0u) << status;
    EXPECT_NE(status, ServiceState::kApprovalsUnreadableStatus);
    EXPECT_EQ(h.state().approvals().approvalReadIssue(), std::string(Bridge::kApprovalIssueText));
    EXPECT_EQ(h.state().service().port(), 0);
    h.refreshed();
    EXPECT_EQ(h.state().service().status(), status);
    EXPECT_EQ(h.state().approvals().menuPendingCount(), std::nullopt);
}

TEST(AppStateTest, BrokenStorageDoesNotMakeRefreshesFeedThemselves) {
    AppStateHarness h;
    // Drained first so that change notices left over from start-up are not counted.
    h.drain();
    int changes = 0;
    auto inner = h.bridge().onChange;
    // Wraps the bridge's change callback to count notices while still passing them on to the
    // state.
    h.bridge().onChange = [&changes, inner] {
        ++changes;
        inner();
    };
    SilentLog quiet;
    SQLiteDB side((h.storage() / "Gavelink.sqlite").string());
    // An exclusive transaction held on a second connection locks the database file, so the state's
    // reads fail until the rollback below.
    side.exec("BEGIN EXCLUSIVE");  // every read of the store fails at once
    h.refreshed();
    // Each round runs what the previous one posted: a refresh that answers its own failure with a
    // new change notice would keep this going round after round.
    for (int round = 0; round < 20; ++round) h.drain();
    // One notice at most is allowed: the refresh itself may cause one, but a failed read must not
    // post another.
    EXPECT_LE(changes, 1);
    EXPECT_EQ(h.state().approvals().approvalReadIssue(), std::string(Bridge::kApprovalIssueText));
    // While the store cannot be read, the status line shows the approval issue text itself.
    EXPECT_EQ(h.state().service().status(), Bridge::kApprovalIssueText);
    EXPECT_EQ(h.state().approvals().menuPendingCount(), std::nullopt);
    // The same failure read again is no news to the status line.
    int service = 0;
    QObject::connect(&h.state().service(), &ServiceState::changed, [&] { ++service; });
    h.refreshed();
    // A second read failing the same way must not emit the service group's changed signal.
    EXPECT_EQ(service, 0);
    // Releases the lock so the store is usable again before the harness shuts the state down.
    side.exec("ROLLBACK");
}

TEST(AppStateTest, AGroupSignalsOnlyWhenAValueInItChanged) {
    TempDir projects;
    AppStateHarness::Settings settings;
    settings.allowlist = {projects.path().string()};
    AppStateHarness h(settings);
    // Read first so that changes made during start-up are not counted as the test's own.
    h.refreshed();  // what starting up changed is read
    int approvals = 0, pairing = 0, preferences = 0, language = 0, service = 0;
    QObject::connect(&h.state().approvals(), &ApprovalsState::changed, [&] { ++approvals; });
    QObject::connect(&h.state().settings(), &SettingsState::languageChanged, [&] { ++language; });
    QObject::connect(&h.state().pairing(), &PairingState::changed, [&] { ++pairing; });
    QObject::connect(&h.state().settings(), &SettingsState::changed, [&] { ++preferences; });
    QObject::connect(&h.state().service(), &ServiceState::changed, [&] { ++service; });
    // Only the clock moves, so no group may emit changed on the next refresh.
    h.now = Date::fromSecondsSince1970(1'900'000'000);  // a new read time, nothing else
    h.refreshed();
    EXPECT_EQ(approvals, 0);
    EXPECT_EQ(pairing, 0);
    EXPECT_EQ(preferences, 0);
    EXPECT_EQ(service, 0);

    // A new address list touches only the pairing group, and an allowlist change touches only
    // settings: one signal each.
    h.candidates.push_back({"wlan0", "10.0.0.5"});  // a new address list
    ASSERT_EQ(h.bridge().allowlist().add("/projects/a"), std::nullopt);
    h.refreshed();
    EXPECT_EQ(approvals, 0);
    EXPECT_EQ(pairing, 1);
    EXPECT_EQ(preferences, 1);
    EXPECT_EQ(language, 0);  // a project is a setting, not a language
    // setLanguage emits both the settings changed signal and languageChanged before it returns,
    // with no queue run needed.
    h.state().settings().setLanguage(AppLanguage::japanese);
    EXPECT_EQ(preferences, 2);
    EXPECT_EQ(language, 1);

    auto hook = parkRequest(h.state().service().port(), projects.path().string(), "s");
    ASSERT_TRUE(h.pumpUntil([&] { return h.state().approvals().pending().size() == 1; }));
    EXPECT_GE(approvals, 1);
    const int afterArrival = approvals;
    h.refreshed();
    // Once the arrival has been shown, a refresh that reads the same approvals emits nothing more.
    EXPECT_EQ(approvals, afterArrival);
}

// A refresh after the person's action returns while the bridge queue is still busy; its read is
// taken once the queue gets to it, so it holds what changed meanwhile.
TEST(AppStateTest, ARefreshReturnsWhileTheBridgeIsBusyAndItsReadFollows) {
    AppStateHarness h;
    // Settled first so that no earlier read is still queued ahead of the blocking task.
    h.settleReads();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> busyDone{false};
    // Occupies the bridge queue until release, so any work posted behind it, including the
    // refresh's read, waits.
    h.bridge().queue().post([released, &busyDone] {
        // Bounded, so that a refresh that does wait comes back and fails instead of hanging.
        released.wait_for(std::chrono::seconds(10));
        busyDone = true;
    });
    // The store changes behind the state's back: only a read shows it.
    ASSERT_EQ(h.bridge().allowlist().add("/projects/late"), std::nullopt);
    h.state().refresh();
    // The refresh returned while the blocking task was still running, so it did not wait on the
    // queue.
    EXPECT_FALSE(busyDone);
    EXPECT_TRUE(h.state().settings().allowlist().empty());
    release.set_value();
    h.settleReads();
    EXPECT_TRUE(busyDone);
    // After release, the queued read runs against the changed store, and its answer shows the late
    // project.
    EXPECT_EQ(h.state().settings().allowlist(), std::vector<std::string>{"/projects/late"});
}

// An added project is shown before the call returns; a read taken before the change that arrives
// after it does not bring the old list back, not even for a moment.
TEST(AppStateTest, AnAddedProjectIsShownAtOnceAndAnOlderReadDoesNotTakeItBack) {
    AppStateHarness h;
    h.settleReads();
    std::vector<std::vector<std::string>> shown;
    QObject::connect(&h.state().settings(), &SettingsState::changed,
                     [&] { shown.push_back(h.state().settings().allowlist()); });
    h.state().refresh();
    // An empty synchronous task returns only after the queued refresh read has run, so that read
    // holds the list without the new project.
    h.bridge().queue().sync([] {});  // that read is taken now, with the list as it was
    ASSERT_TRUE(h.state().settings().addProject("/projects/new"));
    // addProject updates the shown list before returning, without waiting for a read.
    EXPECT_EQ(h.state().settings().allowlist(), std::vector<std::string>{"/projects/new"});
    h.settleReads();
    // The stale read arrives after the addition; changed fired exactly once, with the new list, so
    // the old empty list never reappeared.
    EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{{"/projects/new"}}));
}

TEST(AppStateTest, ABurstOfBridgeChangesIsReadOnceOrTwiceAndTheLastIsShown) {
    TempDir projects;
    AppStateHarness::Settings settings;
    settings.allowlist = {projects.path().string()};
    // Every refresh reads the addresses once, so this counter counts the state's reads of the
    // bridge, plus pairing-timer ticks.
    const auto reads = countAddressReads(settings);
    AppStateHarness h(settings);
    auto hook = parkRequest(h.state().service().port(), projects.path().string(), "s");
    // The request's own notices are still to come; fifty more arrive behind them.
    ASSERT_TRUE(h.pumpUntil([&] { return h.bridge().loadApprovals().size() == 1; }));
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    *reads = 0;
    // Fifty notices in a row, then a second request; all of them must fold into a few reads.
    for (int i = 0; i < 50; ++i) h.bridge().notifyChange();
    auto second = parkRequest(h.state().service().port(), projects.path().string(), "t");
    ASSERT_TRUE(h.pumpUntil([&] { return h.state().approvals().pending().size() == 2; }));
    quiet.restart();
    while (quiet.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // At most: the first at once, one gathering the rest, one for the second request's notices,
    // and a tick of the one-second pairing timer.
    EXPECT_LE(*reads, 4);
    EXPECT_GE(*reads, 1);
}

TEST(AppStateTest, TheAgentsConfigurationFilesAreReadOffTheMainThread) {
    AppStateHarness h;
    h.claude().report.state = InstallState::installed(HookSelection::all());
    h.state().refreshIntegrations();
    // refreshIntegrations marks the group busy before returning; the inspection itself runs
    // elsewhere.
    EXPECT_TRUE(h.state().integrations().integrationsBusy());
    h.settle();
    EXPECT_FALSE(h.state().integrations().integrationsBusy());
    EXPECT_TRUE(h.state().integrations().claude().state.isInstalled());
    // Each fake records the thread its inspect ran on; neither may be the test's main thread.
    EXPECT_NE(h.claude().inspectedOn, std::this_thread::get_id());
    EXPECT_NE(h.codex().inspectedOn, std::this_thread::get_id());
}

// Switching an agent's session tracking on or off sends no change notice of its own: the
// inspection that switched it reads the bridge back, so the board's coverage follows even while
// the board is hidden.
TEST(AppStateTest, AnInspectionThatSwitchesSessionTrackingIsReadBack) {
    AppStateHarness h;
    ASSERT_FALSE(h.state().approvals().workStatus().visible());
    const auto claudeTracked = [&] {
        const auto& sessions = h.state().approvals().activeSessions();
        return sessions && sessions->coverage.count("claude") && sessions->coverage.at("claude").tracking;
    };
    // Switching on, off and on again checks both directions. Each pass waits for the inspection
    // (settle) and then for the bridge read it triggers (settleReads), with the board still
    // hidden.
    for (bool activityHooks : {true, false, true}) {
        SCOPED_TRACE(activityHooks);
        h.claude().report.state =
            activityHooks ? InstallState::installed(HookSelection::all()) : InstallState::agentNotFound();
        h.state().refreshIntegrations();
        h.settle();
        h.settleReads();
        EXPECT_EQ(claudeTracked(), activityHooks);
    }
}

TEST(AppStateTest, InstallSelectionsAndIssues) {
    AppStateHarness h;
    h.state().integrations().installCodex(true, false);
    h.settle();
    ASSERT_EQ(h.codex().requests.size(), 1u);
    // installCodex(true, false) maps to this five-field selection, with repair off.
    EXPECT_EQ(h.codex().requests[0].first, (HookSelection{true, false, false, true, false}));
    EXPECT_FALSE(h.codex().requests[0].second);

    struct RepairCase {
        const char* name;
        InstallReport report;
        HookSelection expected;
    };
    InstallReport foreignActivity;
    foreignActivity.foreignSelection.activity = true;
    InstallReport installedWaiting;
    installedWaiting.state = InstallState::installed(HookSelection{true, true, false, false, false});
    installedWaiting.foreignSelection.questions = true;
    // The repair selection comes from the report: with nothing installed or foreign it asks for
    // everything; otherwise it asks for the installed fields joined with those that foreign hooks
    // cover. For example, installed {t,t,f,f,f} plus foreign questions gives {t,t,t,f,f}.
    const RepairCase repairs[] = {
        {"nothing anywhere", InstallReport{}, HookSelection::all()},
        {"only foreign activity hooks", foreignActivity, HookSelection{false, false, false, false, true}},
        {"installed and foreign together", installedWaiting, HookSelection{true, true, true, false, false}},
    };
    for (const auto& c : repairs) {
        SCOPED_TRACE(c.name);
        h.claude().report = c.report;
        h.state().refreshIntegrations();
        h.settle();
        // Cleared after the inspection so that only the repair's own request is counted.
        h.claude().requests.clear();
        h.state().integrations().repairClaude();
        h.settle();
        ASSERT_EQ(h.claude().requests.size(), 1u);
        EXPECT_EQ(h.claude().requests[0].first, c.expected);
        // Every repair is sent with the repair flag set.
        EXPECT_TRUE(h.claude().requests[0].second);
    }

    // A failure, then a manual result, then success: success clears that agent's issue only.
    h.claude().failure = "disk full";
    // The fake throws InstallError, which the state turns into a Failed issue naming the agent.
    h.state().integrations().installClaude(HookSelection::all(), false);
    h.settle();
    ASSERT_TRUE(h.state().integrations().agentInstallIssue().has_value());
    EXPECT_EQ(h.state().integrations().agentInstallIssue()->agentName, "Claude Code");
    EXPECT_TRUE(std::holds_alternative<AgentInstallIssue::Failed>(h.state().integrations().agentInstallIssue()->problem));
    h.claude().failure.reset();
    h.codex().result = ApplyResult::unchanged();
    h.state().integrations().installCodex(true, false);
    h.settle();
    // The issue belongs to one agent: the other agent succeeding must not clear it.
    EXPECT_TRUE(h.state().integrations().agentInstallIssue().has_value());  // Codex succeeding says nothing about Claude
    // Both an unchanged result and a written result count as success and clear that agent's issue.
    for (const auto& success : {ApplyResult::unchanged(), ApplyResult::written(std::nullopt)}) {
        h.claude().failure = "disk full";
        h.state().integrations().installClaude(HookSelection::all(), false);
        h.settle();
        ASSERT_TRUE(h.state().integrations().agentInstallIssue().has_value());
        h.claude().failure.reset();
        h.claude().result = success;
        h.state().integrations().installClaude(HookSelection::all(), false);
        h.settle();
        EXPECT_FALSE(h.state().integrations().agentInstallIssue().has_value());
    }
    // A manual result becomes a Manual issue carrying the snippet to paste by hand.
    h.codex().result = ApplyResult::manual("{ }", "hand-edited file");
    h.state().integrations().installCodex(true, false);
    h.settle();
    ASSERT_TRUE(h.state().integrations().agentInstallIssue().has_value());
    EXPECT_EQ(std::get<AgentInstallIssue::Manual>(h.state().integrations().agentInstallIssue()->problem).snippet, "{ }");
}

TEST(AppStateTest, ADiskImageBlocksInstallsAndCodexSettingsVisibly) {
    AppStateHarness::Settings settings;
    settings.onDiskImage = true;
    AppStateHarness h(settings);
    const auto before = h.state().integrations().codexSettings();
    CodexIntegrationSettings changed = before;
    changed.remoteApprovals = !changed.remoteApprovals;
    // On a disk image the update is refused before any save: the values stay as they were and an
    // InstallationRequired issue names the agent.
    h.state().integrations().updateCodexSettings(changed);
    EXPECT_EQ(h.state().integrations().codexSettings(), before);
    ASSERT_TRUE(h.state().integrations().agentInstallIssue().has_value());
    EXPECT_EQ(h.state().integrations().agentInstallIssue()->agentName, "Codex");
    EXPECT_TRUE(std::holds_alternative<AgentInstallIssue::InstallationRequired>(h.state().integrations().agentInstallIssue()->problem));

    h.state().integrations().installClaude(HookSelection::all(), false);

    h.settle();
    // No request reaches the installer, and the issue now names the agent last asked for.
    EXPECT_TRUE(h.claude().requests.empty());
    EXPECT_EQ(h.state().integrations().agentInstallIssue()->agentName, "Claude Code");
}

TEST(AppStateTest, CodexSettingsChangeOnlyWhenDifferent) {
    AppStateHarness h;
    CodexIntegrationSettings changed = h.state().integrations().codexSettings();
    changed.setWaitSeconds(120);
    h.state().integrations().updateCodexSettings(changed);
    EXPECT_EQ(h.state().integrations().codexSettings(), changed);
    // Reloaded from a fresh UserDefaults, so the value was actually written to the file, not just
    // kept in memory.
    EXPECT_EQ(CodexIntegrationSettings::load(UserDefaults(h.defaults().file())), changed);

    // With writes failing, only an attempt to save could raise an error: equal values make none.
    blockWrites(h.defaults());
    SilentLog quiet;
    // With every write blocked, equal values must skip saving entirely, so no settings error
    // appears.
    h.state().integrations().updateCodexSettings(changed);
    EXPECT_FALSE(h.state().settings().settingsError().has_value());
}

TEST(AppStateTest, UnsavedSettingsAreShownAndTheStoredValuesKept) {
    AppStateHarness::Settings settings;
    settings.defaults["ui.language"] = "ja";
    AppStateHarness h(settings);
    ASSERT_TRUE(h.state().settings().addProject("/projects/kept"));
    // The project was saved before writes were blocked, so it stays listed throughout.
    blockWrites(h.defaults());
    SilentLog quiet;

    h.state().settings().setLanguage(AppLanguage::english);
    // A failed save keeps the stored value shown, Japanese here, rather than the unsaved choice.
    EXPECT_EQ(h.state().settings().language(), AppLanguage::japanese);
    ASSERT_TRUE(h.state().settings().settingsError().has_value());
    // In the stored language: the sentence has a catalogue entry.
    const std::string notSaved = h.state().settings().localized(SettingsState::kSettingNotSavedText).toStdString();
    EXPECT_NE(notSaved, SettingsState::kSettingNotSavedText);
    // The error message begins with the not-saved sentence in the stored language; the catalogue
    // has an entry for it, so it differs from the key.
    EXPECT_EQ(h.state().settings().settingsError()->rfind(notSaved, 0), 0u);
    h.state().settings().clearSettingsError();

    // Choosing the system language removes the stored key, which also needs a write and fails the
    // same way.
    h.state().settings().setLanguage(AppLanguage::system);  // removing the key fails the same way
    EXPECT_EQ(h.state().settings().language(), AppLanguage::japanese);
    EXPECT_TRUE(h.state().settings().settingsError().has_value());
    h.state().settings().clearSettingsError();

    const auto codexBefore = h.state().integrations().codexSettings();
    CodexIntegrationSettings changed = codexBefore;
    changed.activityTracking = !changed.activityTracking;
    h.state().integrations().updateCodexSettings(changed);
    // A failed save of the settings keeps the previous settings shown and raises the shared
    // settings error.
    EXPECT_EQ(h.state().integrations().codexSettings(), codexBefore);
    EXPECT_TRUE(h.state().settings().settingsError().has_value());
    h.state().settings().clearSettingsError();

    EXPECT_FALSE(h.state().settings().removeProject("/projects/kept"));
    EXPECT_FALSE(h.state().settings().addProject("/projects/new"));
    // Both calls return false and the shown list keeps only the saved project.
    EXPECT_EQ(h.state().settings().allowlist(), std::vector<std::string>{"/projects/kept"});
    EXPECT_TRUE(h.state().settings().settingsError().has_value());
}

TEST(AppStateTest, PairingAddressFollowsTheNetwork) {
    AppStateHarness h;
    const LANAddress::Candidate eth{"eth0", "192.168.1.20"}, wlan{"wlan0", "10.0.0.5"};
    h.candidates = {eth};
    h.state().pairing().refreshPairing();
    // With a single candidate it is selected, and the service's LAN address follows it.
    EXPECT_EQ(h.state().pairing().selectedPairingAddress(), eth);
    EXPECT_EQ(h.state().service().lanAddress(), "192.168.1.20");

    const auto showCode = [&] {
        h.state().pairing().requestPairingCode();
        return h.pumpUntil([&] { return h.state().pairing().pairingQR().has_value(); });
    };
    ASSERT_TRUE(showCode());
    // The QR carries the host name, the selected address, the service port and the current code.
    const auto qr = PairingQR::parse(*h.state().pairing().pairingQR());
    EXPECT_EQ(qr.name, "Desk");
    EXPECT_EQ(qr.host, "192.168.1.20");
    EXPECT_EQ(qr.port, h.state().service().port());
    EXPECT_EQ(qr.code, h.state().pairing().pairingCode()->value);

    // Selecting the address already selected, or one not offered, changes nothing.
    h.state().pairing().selectPairingAddress(eth);
    h.state().pairing().selectPairingAddress(LANAddress::Candidate{"eth9", "192.168.9.9"});
    EXPECT_TRUE(h.state().pairing().pairingCode().has_value());

    // A new interface: the code is withdrawn, the selection stays.
    h.candidates = {wlan, eth};
    // A changed interface list withdraws the code in the state and in the bridge, and hides the
    // QR, but keeps a selection that is still offered.
    h.state().pairing().refreshPairing();
    EXPECT_FALSE(h.state().pairing().pairingCode().has_value());
    EXPECT_FALSE(h.bridge().pairingSnapshot().code.has_value());
    EXPECT_FALSE(h.state().pairing().pairingQR().has_value());
    EXPECT_EQ(h.state().pairing().selectedPairingAddress(), eth);

    // The selected address goes: the preferred one is chosen; none left: nothing is.
    h.candidates = {wlan};
    // When the selected address disappears, the one listed first is taken; with no candidates the
    // selection becomes nullopt.
    h.state().pairing().refreshPairing();
    EXPECT_EQ(h.state().pairing().selectedPairingAddress(), wlan);
    h.candidates = {};
    h.state().pairing().refreshPairing();
    EXPECT_EQ(h.state().pairing().selectedPairingAddress(), std::nullopt);
    h.state().pairing().requestPairingCode();
    ASSERT_TRUE(h.pumpUntil([&] { return h.state().pairing().pairingCode().has_value(); }));
    // With no address a code can still be issued, but no QR is made, since there is no host to put
    // in it.
    EXPECT_FALSE(h.state().pairing().pairingQR().has_value());
}

// Choosing no address withdraws the code for good: the one-second countdown's pairing read,
// taken before the withdrawal and arriving after it, does not bring the code back even briefly.
TEST(AppStateTest, NoAddressWithdrawsTheCodeEvenFromAReadOnItsWay) {
    AppStateHarness h;
    h.state().pairing().requestPairingCode();
    ASSERT_TRUE(h.pumpUntil([&] { return h.state().pairing().pairingQR().has_value(); }));
    std::vector<bool> codeShown;
    QObject::connect(&h.state().pairing(), &PairingState::changed,
                     [&] { codeShown.push_back(h.state().pairing().pairingCode().has_value()); });

    // Queues a pairing read on the bridge that was taken before the withdrawal below.
    h.state().pairing().readPairingLater();
    // The withdrawal waits on the bridge queue behind that read, whose answer then waits on the main queue.
    h.state().pairing().selectPairingAddress(std::nullopt);
    EXPECT_FALSE(h.state().pairing().pairingCode().has_value());
    h.settleReads();
    h.drain();
    EXPECT_FALSE(h.state().pairing().pairingCode().has_value());
    EXPECT_FALSE(h.state().pairing().pairingQR().has_value());
    // The signal must never report a code, not even for the stale read's answer on its way.
    EXPECT_EQ(std::count(codeShown.begin(), codeShown.end(), true), 0);
}

TEST(AppStateTest, PairingNameForThePhone) {
    struct Case {
        std::optional<std::string> host;
        std::string expected;
    } cases[] = {
        {std::nullopt, "Mac"},
        {"", "Mac"},
        {"\x01\x02\t\n", "Mac"},
        {"Desk\x07top", "Desktop"},
        {"Work\xE2\x80\x8Bstation", "Workstation"},  // a format character goes too
        {std::string(100, 'a'), std::string(80, 'a')},
    };
    // An absent, empty or all-control name falls back to "Mac". Control characters are dropped
    // from inside a name, and the result is cut at 80 characters, so 100 'a's become 80.
    for (const auto& c : cases) EXPECT_EQ(PairingState::pairingName(c.host), c.expected) << c.host.value_or("(none)");
}

TEST(AppStateTest, BoardVisibility) {
    AppStateHarness h;
    struct Case {
        const char* name;
        AppSection section;
        bool mainWindow;
        bool hidden;
        std::optional<double> panelShownAgo;
        std::optional<bool> panelWindow;
        bool modelVisible;
        bool toldBridge;
    } cases[] = {
        {"overview on screen", AppSection::overview, true, false, std::nullopt, std::nullopt, true, true},
        {"devices on screen", AppSection::devices, true, false, std::nullopt, std::nullopt, false, false},
        {"overview while the application is hidden", AppSection::overview, true, true, std::nullopt, std::nullopt,
         false, false},
        {"panel shown 59 s ago, window gone", AppSection::devices, true, false, 59.0, std::nullopt, false, true},
        {"panel shown 60 s ago, window gone", AppSection::devices, true, false, 60.0, std::nullopt, false, false},
        {"panel window still visible", AppSection::devices, false, false, 600.0, true, false, true},
        {"panel window closed", AppSection::devices, false, false, 5.0, false, false, false},
    };
    // Cases run in sequence on one state, so each case sets every input again. The model is
    // visible only for the overview on a shown, unhidden main window. The bridge is also told when
    // the panel was shown less than 60 s ago (59 yes, 60 no) and its window state is unknown. A
    // known panel window state decides on its own: visible at 600 s counts, closed at 5 s does
    // not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.state().setSelectedSection(c.section);
        h.windows().mainWindowVisible = c.mainWindow;
        h.windows().hidden = c.hidden;
        h.windows().panel = c.panelWindow;
        // The shown time is taken relative to the harness clock, which is the clock the state
        // reads.
        h.state().board().setMenuPanelShownAt(c.panelShownAgo ? std::optional<Date>(Date::fromSecondsSince1970(
                                                            h.now.secondsSince1970() - *c.panelShownAgo))
                                                      : std::nullopt);
        h.state().board().update();
        EXPECT_EQ(h.state().approvals().workStatus().visible(), c.modelVisible);
        EXPECT_EQ(h.state().board().boardVisible(), c.toldBridge);
    }
}

TEST(AppStateTest, AfterShutdownNothingWaitsOnTheBridge) {
    AppStateHarness h;
    h.state().shutdown();
    h.state().refresh();
    h.state().pairing().refreshPairing();
    h.state().board().update();
    // After shutdown, decide refuses at once and returns false.
    EXPECT_FALSE(h.state().approvals().decide("appr_x", "allow", {}));
    h.state().pairing().requestPairingCode();
    h.state().pairing().removePairing("pairing_x");
    // A rename after shutdown must never call back, since nothing is sent.
    h.state().pairing().renamePairing("pairing_x", "Phone", [](std::optional<QString>) { ADD_FAILURE() << "nothing was sent"; });
    h.drain();
    // The bridge's queue has stopped, so asking it for the port throws rather than waits.
    EXPECT_THROW(h.bridge().port(), SerialQueue::Stopped);
    // A second shutdown is allowed and must not throw.
    h.state().shutdown();
}

TEST(AppStateTest, DecisionFromTheComputerReachesTheHookCommand) {
    TempDir projects;
    AppStateHarness::Settings settings;
    settings.allowlist = {projects.path().string()};
    AppStateHarness h(settings);
    const uint16_t port = h.state().service().port();
    auto env = isolatedEnvironment(h.folder().string(), port);
    // The real executable runs as the hook on another thread, since it blocks until answered while
    // this thread pumps the main queue.
    auto hook = std::async(std::launch::async, [&] {
        return runCommand({GAVELINK_EXE, "hook", "claude", "PermissionRequest"},
                          claudePermissionBody(projects.path().string(), "e2e"), env);
    });
    ASSERT_TRUE(h.pumpUntil([&] { return h.state().approvals().pending().size() == 1; }));
    const std::string id = h.state().approvals().pending()[0].id;

    std::optional<ApprovalResult> answered;
    EXPECT_TRUE(h.state().approvals().decide(id, "allow", [&](const ApprovalResult& r) { answered = r; }));
    // The decision is tracked as in flight until answered, and a second decision on the same id is
    // refused while it is; the second callback is never called.
    EXPECT_EQ(h.state().approvals().approvalCommandsInFlight(), std::set<std::string>{id});
    bool secondCalled = false;
    EXPECT_FALSE(h.state().approvals().decide(id, "deny", [&](const ApprovalResult&) { secondCalled = true; }));
    ASSERT_TRUE(h.pumpUntil([&] { return answered.has_value(); }));
    EXPECT_TRUE(h.state().approvals().approvalCommandsInFlight().empty());

    const auto result = hook.get();
    EXPECT_EQ(result.exitCode, 0);
    // The hook's output carries the allow behavior, so the decision travelled from the state
    // through the bridge to the command.
    EXPECT_NE(result.out.find("\"behavior\":\"allow\""), std::string::npos) << result.out;
    ASSERT_TRUE(h.pumpUntil([&] { return h.state().approvals().pending().empty(); }));
    EXPECT_FALSE(secondCalled);
}

// A read asked for while the read that brings a request to the board is still on its way does
// not know to ask for that request. When the phone answers it in between and it is not among the
// newest, the later read still brings its outcome, and its card records the decision.
TEST(AppStateTest, AnAnswerBetweenTwoReadsIsRecordedOnTheCard) {
    TempDir projects;
    AppStateHarness::Settings settings;
    settings.allowlist = {projects.path().string()};
    settings.beforeStart = [](const std::filesystem::path& storage) {
        // Newer than the request to come, so that it is not among the recent ones once answered.
        ApprovalStore store(storage);
        // kRecentCount resolved approvals, made ten minutes in the future, so the answered request
        // falls outside the recent list.
        for (int i = 0; i < int(ApprovalsState::kRecentCount); ++i) {
            Approval later = storedApproval(i, ApprovalState::resolved);
            later.createdAt = Date::fromSecondsSince1970(systemNow().secondsSince1970() + 600 + i);
            later.resolvedAt = later.createdAt;
            store.upsert(later);
        }
    };
    AppStateHarness h(settings);
    h.windows().mainWindowVisible = true;
    // The board must be visible for the state to track work progress and show receipts.
    h.state().board().update();
    ASSERT_TRUE(h.state().approvals().workStatus().visible());
    h.settleReads();

    // The request is stored; the state has not read it (its notice waits for the main queue).
    auto hook = parkRequest(h.state().service().port(), projects.path().string(), "s");
    std::string id;
    QElapsedTimer waited;
    waited.start();
    // Polls the store directly, for up to 20 s, to find the request's id before the state has read
    // it.
    while (id.empty() && waited.elapsed() < 20'000) {
        for (const Approval& a : h.bridge().loadApprovals())
            if (a.state == ApprovalState::pending) id = a.id;
        if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(h.state().approvals().pending().empty());

    std::vector<ApprovalResult> receipts;
    QObject::connect(&h.state().approvals().workStatus(), &WorkStatusModel::boardChanged, [&] {
        const auto& progress = h.state().approvals().workStatus().board().progress;
        const auto it = progress.find(id);
        // A receipt is recorded only when it differs from the previous one, so repeated board
        // updates with the same result count once.
        if (it != progress.end() && it->second.kind == WorkStatusBoard::Progress::Kind::receipt &&
            (receipts.empty() || receipts.back() != *it->second.result))
            receipts.push_back(*it->second.result);
    });
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Holds the bridge queue so that both refresh reads, and the decision between them, line up
    // behind it in that order.
    h.bridge().queue().post([released] { released.wait_for(std::chrono::seconds(10)); });
    h.state().refresh();                                 // brings the request as pending
    h.bridge().decide(id, ApprovalDecision::allow, {});  // the phone's answer
    // This read is asked for before the first is shown, so it does not know to ask for the request
    // by id.
    h.state().refresh();                                 // asked before the first is shown
    release.set_value();
    h.settleReads();
    ASSERT_TRUE(h.pumpUntil([&] { return !receipts.empty(); }));
    h.settleReads();

    // What the card draws "Recorded: Approved once" from, never "This request has finished.".
    for (const ApprovalResult& r : receipts) {
        // Every receipt must be the found, resolved, user-allowed outcome; a missing outcome would
        // show as a finished request instead.
        EXPECT_EQ(r.outcome, ApprovalResult::Outcome::found);
        EXPECT_EQ(r.state, ApprovalState::resolved);
        EXPECT_EQ(r.decision, ApprovalDecision::allow);
        EXPECT_EQ(r.reason, ApprovalResolutionReason::user);
    }
}

TEST(AppStateTest, RenameAndRemovalResults) {
    AppStateHarness::Settings settings;
    // English is fixed so that the expected messages below are the English catalogue text.
    settings.defaults["ui.language"] = "en";
    AppStateHarness h(settings);
    struct Case {
        std::optional<PairingStore::Failure::Case> failure;
        std::optional<QString> message;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {PairingStore::Failure::invalidDevice,
         QString::fromUtf8("Enter a name with 1\u201380 characters and no control characters.")},
        {PairingStore::Failure::deviceNotFound,
         QStringLiteral("This iPhone is no longer paired. Close this dialog and check the device list.")},
        {PairingStore::Failure::storage,
         QStringLiteral("Could not save the device name. Check storage access and try again.")},
    };
    for (const auto& c : cases) {
        std::optional<std::optional<QString>> got;
        // Success maps to no message, and each failure case maps to its own sentence; the answer
        // comes only after the device list is read again.
        h.state().pairing().renameDeviceFinished(c.failure, [&](std::optional<QString> m) { got = m; });
        // Answered once the list has been read again.
        ASSERT_TRUE(h.pumpUntil([&] { return got.has_value(); }));
        EXPECT_EQ(*got, c.message);
    }
    h.state().pairing().removeDeviceFinished(std::string(Bridge::kRemovalFailedText));
    // A removal failure text is shown as the pairing error, and a later success clears it.
    EXPECT_EQ(h.state().pairing().pairingError(), std::string(Bridge::kRemovalFailedText));
    h.state().pairing().removeDeviceFinished(std::nullopt);
    EXPECT_FALSE(h.state().pairing().pairingError().has_value());
}

TEST(AppStateTest, AStartErrorNamesItsFileInTheNoticesAndTheDiagnostics) {
    SilentLog quiet;
    AppStateHarness::Settings settings;
    std::filesystem::path pairings;
    settings.beforeStart = [&](const std::filesystem::path& storage) {
        pairings = storage / PairingStore::kFileName;
        // A truncated pairing file makes the bridge fail at start with an error that names that
        // file.
        writeFile(pairings, "[{\"device\"");
    };
    AppStateHarness h(settings);
    EXPECT_NE(h.state().service().status().find(pairings.string()), std::string::npos) << h.state().service().status();

    const auto notices = readinessOf(h.state()).notices();
    ASSERT_FALSE(notices.empty());
    ASSERT_EQ(notices.front().details.size(), 1u);
    const UiText& detail = notices.front().details.front();
    // The notice's single detail contains the file path in every catalogue, and each non-English
    // text differs from the English one.
    for (const char* language : {"en", "ja", "zh-Hans", "zh-Hant"}) {
        SCOPED_TRACE(language);
        const QString shown = AppLocalization(language).text(detail);
        EXPECT_TRUE(shown.contains(QString::fromStdString(pairings.string()))) << shown.toStdString();
        if (std::string(language) != "en") EXPECT_NE(shown, AppLocalization("en").text(detail));
    }
    // The diagnostics report, built from the state's snapshot, carries the same start error and
    // the advice that phones must pair again.
    const std::string report = DiagnosticsReport::text({}, diagnosticsSnapshotOf(h.state()), 0);
    EXPECT_NE(report.find("Start error: Gavelink cannot use the pairing file " + pairings.string()), std::string::npos)
        << report;
    EXPECT_NE(report.find("every phone has to pair again"), std::string::npos) << report;
}

TEST(AppStateTest, SetAsidePreferencesAreToldWithWhatTheyHeld) {
    std::vector<std::string> logged;
    auto previous = setLogSink([&](LogLevel, const std::string& line) { logged.push_back(line); });
    AppStateHarness::Settings settings;
    // Cut off in the middle of a write: the project list is whole, the last key is not.
    settings.defaultsFile = R"({"allowlist.projects": ["/work/a", "/work/b"], "ui.language": "ja", "codex.rem)";
    AppStateHarness h(settings);
    setLogSink(previous);

    const auto file = h.defaults().file();
    const auto setAside = h.defaults().setAside();
    ASSERT_TRUE(setAside);
    EXPECT_EQ(setAside->file, file);
    // The moved file keeps the damaged bytes exactly as found.
    EXPECT_EQ(readFile(setAside->movedTo), *settings.defaultsFile);
    using Key = UserDefaults::SetAside::Key;
    // Keys are recovered from the damaged text: the project list with its count of 2, the language
    // with no count, and the cut-off key not at all.
    EXPECT_EQ(setAside->keys, (std::vector<Key>{{"allowlist.projects", 2}, {"ui.language", std::nullopt}}));

    std::optional<AppReadiness::OverviewNotice> notice;
    for (const auto& n : readinessOf(h.state()).notices())
        if (n.id == AppReadiness::OverviewNotice::Kind::preferences) notice = n;
    ASSERT_TRUE(notice);
    QStringList shown;
    for (const auto& detail : notice->details) shown << AppLocalization("en").text(detail);
    const std::string text = shown.join(QLatin1Char(' ')).toStdString();
    // The English notice tells where the file went, how many projects it listed and which settings
    // it held.
    for (const std::string& words : {"The file " + file.string() + " was moved to " + setAside->movedTo.string(),
                                     std::string("Project folders it listed: 2."),
                                     std::string("Settings it held: allowlist.projects, ui.language.")})
        EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;

    const std::string report = DiagnosticsReport::text({}, diagnosticsSnapshotOf(h.state()), 0);
    EXPECT_NE(report.find("Preferences set aside: The file " + file.string()), std::string::npos) << report;
    // The report names the set-aside file and carries the preferences_set_aside marker.
    EXPECT_NE(report.find("preferences_set_aside"), std::string::npos) << report;

    bool told = false;
    for (const auto& line : logged)
        told = told || (line.find(file.string()) != std::string::npos &&
                        line.find(setAside->movedTo.string()) != std::string::npos &&
                        line.find("allowlist.projects (2 entries), ui.language") != std::string::npos);
    EXPECT_TRUE(told);
}
