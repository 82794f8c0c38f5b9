#pragma once

// A named picture of one screen state: a widget built from a fixed fixture with a frozen clock.
// Scene files (tests/screens/*_scenes.cpp) register their scenes with a static SceneRegistration;
// the screenshots tool renders every one of them in each language and appearance it is asked for.
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_localization.h"

namespace gavelink::screens {

struct SceneContext {
    const AppLocalization& localization;
    bool dark = false;
};

using SceneFactory = std::function<std::unique_ptr<QWidget>(const SceneContext&)>;

struct Scene {
    std::string name;
    QSize size;  // the window's size in the picture; an empty size keeps the widget's own
    SceneFactory make;
};

const std::vector<Scene>& scenes();

// The scene's name as a test's name takes it: letters and digits, every other character '_'.
std::string sceneTestName(const Scene& scene);

// The scene's widget, made and shown offscreen at the scene's size with its first events run, as
// the picture is taken of it.
std::unique_ptr<QWidget> showScene(const Scene& scene, const SceneContext& context);

// The scene shown in each selectable language in turn (light), handed to `check`; with a point size,
// in the language's font at that size, as a desktop with larger fonts gives it (the application font
// is given back afterwards).
void showInEveryLanguage(const Scene& scene, const std::function<void(const std::unique_ptr<QWidget>&)>& check,
                         std::optional<qreal> pointSize = std::nullopt);

// A widget as a failed check names it: its class and object name.
std::string widgetLabel(const QWidget* widget);

struct SceneRegistration {
    SceneRegistration(std::string name, QSize size, SceneFactory make);
};

}  // namespace gavelink::screens
