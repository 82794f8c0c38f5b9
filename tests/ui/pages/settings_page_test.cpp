/*
 * Drives the settings page widget through its child widgets, found by object name, and checks what
 * it shows and which commands it issues. Each test builds a page from a settings state (a scripted
 * fake or an adapter over the real application state), a command set from commands() that records
 * every URL, folder and copied text into an Opened, and the build values kBuild. The test then
 * clicks buttons or emits the picker's activation, calls update() on the state to announce changed
 * facts, and reads labels, visibility and the state's recorded calls back. Folder opening does not
 * finish inside the click: its answer callback waits in Opened::answers until the test calls it.
 */
#include "ui/pages/settings_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProcess>

#include "app/app_state_fixture.h"
#include "app/pages/settings_app_state.h"
#include "ui/pages/settings_test_support.h"
#include "qt_main/event_wait.h"
#include "qt_main/keyboard_focus.h"
#include "support/fake_desktop_opener.h"
#include "support/scoped_environment.h"

namespace gavelink {
namespace {

using testing::FakeSettingsState;

// Fields in order are version, build number, build environment, commit and commit date, the same
// order versionText and the diagnostics list read in the presenter tests.
const SettingsBuildValues kBuild{"1.4.0", "27", "production", "0123456789ab", "2026-12-01T10:00:00Z"};

// Records, in call order, everything the page asked the desktop to do through the commands built
// by commands().
struct Opened {
    std::vector<QUrl> urls;
    std::vector<std::filesystem::path> folders;
    std::vector<QString> copied;
    // A test takes these out with std::exchange before calling one, so each answer is delivered
    // once and the next click's answer is the only one left.
    std::vector<FolderOpenedAnswer> answers;  // the desktop's, still to come
};

// Every lambda captures `opened` by reference, so the Opened must outlive any page built from
// these commands; the copier returns true for every copy, and passing std::nullopt as the root
// gives a page without site links.
SettingsCommands commands(Opened& opened, std::optional<QUrl> root = QUrl(QStringLiteral("https://gavelink.example.org/"))) {
    return {root, [&opened](const QUrl& u) { opened.urls.push_back(u); },
            [&opened](const std::filesystem::path& folder, FolderOpenedAnswer answer) {
                opened.folders.push_back(folder);
                opened.answers.push_back(std::move(answer));
            },
            [&opened](const QString& t) {
                opened.copied.push_back(t);
                return true;
            }};
}

// On a miss this records a failure naming the widget but still returns nullptr, so callers that
// must not go on past a missing widget ASSERT on the result first.
template <typename T>
T* find(QWidget& page, const char* name) {
    auto* found = page.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Uses isHidden rather than isVisible: most pages here are never shown as windows, and isVisible
// is false for every child of an unshown parent, while isHidden reflects only whether the widget
// itself was hidden.
bool shown(QWidget& page, const char* name) {
    auto* w = page.findChild<QWidget*>(QString::fromLatin1(name));
    return w && !w->isHidden();
}

// The picker rows are Follow System (translated), then each language in its own script; a failed
// save puts the picker back on the stored choice and shows the failure text under it.
TEST(SettingsPageTest, LanguagePickerListsNativeNamesAndReturnsToTheStoredChoiceWhenNotSaved) {
    FakeSettingsState state;
    state.settingsFacts = testing::healthySettingsFacts();
    state.chosen = AppLanguage::japanese;
    Opened opened;
    AppSettingsView page(state, commands(opened), kBuild);
    auto* picker = find<QComboBox>(page, "app-language");
    ASSERT_NE(picker, nullptr);
    QStringList items;
    for (int i = 0; i < picker->count(); ++i) items << picker->itemText(i);
    EXPECT_EQ(items, (QStringList{AppLocalization("ja").text("Follow System"), QStringLiteral("简体中文"),
                                  QStringLiteral("繁體中文"), QStringLiteral("English"), QStringLiteral("日本語")}));
    // Index 4 is the Japanese row: system, simplified Chinese, traditional Chinese, English,
    // Japanese.
    EXPECT_EQ(picker->currentIndex(), 4);
    EXPECT_FALSE(shown(page, "settings.language-error"));

    emit picker->activated(3);  // English
    EXPECT_EQ(state.chosen, AppLanguage::english);
    EXPECT_EQ(picker->currentIndex(), 3);
    EXPECT_EQ(picker->itemText(0).toStdString(), "Follow System");  // the page follows the new language at once

    state.saveFailure = "The setting could not be saved. disk full";
    // The index is moved before activated is emitted, as a real combo box does, so the index check
    // afterwards proves the page itself moved it back to English.
    picker->setCurrentIndex(0);
    emit picker->activated(0);
    // The save was still attempted with the system choice; only its failure kept English.
    EXPECT_EQ(state.calls.back(), "setLanguage:system");
    EXPECT_EQ(picker->currentIndex(), 3);
    ASSERT_TRUE(shown(page, "settings.language-error"));
    EXPECT_EQ(find<QLabel>(page, "settings.language-error")->text().toStdString(), *state.saveFailure);

    state.saveFailure.reset();
    emit picker->activated(1);
    EXPECT_EQ(state.chosen, AppLanguage::simplifiedChinese);
    EXPECT_FALSE(shown(page, "settings.language-error"));
}

// Same picker, but the choice goes through the real application state into the defaults file,
// where Follow System is stored by removing the key rather than writing a value.
TEST(SettingsPageTest, LanguageChoiceIsStoredThroughTheApplicationState) {
    testing::AppStateHarness::Settings settings;
    settings.defaults["ui.language"] = "ja";
    testing::AppStateHarness h(settings);
    AppStateSettings adapter(h.state());
    Opened opened;
    AppSettingsView page(adapter, commands(opened), kBuild);
    auto* picker = find<QComboBox>(page, "app-language");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentIndex(), 4);

    emit picker->activated(3);
    EXPECT_EQ(UserDefaults(h.defaults().file()).stringValue("ui.language"), std::optional<std::string>("en"));
    emit picker->activated(0);
    EXPECT_EQ(UserDefaults(h.defaults().file()).stringValue("ui.language"), std::nullopt);
    EXPECT_EQ(h.state().settings().language(), AppLanguage::system);

    // The defaults file's path becomes a directory with a child in it, so the next save cannot
    // write the file and the page must show the error.
    std::filesystem::remove(h.defaults().file());
    std::filesystem::create_directories(h.defaults().file() / "blocker");
    emit picker->activated(4);
    EXPECT_EQ(h.state().settings().language(), AppLanguage::system);
    // The stored choice is still system, so the picker returns to index 0 rather than staying on
    // Japanese.
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_TRUE(shown(page, "settings.language-error"));
}

// Outside the applications folder the page offers to show the app's folder; the button opens the
// installation path's parent, here "/home/dev/Downloads/gavelink-1.4" for
// ".../gavelink-1.4/gavelink".
TEST(SettingsPageTest, OpenersCopyAndRefresh) {
    FakeSettingsState state;
    state.settingsFacts = testing::healthySettingsFacts();
    state.chosen = AppLanguage::traditionalChinese;
    Opened opened;
    AppSettingsView page(state, commands(opened), kBuild);
    EXPECT_FALSE(shown(page, "settings.app-location"));

    state.settingsFacts.inApplicationsFolder = false;
    state.settingsFacts.installationPath = "/home/dev/Downloads/gavelink-1.4/gavelink";
    // The page reads changed facts only when the state announces an update.
    state.update();
    ASSERT_TRUE(shown(page, "settings.app-location"));
    find<QAbstractButton>(page, "show-in-file-manager")->click();
    EXPECT_EQ(opened.folders, std::vector<std::filesystem::path>{"/home/dev/Downloads/gavelink-1.4"});

    find<QAbstractButton>(page, "settings.link.support")->click();
    find<QAbstractButton>(page, "settings.link.website")->click();
    // Traditional Chinese links go under the zh-cn path, as siteLinks maps it.
    EXPECT_EQ(opened.urls, (std::vector<QUrl>{QUrl(QStringLiteral("https://gavelink.example.org/zh-cn/support/")),
                                              QUrl(QStringLiteral("https://gavelink.example.org/zh-cn/"))}));

    find<QAbstractButton>(page, "refresh-diagnostics")->click();
    EXPECT_EQ(state.calls, (std::vector<std::string>{"refresh", "refreshIntegrations"}));
    // The copy refreshes first, so the report holds what the bridge holds now.
    state.calls.clear();
    // The fake reports this port only once refresh has run, so "port=40001" in the copied text
    // shows the report was built after the refresh.
    state.portAfterRefresh = 40001;
    auto* copy = find<QAbstractButton>(page, "copy-diagnostics");
    copy->click();
    EXPECT_EQ(state.calls, std::vector<std::string>{"refresh"});
    EXPECT_EQ(opened.copied, std::vector<QString>{QStringLiteral("report: port=40001")});
    // The button's text turns to the localized "Copied" once the copier returns true.
    EXPECT_EQ(copy->text(), AppLocalization("zh-Hant").text("Copied"));

    Opened none;
    // Without a root the site links are left out, but the diagnostics section is still built.
    AppSettingsView withoutSite(state, commands(none, std::nullopt), kBuild);
    EXPECT_EQ(withoutSite.findChild<QAbstractButton*>(QStringLiteral("settings.link.support")), nullptr);
    EXPECT_TRUE(withoutSite.findChild<QWidget*>(QStringLiteral("settings.diagnostics")) != nullptr);
}

// Where the desktop does not open the folder, the page says so under its button once the desktop
// has answered, with the folder's path to copy; a later click that opens it takes the notice away.
TEST(SettingsPageTest, AFolderNothingOpensIsNamedUnderItsButton) {
    // Outside the applications folder, so the show-in-folder button exists; the notice starts
    // hidden.
    FakeSettingsState state;
    state.settingsFacts = testing::healthySettingsFacts();
    state.settingsFacts.inApplicationsFolder = false;
    state.settingsFacts.installationPath = "/home/dev/Downloads/gavelink-1.4/gavelink";
    state.chosen = AppLanguage::japanese;
    Opened opened;
    AppSettingsView page(state, commands(opened), kBuild);
    EXPECT_FALSE(shown(page, "settings.notice.folder-not-opened"));

    auto* button = find<QAbstractButton>(page, "show-in-file-manager");
    button->click();
    // While an answer is pending, further clicks start no opener, so only one folder is recorded.
    button->click();  // impatient, before the answer: no second opener
    ASSERT_EQ(opened.folders, std::vector<std::filesystem::path>{"/home/dev/Downloads/gavelink-1.4"});
    EXPECT_FALSE(shown(page, "settings.notice.folder-not-opened"));
    // Answering false is what reveals the notice; before the answer it stayed hidden.
    std::exchange(opened.answers, {}).front()(false);
    ASSERT_TRUE(shown(page, "settings.notice.folder-not-opened"));
    const AppLocalization ja("ja");
    EXPECT_EQ(find<QLabel>(page, "settings.notice.folder-not-opened.title")->text(),
              ja.text("The folder could not be opened"));
    auto* path = find<QLabel>(page, "settings.notice.folder-not-opened.details");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(), "/home/dev/Downloads/gavelink-1.4");
    EXPECT_TRUE(path->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Plain text keeps a path containing markup characters from being read as rich text, and mouse
    // selection lets the user copy it.
    EXPECT_EQ(path->textFormat(), Qt::PlainText);
    // The notice stays through changes that do not touch it, and follows the language.
    state.update();
    EXPECT_TRUE(shown(page, "settings.notice.folder-not-opened"));
    // Changing the language retranslates the notice title in place while it stays shown.
    state.setLanguage(AppLanguage::english);
    EXPECT_EQ(find<QLabel>(page, "settings.notice.folder-not-opened.title")->text(), "The folder could not be opened");

    button->click();
    ASSERT_EQ(opened.folders.size(), 2u);
    // The earlier failure notice stays up while the new attempt is pending and goes only on a true
    // answer.
    EXPECT_TRUE(shown(page, "settings.notice.folder-not-opened"));  // until the desktop answers
    std::exchange(opened.answers, {}).front()(true);
    EXPECT_FALSE(shown(page, "settings.notice.folder-not-opened"));
}

// The page's own opener is judged by how it exits: xdg-open that starts and exits 3 (no file
// manager on this desktop) opened nothing. A page closed while its opener runs takes no answer.
TEST(SettingsPageTest, TheDesktopsOpenerExitingWithAFailureIsNamedUnderTheButton) {
    FakeSettingsState state;
    state.settingsFacts = testing::healthySettingsFacts();
    state.settingsFacts.inApplicationsFolder = false;
    state.settingsFacts.installationPath = "/home/dev/Downloads/gavelink-1.4/gavelink";
    // A fake opener program that sleeps, then exits 3; its directory is put first on PATH so the
    // page's own opener finds it.
    testing::FakeDesktopOpener fake("sleep 0.2; exit 3");
    testing::ScopedEnvironment path({{"PATH", fake.searchPathFirst()}});
    Opened opened;
    SettingsCommands desktops = commands(opened);
    // With no folder command, the page falls back to starting its own opener process.
    desktops.openFolder = nullptr;
    {
        AppSettingsView page(state, desktops, kBuild);
        find<QAbstractButton>(page, "show-in-file-manager")->click();
        // pumpUntil runs the event loop until the predicate holds, so the process's exit is seen
        // asynchronously.
        ASSERT_TRUE(testing::pumpUntil([&page] { return shown(page, "settings.notice.folder-not-opened"); }));
        EXPECT_EQ(find<QLabel>(page, "settings.notice.folder-not-opened.details")->text(),
                  "/home/dev/Downloads/gavelink-1.4");
        // The fake records the argument it was started with, which is the folder path.
        EXPECT_EQ(fake.calls(), std::vector<std::string>{"/home/dev/Downloads/gavelink-1.4"});

        // This click starts a second run just before the page goes out of scope, so the page is
        // destroyed while the fake is still sleeping.
        find<QAbstractButton>(page, "show-in-file-manager")->click();
    }
    EXPECT_TRUE(testing::pumpUntil([&fake] { return fake.calls().size() == 2; }));
    // Once the orphaned run has exited, no QProcess is left among the application's children.
    EXPECT_TRUE(testing::pumpUntil([] { return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(); }));
}

// The copy reads the bridge as it is when pressed: a phone paired a moment ago, whose change the
// state has not read yet, is in the copied report.
TEST(SettingsPageTest, CopiedReportHoldsWhatTheStateHasNotReadYet) {
    testing::AppStateHarness h;
    AppStateSettings adapter(h.state());
    Opened opened;
    AppSettingsView page(adapter, commands(opened), kBuild);
    ASSERT_TRUE(testing::pairPhoneUnread(h));
    // The state's own pairing list is still empty, so the count in the report can only come from
    // the copy's fresh read.
    ASSERT_TRUE(h.state().pairing().pairings().empty());
    find<QAbstractButton>(page, "copy-diagnostics")->click();
    ASSERT_EQ(opened.copied.size(), 1u);
    EXPECT_TRUE(opened.copied[0].contains(QStringLiteral("\nPaired iPhones: 1\n"))) << opened.copied[0].toStdString();
}

// A narrow page wraps the notices' sentences onto more lines rather than cutting them.
TEST(SettingsPageTest, NoticeBodiesWrapInTheirCards) {
    // Port 40000 raises the service notice, and the unconfigured relay plus the push storage issue
    // raise the notifications notice with three sentences.
    FakeSettingsState state;
    state.chosen = AppLanguage::english;
    state.settingsFacts = testing::healthySettingsFacts();
    state.settingsFacts.readiness.port = 40000;
    state.settingsFacts.readiness.relay = RelayEndpoint::unconfigured();
    state.settingsFacts.readiness.hasPushStorageIssue = true;
    Opened opened;
    AppSettingsView page(state, commands(opened), kBuild);
    page.resize(420, 1400);
    // showSettled shows the page and waits until layout has fixed the width and then the height
    // for that width.
    ASSERT_TRUE(testing::showSettled(&page));  // width, then height for it
    for (const char* name : {"settings.notice.service.message", "settings.notice.notifications.message"}) {
        auto* body = find<QLabel>(page, name);
        EXPECT_TRUE(body->wordWrap()) << name;
        // heightForWidth is the height the wrapped text needs at the label's width, so a smaller
        // height would clip lines; the two-line check proves wrapping actually happened at 420
        // pixels.
        EXPECT_GE(body->height(), body->heightForWidth(body->width())) << name;
        EXPECT_GE(body->height(), 2 * body->fontMetrics().lineSpacing()) << name;
    }
    EXPECT_EQ(find<QLabel>(page, "settings.notice.notifications.message")->text().toStdString(),
              "The push service is not configured. Notification storage could not be read. "
              "Local connections may still work.");
}

// Notices, the details list and the push conflict record appear and disappear with the facts and
// with their toggles.
TEST(SettingsPageTest, NoticesWarningAndDetailsFollowTheState) {
    FakeSettingsState state;
    state.chosen = AppLanguage::english;
    state.settingsFacts = testing::healthySettingsFacts();
    Opened opened;
    AppSettingsView page(state, commands(opened), kBuild);
    EXPECT_FALSE(shown(page, "settings.notice.service"));
    EXPECT_FALSE(shown(page, "settings.notice.notifications"));
    EXPECT_FALSE(shown(page, "settings.notice.approval-storage"));
    EXPECT_FALSE(shown(page, "diagnostics-details"));

    state.settingsFacts.readiness.port = 40000;
    state.settingsFacts.readiness.relay = RelayEndpoint::unconfigured();
    state.settingsFacts.hasApprovalStorageIssue = true;
    state.update();
    // Flushes deleteLater so widgets replaced by the update are gone before findChild runs;
    // otherwise a lookup could return an old widget still waiting for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown(page, "settings.notice.service"));
    EXPECT_TRUE(shown(page, "settings.notice.notifications"));
    EXPECT_TRUE(shown(page, "settings.notice.approval-storage"));
    auto* message = find<QLabel>(page, "settings.notice.service.message");
    EXPECT_EQ(message->text().toStdString(),
              "Current port: 40000. Default Hook port: 37645. Confirm the agent uses the same port.");

    auto* toggle = find<QAbstractButton>(page, "toggle-diagnostics-details");
    // The toggle's accessible name changes with its state: View details while folded, Hide details
    // while open.
    EXPECT_EQ(toggle->accessibleName().toStdString(), "View details");
    toggle->click();
    EXPECT_TRUE(shown(page, "diagnostics-details"));
    EXPECT_EQ(toggle->accessibleName().toStdString(), "Hide details");
    // The conflict toggle is built only once the facts carry a push mismatch.
    EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("toggle-push-conflict")), nullptr);

