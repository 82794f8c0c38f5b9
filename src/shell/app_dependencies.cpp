#include "shell/app_dependencies.h"

#include "integrations/claude_settings_installer.h"
#include "integrations/codex_hooks_installer.h"
#include "phone/push_configuration.h"
#include "platform/files.h"
#include "platform/log.h"

namespace gavelink {

PushConfiguration reportUnavailablePushes(PushConfiguration configuration, std::FILE* errors) {
    if (configuration.endpoint.kind == RelayEndpoint::Kind::unavailable) {
        const std::string why = "pushes are off: " + configuration.endpoint.text;
        logError("[Relay] " + why);
        std::fprintf(errors, "gavelink: %s\n", why.c_str());
        std::fflush(errors);
    }
    return configuration;
}

PushConfiguration startPushConfiguration() { return reportUnavailablePushes(makePushConfiguration(), stderr); }

AppState::Dependencies applicationDependencies(std::shared_ptr<MainQueue> mainQueue,
                                               std::shared_ptr<UserDefaults> defaults,
                                               std::shared_ptr<AppWindows> windows,
                                               const std::string& executable) {
    Bridge::Options options;
    options.pushConfiguration = startPushConfiguration();
    options.mainQueue = mainQueue;
    AppState::Dependencies d;
    d.bridge = Bridge::create(std::move(options));
    d.mainQueue = std::move(mainQueue);
    d.claudeInstaller = std::make_unique<ClaudeSettingsInstaller>(homeDirectory() / ".claude", executable);
    d.codexInstaller = std::make_unique<CodexHooksInstaller>(homeDirectory() / ".codex", executable);
    d.installation = AppInstallation::current(executable);
    d.languageDefaults = std::move(defaults);
    d.windows = std::move(windows);
    AppState::fillSystemSeams(d);
    return d;
}

}  // namespace gavelink
