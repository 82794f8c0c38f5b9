// Renders the registered scenes to PNG files, offscreen:
//   gavelink_screenshots [--out DIR] [--lang en,ja,...] [--dark] [--list] [NAME-PREFIX...]
// Each picture is DIR/<scene>.<lang>[.dark].png. Exits non-zero when a scene cannot be rendered.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qt_main/dark_palette.h"
#include "screens/scene.h"
#include "shell/desktop_style.h"

// Walks argv for options, then renders each wanted scene once per language and pass. It returns 1
// when the output folder cannot be made, when a scene makes no widget, or when a picture cannot be
// written. With --list, names are only printed and nothing is rendered.
int main(int argc, char** argv) {
    using namespace gavelink;
    using namespace gavelink::screens;
    using gavelink::testing::darkPalette;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("GAVELINK_REDUCE_MOTION", "1", 1);
    // The fonts the tests name, so that pictures are the same on every machine; GAVELINK_TEST_FONTS
    // names another set of them.
    const char* fonts = std::getenv("GAVELINK_TEST_FONTS");
    ::setenv("FONTCONFIG_FILE", fonts && *fonts ? fonts : GAVELINK_SOURCE_DIR "/tests/fonts/fonts.conf", 1);
    // Every variable above is set before QApplication is constructed, because the platform plugin
    // is chosen when it starts.
    QApplication app(argc, argv);
    // One style everywhere, so pictures are the same on every machine, with the application's mends.
    QApplication::setStyle(new DesktopStyle(QStringLiteral("Fusion")));
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    // The light palette is taken once, from the style just set. Each light pass then restores it
    // after a dark pass has replaced the application palette.
    const QPalette light = QApplication::style()->standardPalette();

    QString out = QStringLiteral("build/screenshots");
    std::vector<std::string> languages = {"en"};
    bool dark = false, list = false;
    std::vector<std::string> prefixes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option missing its value, such as a trailing --out, fails the bounds check and falls
        // through to the last branch, where it becomes a name prefix.
        if (arg == "--out" && i + 1 < argc) out = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--lang" && i + 1 < argc) {
            // A later --lang replaces the list rather than adding to it. "--lang en,,ja" gives en
            // and ja, because empty parts are skipped. A value made only of commas leaves no
            // languages, so nothing is rendered.
            languages.clear();
            for (const auto& part : QString::fromLocal8Bit(argv[++i]).split(',', Qt::SkipEmptyParts))
                languages.push_back(part.toStdString());
        } else if (arg == "--dark") dark = true;
        else if (arg == "--list") list = true;
        else prefixes.push_back(arg);
    }
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "screenshots: cannot create %s\n", qPrintable(out));
        return 1;
    }
    int failures = 0, rendered = 0;
    for (const Scene& scene : scenes()) {
        // With no prefixes every scene is wanted. Otherwise a scene is wanted when its name starts
        // with any prefix: rfind at position 0 only tests the start.
        bool wanted = prefixes.empty();
        for (const auto& p : prefixes) wanted = wanted || scene.name.rfind(p, 0) == 0;
        if (!wanted) continue;
        if (list) {
            std::printf("%s\n", scene.name.c_str());
            continue;
        }
        for (const auto& language : languages) {
            // Without --dark only the light pass runs. With it, each language gets a light picture
            // and then a dark one.
            for (bool darkPass : dark ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
                // The palette is set before the scene is built, so its widgets are made under it.
                QApplication::setPalette(darkPass ? darkPalette() : light);
                AppLocalization localization(language);
                std::unique_ptr<QWidget> widget = showScene(scene, SceneContext{localization, darkPass});
                const QString file = QStringLiteral("%1/%2.%3%4.png")
                                         .arg(out, QString::fromStdString(scene.name), QString::fromStdString(language),
                                              darkPass ? QStringLiteral(".dark") : QString());
                if (!widget) {
                    std::fprintf(stderr, "screenshots: %s made no widget\n", scene.name.c_str());
                    ++failures;
                    continue;
                }
                if (!widget->grab().save(file)) {
                    std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(file));
                    ++failures;
                    continue;
                }
                ++rendered;
                std::printf("%s\n", qPrintable(file));
            }
        }
    }
    // A run where nothing matched is reported, but it does not count as a failure: the exit code
    // stays 0.
    if (!list && rendered == 0 && failures == 0) std::fprintf(stderr, "screenshots: no scene matched\n");
    return failures == 0 ? 0 : 1;
}
