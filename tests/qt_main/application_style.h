#pragma once

#include <QApplication>

#include "shell/desktop_style.h"

namespace gavelink::testing {

// The application's own style, as the program installs it, for as long as this lives; the tests'
// plain Fusion afterwards.
struct ApplicationStyle {
    ApplicationStyle() { QApplication::setStyle(new DesktopStyle(QStringLiteral("Fusion"))); }
    ~ApplicationStyle() { QApplication::setStyle(QStringLiteral("Fusion")); }
    ApplicationStyle(const ApplicationStyle&) = delete;
    ApplicationStyle& operator=(const ApplicationStyle&) = delete;
};

}  // namespace gavelink::testing
