// Entry point of the application module, called by the executable through dlopen.
//
// With a display it runs the tray application: the state over the bridge, the main window and the
// tray's panel, one instance per user. Without one it runs the service alone, as a server would.
#include <QApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStyle>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include <asio/signal_set.hpp>
#include <fontconfig/fontconfig.h>

#include "shell/app_delegate.h"
#include "shell/app_dependencies.h"
#include "shell/app_display.h"
#include "shell/desktop_style.h"
#include "app/app_state.h"
#include "shell/qt_main_queue.h"
#include "shell/single_instance.h"
#include "bridge/bridge.h"
#include "phone/push_configuration.h"
#include "platform/executable_path.h"
#include "platform/files.h"
#include "platform/main_queue.h"
#include "ui/main/language_font.h"
#include "ui/main/symbols.h"
#include "ui/pages/settings_presenters.h"

namespace {

using namespace gavelink;

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

// Runs the bridge alone until SIGINT or SIGTERM; ends at once with status 1 when it cannot start.
int runService() {
    auto mainQueue = std::make_shared<IoContextMainQueue>();
    // Taken before anything starts, so a signal that arrives early still ends the program cleanly.
    asio::signal_set stopSignals(mainQueue->context(), SIGINT, SIGTERM);
    Bridge::Options options;
    options.pushConfiguration = startPushConfiguration();
    options.mainQueue = mainQueue;
    auto bridge = Bridge::create(std::move(options));

    try {
        bridge->start(std::nullopt, true);
    } catch (const std::exception& e) {
        // Without a window there is nothing to show the failure in: the exit status tells the
        // terminal, script or service manager that started us.
        std::fprintf(stderr, "error: %s\n", e.what());
        std::fflush(stderr);
        bridge->shutdown();
        return 1;
    }
    std::fputs("running\n", stderr);
    std::fflush(stderr);

    stopSignals.async_wait([&](const std::error_code& ec, int) {
        if (ec) return;
        bridge->stopListening();
        mainQueue->stop();
    });
    mainQueue->run();
    bridge->shutdown();
    bridge.reset();
    return 0;
}

// The start's outcome for standard error. A failed start's status already says "error: ".
std::string startReport(const std::string& status) {
    if (status == ServiceState::kRunningStatus || status.rfind("error: ", 0) == 0) return status;
    return "error: " + status;
}

int runApplication(int argc, char** argv, bool autostart) {
    // Signals become a quit on the event loop, without the confirmation a user's quit gets.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // Reading the font configuration and caches is a good part of the first text laid out; it needs
    // nothing of Qt, so it runs while the application object connects to the display.
    std::thread fontConfiguration([] { FcInit(); });
    QApplication app(argc, argv);
    fontConfiguration.join();
    shapeTextInEachFontsOwnForms();
    QApplication::setStyle(new DesktopStyle(QApplication::style()->name()));
    QApplication::setApplicationName(QStringLiteral("Gavelink"));
    if (const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation); !cache.isEmpty())
        setSymbolShapeFolder(cache + QStringLiteral("/symbols"));
    QApplication::setQuitOnLastWindowClosed(false);

    std::optional<SingleInstance> instance;
    SingleInstance::Role role;
    try {
        instance.emplace(SingleInstance::defaultFolder(applicationSupportDirectory()));
        role = instance->claim();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    switch (role) {
        case SingleInstance::Role::shownByPrimary:
            return 0;
        case SingleInstance::Role::primaryNotAnswering:
            std::fputs("gavelink: another instance is running but did not answer; no window was shown\n", stderr);
            return 1;
        case SingleInstance::Role::primary:
            break;
    }

    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::quit();
    });

    auto defaults = UserDefaults::standard();
    auto windows = std::make_shared<QtAppWindows>();
    auto state = std::make_unique<AppState>(applicationDependencies(
        std::make_shared<QtMainQueue>(), defaults, windows, currentExecutablePath().value_or(std::string())));

    // Before the first window, so that every font made from the application's follows.
    auto followLanguage = [&state] { applyLanguageFont(AppLocalization::current(state->settings().language()).identifier()); };
    followLanguage();
    QObject::connect(&state->settings(), &SettingsState::languageChanged, &app, followLanguage);
    QObject::connect(state.get(), &AppState::localeChanged, &app, followLanguage);

    AppDelegate::Options delegateOptions;
    delegateOptions.windows = windows;
    delegateOptions.defaults = defaults;
    delegateOptions.siteRoot = configuredSiteRoot();
    auto delegate = std::make_unique<AppDelegate>(*state, std::move(delegateOptions));
    instance->onShowRequested([&delegate] { delegate->showMainWindow(); });
    delegate->launch(autostart);
    std::fprintf(stderr, "%s\n", startReport(state->service().status()).c_str());
    std::fflush(stderr);

    const int status = app.exec();
    delegate.reset();
    state->shutdown();
    state.reset();
    return status;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int gavelink_app_main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    bool autostart = false;
    for (int i = 1; i < argc; ++i) autostart = autostart || std::string(argv[i]) == "--autostart";
    if (!gavelink::displayAvailable()) {
        std::fputs("gavelink: no display; the service starts without a window\n", stderr);
        std::fflush(stderr);
        return runService();
    }
    return runApplication(argc, argv, autostart);
}
