/*
 * Turns typed or chosen folder text into a stored project path and shows the list of projects.
 * projectFolderFromTyped checks typed text, and systemFolderChooser wraps a window-modal directory
 * dialog whose answer callback runs once. ProjectsPage builds the field, the buttons, an error
 * line, an empty state and the list. It passes each accepted path to PagesUiState::addProject and
 * redraws every row from allowlist() whenever the state emits projectsChanged. Neither adding nor
 * removing touches the rows directly; they change only when the state publishes its list again.
 */
#include "ui/pages/projects_page.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "app/pages/pages_ui_state.h"
#include "platform/paths.h"
#include "ui/main/app_page.h"
#include "ui/main/symbols.h"
#include "ui/main/widget_parts.h"
#include "ui/pages/page_parts.h"

namespace gavelink {

std::optional<std::string> projectFolderFromTyped(const QString& typed, const std::string& home) {
    const std::string trimmed = typed.trimmed().toStdString();
    // Only the current user's home: "~name" would name someone else's folder.
    if (trimmed.empty() || (trimmed[0] == '~' && trimmed.size() > 1 && trimmed[1] != '/')) return std::nullopt;
    // standardizedPath expands a leading "~" with `home`, so "~" alone or "~/src" reach this point
    // while "~bob" has already been refused. A result that is still relative, such as "src/app",
    // is refused on the next line.
    const std::string path = standardizedPath(trimmed, home);
    if (path.empty() || path[0] != '/') return std::nullopt;
    // The error_code overload makes a missing or unreadable path give false instead of throwing,
    // so a bad path ends as nullopt.
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) return std::nullopt;
    return path;
}

// Each call of the returned chooser makes a fresh dialog with `parent` as its owner and returns as
// soon as the dialog is open.
FolderChooser systemFolderChooser() {
    return [](QWidget* parent, std::function<void(std::optional<QString>)> answer) {
        auto* dialog = new QFileDialog(parent);
        // With WA_DeleteOnClose the dialog deletes itself once it closes, so nothing from a
        // finished call is left behind.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setWindowModality(Qt::WindowModal);
        // The answer arrives once, whichever way the dialog ends.
        auto pending = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(answer));
        // The dialog is the connection's context, so the slot goes away together with the dialog.
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, pending](int result) {
            // `pending` is emptied before the reply is sent, so a second finished signal returns
            // here and `answer` is never called twice.
            if (!*pending) return;
            auto reply = std::move(*pending);
            *pending = nullptr;
            const QStringList files = dialog->selectedFiles();
            // An accepted dialog with no selection, or with an empty first entry, is answered as a
            // cancel.
            if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty())
                reply(files.first());
            else
                reply(std::nullopt);
        });
        // open() does not block; the answer comes later through `finished`.
        dialog->open();
    };
}