    state.settingsFacts.lastPushMismatch = APNSRegistrationMismatch{};
    state.update();
    auto* conflict = find<QAbstractButton>(page, "toggle-push-conflict");
    EXPECT_FALSE(shown(page, "diagnostics-push-conflict"));
    conflict->click();
    EXPECT_TRUE(shown(page, "diagnostics-push-conflict"));

    toggle->click();
    EXPECT_FALSE(shown(page, "diagnostics-details"));
    toggle->click();  // the conflict record is folded again when the list reopens
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown(page, "diagnostics-push-conflict"));
}

// Unchanged facts must not rebuild the notices or details, or the focused widget would be deleted
// and focus lost.
TEST(SettingsPageTest, NoticesAndDetailsKeepTheFocusAcrossChangesThatLeaveThemAlone) {
    FakeSettingsState state;
    state.chosen = AppLanguage::english;
    state.settingsFacts = testing::healthySettingsFacts();
    state.settingsFacts.readiness.relay = RelayEndpoint::unconfigured();  // the notifications notice
    state.settingsFacts.lastPushMismatch = APNSRegistrationMismatch{};
    Opened opened;
    AppSettingsView page(state, commands(opened), kBuild);
    find<QAbstractButton>(page, "toggle-diagnostics-details")->click();
    // A QPointer becomes null when its widget is deleted, so later checks on it prove the same
    // widget objects were kept.
    QPointer<QWidget> notice = page.findChild<QWidget*>(QStringLiteral("settings.notice.notifications"));
    QPointer<QAbstractButton> conflict = find<QAbstractButton>(page, "toggle-push-conflict");
    ASSERT_TRUE(notice);
    // giveFocus puts keyboard focus on the conflict toggle and reports whether that succeeded.
    ASSERT_TRUE(testing::giveFocus(conflict));

    // Approvals, sessions or a device changed: the page is told, and nothing it shows moved.
    state.update();
    state.update();
    ASSERT_TRUE(conflict);
    EXPECT_TRUE(conflict->hasFocus());
    EXPECT_TRUE(notice);

    // A line of the details changes: the list follows.
    state.settingsFacts.lanAddress = "10.0.0.9";
    state.update();
    // Flushes the widgets replaced by the rebuild before the labels are gathered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // This local list hides the shown() helper for the rest of the test.
    QStringList shown;
    for (const QLabel* label : find<QWidget>(page, "diagnostics-details")->findChildren<QLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("10.0.0.9"))) << shown.join(" | ").toStdString();
}

}  // namespace
}  // namespace gavelink
