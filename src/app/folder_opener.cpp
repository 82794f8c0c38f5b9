#include "app/folder_opener.h"

#include <utility>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include "platform/log.h"

namespace gavelink {

void openFolderWith(const DesktopOpener& opener, const std::filesystem::path& folder, FolderOpenedAnswer answer) {
    // The application owns the process rather than the page that asked: a window closed meanwhile
    // neither ends the opener nor leaves it unwaited.
    auto* process = new QProcess(QCoreApplication::instance());
    auto pending = std::make_shared<FolderOpenedAnswer>(std::move(answer));
    const auto tell = [pending, shown = folder.string()](bool opened, const std::string& why) {
        if (!*pending) return;
        const FolderOpenedAnswer answer = std::exchange(*pending, nullptr);
        if (!opened) logError("[Desktop] the file manager did not open " + shown + ": " + why);
        answer(opened);
    };
    process->setProgram(opener.program);
    process->setArguments(opener.arguments + QStringList{QString::fromStdString(folder.string())});
    // The file manager it starts inherits these: a pipe nobody reads any more could stop or end it.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Out of our session, as a detached launch would be: the terminal's signals and hangup are ours.
    process->setChildProcessModifier([] { ::setsid(); });
    QObject::connect(process, &QProcess::finished, process, [process, tell](int code, QProcess::ExitStatus status) {
        tell(status == QProcess::NormalExit && code == 0,
             status == QProcess::NormalExit ? "exit status " + std::to_string(code) : std::string("it crashed"));
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError error) {
        // Every other error ends in `finished`.
        if (error != QProcess::FailedToStart) return;
        tell(false, process->errorString().toStdString());
        process->deleteLater();
    });
    QTimer::singleShot(opener.patience, process, [tell] { tell(true, {}); });
    process->start();
}

void openFolderOnDesktop(const std::filesystem::path& folder, FolderOpenedAnswer answer) {
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty()) return openFolderWith(DesktopOpener{xdgOpen, {}}, folder, std::move(answer));
    const bool started = QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    if (!started) logError("[Desktop] nothing on the desktop opens " + folder.string());
    answer(started);
}

void FolderShowing::show(const OpenFolder& open, const std::filesystem::path& folder, std::function<void()> changed) {
    if (opening_ || !open) return;
    opening_ = true;
    open(folder, [this, alive = std::weak_ptr<int>(alive_), folder, changed = std::move(changed)](bool opened) {
        if (alive.expired()) return;
        opening_ = false;
        std::optional<std::filesystem::path> now = opened ? std::nullopt : std::optional(folder);
        if (now == unopened_) return;
        unopened_ = std::move(now);
        if (changed) changed();
    });
}

bool FolderShowing::forget() { return std::exchange(unopened_, std::nullopt).has_value(); }

}  // namespace gavelink
