// The scene registry, shared by the screenshots tool and the tests that walk every scene.
#include "screens/scene.h"

#include <QApplication>
#include <cctype>
#include <cstdio>
#include <gtest/gtest.h>

#include "app/app_language.h"

#include "ui/main/language_font.h"
#include "qt_main/event_wait.h"

namespace gavelink::screens {

namespace {

std::vector<Scene>& registry() {
    static std::vector<Scene> all;
    return all;
}

}  // namespace

const std::vector<Scene>& scenes() { return registry(); }

SceneRegistration::SceneRegistration(std::string name, QSize size, SceneFactory make) {
    registry().push_back({std::move(name), size, std::move(make)});
}

std::unique_ptr<QWidget> showScene(const Scene& scene, const SceneContext& context) {
    applyLanguageFont(context.localization.identifier());
    std::unique_ptr<QWidget> widget = scene.make(context);
    if (!widget) return widget;
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    if (!scene.size.isEmpty()) widget->resize(scene.size);
    // Laid out whole before it is drawn or measured, however long a loaded machine takes.
    if (!testing::showSettled(widget.get())) std::fprintf(stderr, "scene: the layout did not settle\n");
    return widget;
}

void showInEveryLanguage(const Scene& scene, const std::function<void(const std::unique_ptr<QWidget>&)>& check,
                         std::optional<qreal> pointSize) {
    for (const SelectableLanguage& selectable : kSelectableLanguages) {
        const std::string language(rawValue(selectable.language));
        SCOPED_TRACE(language);
        AppLocalization localization(language);
        // Given back after the scene is gone, however the check ends.
        struct FontKept {
            QFont font = QApplication::font();
            ~FontKept() { QApplication::setFont(font); }
        };
        std::optional<FontKept> kept;
        if (pointSize) {
            kept.emplace();
            // The language's families first, then the size: showing the scene leaves a font whose
            // families are the language's as it is.
            applyLanguageFont(localization.identifier());
            QFont larger = QApplication::font();
            larger.setPointSizeF(*pointSize);
            QApplication::setFont(larger);
        }
        std::unique_ptr<QWidget> top = showScene(scene, SceneContext{localization, false});
        ASSERT_TRUE(top) << scene.name << " made no widget";
        check(top);
    }
}

std::string widgetLabel(const QWidget* widget) {
    return std::string(widget->metaObject()->className()) + " \"" + widget->objectName().toStdString() + "\"";
}

std::string sceneTestName(const Scene& scene) {
    std::string name = scene.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace gavelink::screens
