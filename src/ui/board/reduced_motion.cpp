/*
 * Tells whether motion should be reduced by checking, in order, an environment variable, KDE's
 * kdeglobals and GNOME's gsettings; the first clear answer wins.
 */
#include "ui/board/reduced_motion.h"

#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <cstdlib>
#include <cstring>

namespace gavelink {

bool desktopAsksForReducedMotion() {
    // Any non-empty value other than "0" turns it on, for example "yes", and skips the desktop
    // checks.
    if (const char* forced = std::getenv("GAVELINK_REDUCE_MOTION"); forced && *forced)
        return std::strcmp(forced, "0") != 0;

    const QString kdeGlobals =
        QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kdeglobals"));
    if (!kdeGlobals.isEmpty()) {
        QSettings kde(kdeGlobals, QSettings::IniFormat);
        bool ok = false;
        const double factor = kde.value(QStringLiteral("KDE/AnimationDurationFactor")).toDouble(&ok);
        // Only an explicit zero counts; a missing key, a non-number or a slower speed falls
        // through to GNOME.
        if (ok && factor == 0) return true;
    }

    // GNOME keeps the switch in GSettings; asking its tool costs a short child process once.
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty()) return false;
    QProcess query;
    query.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                            QStringLiteral("enable-animations")});
    // A hung tool is killed after a second and read as no preference.
    if (!query.waitForFinished(1000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    return query.exitCode() == 0 && query.readAllStandardOutput().trimmed() == "false";
}

}  // namespace gavelink
