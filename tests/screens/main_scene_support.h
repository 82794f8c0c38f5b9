#pragma once

// The main window of the scenes, shared by the scenes that show something inside it.
#include <QSize>
#include <memory>

#include "screens/scene.h"
#include "ui/main/main_presenters.h"
#include "ui/main/main_window.h"

namespace gavelink::screens {

inline const QSize kWindowSize(1020, 740);

// Everything set up and working.
OverviewFacts healthyFacts();
std::unique_ptr<MainWindow> window(const SceneContext& context, OverviewFacts facts);

}  // namespace gavelink::screens