ProjectsPage::ProjectsPage(PagesUiState& state, FolderChooser chooser, QWidget* parent)
    : QWidget(parent), state_(state), chooser_(std::move(chooser)) {
    setObjectName(QStringLiteral("projects-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // AppPage supplies the title and a content layout. Every block below is added to
    // page_->content() in the order it appears on screen.
    page_ = new AppPage(text("Projects"), false, this);
    outer->addWidget(page_);

    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("project-path"));
    field_->setPlaceholderText(QStringLiteral("/path/to/project"));
    setReadablePlaceholder(*field_);
    field_->setAccessibleName(text("Project folder"));
    field_->setClearButtonEnabled(false);
    addButton_ = new QPushButton(text("Add"), this);
    addButton_->setObjectName(QStringLiteral("add-project"));
    chooseButton_ = new QPushButton(text("Choose Folder…"), this);
    chooseButton_->setObjectName(QStringLiteral("choose-project-folder"));
    setProminent(*chooseButton_);
    addRow->addWidget(field_, 1);
    addRow->addWidget(addButton_);
    addRow->addWidget(chooseButton_);
    page_->content()->addLayout(addRow);

    // The label starts empty and is hidden by the setError(QString()) call at the end of the
    // constructor.
    errorLabel_ = wrappingLabel(QString(), this);
    errorLabel_->setObjectName(QStringLiteral("project-error"));
    setTextTone(*errorLabel_, TextTone::attention);
    page_->content()->addWidget(errorLabel_);

    emptyState_ = new QWidget(this);
    emptyState_->setObjectName(QStringLiteral("projects-empty"));
    auto* emptyLayout = page_parts::column(emptyState_, 10);
    emptyLayout->addWidget(symbolHeading(QStringLiteral("folder.badge.plus"), text("Choose your first project"),
                                                   headlineFont(*this), std::nullopt, emptyState_));
    auto* emptyNote = wrappingLabel(text("Projects outside this list continue without Gavelink alerts or approvals."),
                                        emptyState_);
    setTextTone(*emptyNote, TextTone::secondary);
    emptyLayout->addWidget(emptyNote);
    page_->content()->addWidget(emptyState_);

    list_ = new QWidget(this);
    list_->setObjectName(QStringLiteral("projects-list"));
    listLayout_ = page_parts::column(list_, 0);
    page_->content()->addWidget(list_);

    scopeNote_ = wrappingLabel(text("Subfolders are included. Removing a project stops routing new events; it does not cancel requests already waiting for a decision."),
                                   this);
    scopeNote_->setFont(calloutFont(*this));
    setTextTone(*scopeNote_, TextTone::secondary);
    page_->content()->addWidget(scopeNote_);
    page_->content()->addStretch(1);

    // Return in the field and the Add button run the same check. textChanged keeps Add enabled
    // only while the field holds non-blank text.
    connect(field_, &QLineEdit::returnPressed, this, &ProjectsPage::addTypedPath);
    connect(field_, &QLineEdit::textChanged, this, &ProjectsPage::updateControls);
    connect(addButton_, &QPushButton::clicked, this, &ProjectsPage::addTypedPath);
    connect(chooseButton_, &QPushButton::clicked, this, &ProjectsPage::chooseFolder);
    // Rows come only from the state. rebuild runs on each projectsChanged and once below, so the
    // page never shows a path the state did not accept.
    connect(&state_, &PagesUiState::projectsChanged, this, &ProjectsPage::rebuild);
    setError(QString());
    rebuild();
}

QString ProjectsPage::text(std::string_view key) const { return state_.localized(key); }

// The message is kept for projectError(), and the label is shown only while the message is
// non-empty.
void ProjectsPage::setError(QString error) {
    error_ = std::move(error);
    errorLabel_->setText(error_);
    errorLabel_->setVisible(!error_.isEmpty());
}

void ProjectsPage::addTypedPath() {
    // Typed text is expanded with the current user's home from Qt. Any refused text leaves the
    // field unchanged and shows one fixed message.
    const auto folder = projectFolderFromTyped(field_->text(), QDir::homePath().toStdString());
    if (!folder) return setError(text("Choose an existing folder using its full path."));
    add(*folder, true);
}

void ProjectsPage::chooseFolder() {
    // The QPointer becomes null if the page is destroyed before the dialog answers, and the
    // callback checks it.
    QPointer<ProjectsPage> self(this);
    chooser_(this, [self](std::optional<QString> chosen) {
        // The section may have changed while the dialog was open; then there is nothing to update.
        if (!self || !chosen) return;
        // A chosen path is standardised without a home, so no "~" is expanded, and the field keeps
        // whatever was typed in it.
        self->add(standardizedPath(chosen->toStdString(), {}), false);
    });
}

void ProjectsPage::add(const std::string& path, bool clearField) {
    // When the state gives no reason, the empty fallback passed to setError hides the error label.
    if (!state_.addProject(path)) {
        // Not saved: the typed text stays so that nothing is lost, and the reason is shown.
        setError(QString::fromStdString(state_.settingsError().value_or(std::string())));
        return;
    }
    // Only typed adds clear the field. clear() emits textChanged, which disables Add again.
    if (clearField) field_->clear();
    setError(QString());
}

void ProjectsPage::updateControls() { addButton_->setEnabled(!field_->text().trimmed().isEmpty()); }

void ProjectsPage::rebuild() {
    updateControls();

    // The list is read once per rebuild; an empty list shows the empty state in place of the list
    // widget.
    const auto projects = state_.allowlist();
    emptyState_->setVisible(projects.empty());
    list_->setVisible(!projects.empty());
    // Rows are rebuilt from the published list; a row whose button is being clicked goes later.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hiding at once keeps old rows from showing next to the new ones. deleteLater lets a
            // Remove button that is still sending clicked finish before its row is freed.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const std::string& project : projects) {
        const QString path = QString::fromStdString(project);
        auto* row = new QWidget(list_);
        // Each row is named "project." followed by its full path, so rows can be told apart by
        // their object names.
        row->setObjectName(QStringLiteral("project.") + path);
        auto* rowLayout = page_parts::column(row, 0);
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 16, 0, 16);
        line->setSpacing(14);
        auto* icon = new SymbolLabel(row);
        // The folder icon is as tall as one line of the title2 font, with the window text colour
        // of the palette at build time.
        const int iconSize = QFontMetrics(page_parts::title2(font())).height();
        icon->setSymbol(QStringLiteral("folder"), iconSize, palette().color(QPalette::WindowText));
        line->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        // The folder's name on one line, ending in "…" when the row is too narrow (whole as its
        // tooltip); its path below whole, broken inside a folder name longer than the line.
        auto* name = new ClampedText(1, Qt::ElideRight, row);
        name->setText(QString::fromStdString(lastPathComponent(project)));
        name->setObjectName(QStringLiteral("project-name-text"));
        name->setFont(headlineFont(*this));
        auto* full = new SelectableText(path, row);
        full->setObjectName(QStringLiteral("project-path-text"));
        full->setFont(monospacedCaptionFont(*this));
        setTextTone(*full, TextTone::secondary);
        full->setKeyboardSelectable(true);
        texts->addWidget(name);
        texts->addWidget(full);
        line->addLayout(texts, 1);
        auto* remove = new QPushButton(text("Remove"), row);
        remove->setObjectName(QStringLiteral("remove-project"));
        remove->setAccessibleDescription(path);
        // The path is captured by value. The click only asks the state to remove it; the row
        // disappears when the next projectsChanged rebuilds the list.
        connect(remove, &QPushButton::clicked, this, [this, project] { state_.removeProject(project); });
        line->addWidget(remove, 0, Qt::AlignVCenter);
        rowLayout->addLayout(line);
        QFrame* divider = page_parts::divider(row);
        divider->setObjectName(QStringLiteral("project-divider"));
        rowLayout->addWidget(divider);
        listLayout_->addWidget(row);
    }
}

}  // namespace gavelink
