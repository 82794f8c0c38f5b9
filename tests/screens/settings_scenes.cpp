// Scenes of the settings page: collapsed, expanded with notices, and in Simplified Chinese.
#include <QAbstractButton>

#include "screens/scene.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/settings_test_support.h"

namespace gavelink::screens {

namespace {

using testing::FakeSettingsState;

const SettingsBuildValues kBuild{"1.4.0", "27", "production", "3f2c9a1b7d4e", "2026-12-01T10:00:00Z"};

// Builds the settings view over a fake state whose commands reach nothing outside. URLs are
// dropped, copying reports success, and opening a folder answers folderOpens at once. The view
// becomes the state's Qt parent only after the view exists, so the state is deleted with the view
// the caller owns.
std::unique_ptr<AppSettingsView> page(AppLanguage language, SettingsFacts facts, bool folderOpens = true) {
    auto* state = new FakeSettingsState;
    state->chosen = language;
    state->settingsFacts = std::move(facts);
    SettingsCommands commands;
    commands.siteRoot = QUrl(QStringLiteral("https://gavelink.example.org/"));
    commands.openUrl = [](const QUrl&) {};
    commands.openFolder = [folderOpens](const std::filesystem::path&, FolderOpenedAnswer answer) {
        answer(folderOpens);
    };
    commands.copyText = [](const QString&) { return true; };
    auto made = std::make_unique<AppSettingsView>(*state, commands, kBuild);
    state->setParent(made.get());
    return made;
}

// A scene whose language identifier is not a known raw value falls back to English rather than
// failing.
AppLanguage languageOf(const SceneContext& c) {
    return appLanguageFromRaw(c.localization.identifier()).value_or(AppLanguage::english);
}

// Starts from healthy facts and turns several problems on at once, so a single page shows its
// notices together. These are an unusual port, a relay taken from the environment, storage issues,
// an install outside the applications folder, hook trust, a permission-only approval setting and a
// push mismatch.
SettingsFacts troubledFacts() {
    SettingsFacts f = testing::healthySettingsFacts();
    f.readiness.port = 40000;
    f.readiness.relay = RelayEndpoint::configured("http://[::1]:8787", RelayEndpoint::Source::environment);
    f.readiness.hasPushStorageIssue = true;
    f.hasApprovalStorageIssue = true;
    f.inApplicationsFolder = false;
    f.installationPath = "/home/dev/Downloads/gavelink-1.4.0/gavelink";
    f.pushConfiguration.hasLaunchOverride = true;
    f.codexHookTrust = CodexHookTrustStatus::needsTrust;
    f.claude.approvalConfiguration = ApprovalConfiguration::permissionOnly;
    APNSRegistrationMismatch mismatch;
    mismatch.receivedEnvironment = APNSEnvironment::development;
    f.lastPushMismatch = mismatch;
    return f;
}

// A button that is not found is skipped without error. A renamed object name therefore leaves the
// scene collapsed instead of failing.
void click(QWidget& widget, const char* name) {
    if (auto* button = widget.findChild<QAbstractButton*>(QString::fromLatin1(name))) button->click();
}

SceneRegistration collapsed("settings.collapsed", QSize(900, 980), [](const SceneContext& c) {
    return page(languageOf(c), testing::healthySettingsFacts());
});

// The taller size leaves room for the expanded notices. The diagnostics details are opened first,
// then the push conflict.
SceneRegistration expanded("settings.expanded-notices", QSize(900, 1900), [](const SceneContext& c) {
    auto made = page(languageOf(c), troubledFacts());
    click(*made, "toggle-diagnostics-details");
    click(*made, "toggle-push-conflict");
    return made;
});

// Nothing on the desktop opens folders: the click names the folder under its button.
SceneRegistration folderNotOpened("settings.folder-not-opened", QSize(900, 980), [](const SceneContext& c) {
    SettingsFacts facts = testing::healthySettingsFacts();
    facts.inApplicationsFolder = false;
    facts.installationPath = "/home/dev/Downloads/gavelink-1.4.0/gavelink";
    // Passing false makes the folder command answer that nothing opened, so the click takes the
    // page's failure branch.
    auto made = page(languageOf(c), facts, false);
    click(*made, "show-in-file-manager");
    return made;
});

// The context's language is ignored: this scene is Simplified Chinese in every language pass, and
// only the diagnostics details are expanded.
SceneRegistration chinese("settings.simplified-chinese", QSize(900, 1700), [](const SceneContext&) {
    auto made = page(AppLanguage::simplifiedChinese, troubledFacts());
    click(*made, "toggle-diagnostics-details");
    return made;
});

}  // namespace

}  // namespace gavelink::screens
