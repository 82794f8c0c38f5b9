#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

namespace gavelink {

// Whether the desktop opened the folder it was given; called once, later, on the main thread.
using FolderOpenedAnswer = std::function<void(bool opened)>;
using OpenFolder = std::function<void(const std::filesystem::path& folder, FolderOpenedAnswer answer)>;

// A program that opens what it is given and tells by its exit status whether it could.
struct DesktopOpener {
    QString program;
    QStringList arguments;  // the folder's path follows them
    // Some openers stay until the file manager they started is closed: one still running after
    // this long has handed the folder on.
    std::chrono::milliseconds patience{3000};
};

// Runs the opener with the folder's path and answers with whether it exited with status 0 (or was
// still running after its patience). The opener runs in a session of its own, so that what it
// starts outlives this program, and it is waited for whenever it exits. Needs a running event loop.
void openFolderWith(const DesktopOpener& opener, const std::filesystem::path& folder, FolderOpenedAnswer answer);

// Opens a folder with xdg-open from PATH; where there is none, with Qt's desktop services, which
// can only tell whether they found a launcher to start.
void openFolderOnDesktop(const std::filesystem::path& folder, FolderOpenedAnswer answer);

// The state of one "show this folder" action whose answer comes later: the folder that the last
// attempt could not open, for the page to name. While an attempt waits for its answer, asking
// again starts no second one (an impatient second click opens no second window).
class FolderShowing {
public:
    FolderShowing() = default;
    FolderShowing(const FolderShowing&) = delete;
    FolderShowing& operator=(const FolderShowing&) = delete;

    // `changed` runs when the answer changes `unopened()`; an answer that arrives after this
    // object is gone is dropped.
    void show(const OpenFolder& open, const std::filesystem::path& folder, std::function<void()> changed);
    // Forgets the folder that was not opened; true when there was one.
    bool forget();

    const std::optional<std::filesystem::path>& unopened() const { return unopened_; }
    bool opening() const { return opening_; }

private:
    std::optional<std::filesystem::path> unopened_;
    bool opening_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace gavelink
