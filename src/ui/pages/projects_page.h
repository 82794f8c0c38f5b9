#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace gavelink {

class AppPage;
class PagesUiState;

// The stored form of a typed project folder: trimmed, a leading "~" expanded with `home`,
// standardised; nothing unless that very text is absolute and names a directory (links followed).
// The check runs on the standardised text so that the folder checked is the folder stored.
std::optional<std::string> projectFolderFromTyped(const QString& typed, const std::string& home);

// Asks the user for a folder without blocking: `answer` gets the chosen path, or nothing when the
// user cancelled. The page passes itself as the parent.
using FolderChooser = std::function<void(QWidget* parent, std::function<void(std::optional<QString>)> answer)>;
// The desktop's folder dialog, opened window-modal.
FolderChooser systemFolderChooser();

// The "Projects" page: the folders whose agent requests are routed to the user.
class ProjectsPage final : public QWidget {
    Q_OBJECT
public:
    ProjectsPage(PagesUiState& state, FolderChooser chooser = systemFolderChooser(), QWidget* parent = nullptr);

    QLineEdit* pathField() const { return field_; }
    // The validation or saving message under the field; empty when none.
    QString projectError() const { return error_; }

    void addTypedPath();
    void chooseFolder();

private:
    void rebuild();
    void updateControls();
    void add(const std::string& path, bool clearField);
    void setError(QString error);
    QString text(std::string_view key) const;

    PagesUiState& state_;
    FolderChooser chooser_;
    AppPage* page_;
    QLineEdit* field_;
    QPushButton* addButton_;
    QPushButton* chooseButton_;
    QLabel* errorLabel_;
    QWidget* emptyState_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    QLabel* scopeNote_;
    QString error_;
};

}  // namespace gavelink
