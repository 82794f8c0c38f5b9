#include "ui/pages/rename_device_sheet.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/pages/devices_ui_state.h"
#include "ui/main/symbols.h"
#include "ui/main/widget_parts.h"

namespace gavelink {

RenameDeviceSheet::RenameDeviceSheet(DevicesUiState& state, PairedDevice device, QWidget* parent)
    : QDialog(parent), state_(state), device_(std::move(device)), draft_(device_.name) {
    setObjectName(QStringLiteral("rename-device-sheet"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    const AppLocalization loc = state_.localization();
    setWindowTitle(loc.text("Rename iPhone"));

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    // A large font on a small screen: the words scroll and the buttons stay in view.
    auto* content = new QWidget;
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(stack->spacing());
    // Wrapped, so that a large font keeps it within the sheet's width.
    auto* title = new WrappingLabel(loc.text("Rename iPhone"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    body->addWidget(title);

    field_ = new QLineEdit(QString::fromStdString(device_.name));
    field_->setObjectName(QStringLiteral("rename-device-name"));
    field_->setPlaceholderText(loc.text("Device name"));
    setReadablePlaceholder(*field_);
    field_->setAccessibleName(field_->placeholderText());
    body->addWidget(field_);

    auto warning = [this](const QString& text) {
        auto* label = new WrappingLabel(text);
        setTextTone(*label, TextTone::attention);
        return label;
    };
    rule_ = warning(loc.text("Enter a name with 1–80 characters and no control characters."));
    rule_->setObjectName(QStringLiteral("rename-device-rule"));
    body->addWidget(rule_);
    error_ = warning(QString());
    error_->setObjectName(QStringLiteral("rename-device-error"));
    body->addWidget(error_);

    auto* scrolling = new ScrollingBody(content);
    scrolling->setAccessibleName(loc.text("Rename iPhone"));
    stack->addWidget(scrolling);

    auto* buttons = new QHBoxLayout;
    spinner_ = new QProgressBar;
    spinner_->setRange(0, 0);  // busy
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 8);
    // The desktop's button box orders "Cancel" and "Save" as its own dialogs do.
    auto* box = new QDialogButtonBox;
    cancel_ = box->addButton(loc.text("Cancel"), QDialogButtonBox::RejectRole);
    cancel_->setAutoDefault(false);
    save_ = box->addButton(loc.text("Save"), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("save-device-name"));
    save_->setDefault(true);
    buttons->addWidget(spinner_);
    buttons->addWidget(box, 1);
    stack->addLayout(buttons);

    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        draft_.edit(text.toStdString());
        sync();
    });
    // Return in the field reaches the default button too; the draft lets only the first through.
    connect(field_, &QLineEdit::returnPressed, this, &RenameDeviceSheet::save);
    connect(save_, &QPushButton::clicked, this, &RenameDeviceSheet::save);
    connect(cancel_, &QPushButton::clicked, this, &RenameDeviceSheet::reject);
    sync();
    // The rule and the reason come and go while the sheet is open; it is as tall as they need.
    followContentHeight(*this, ContentHeight::fitted);
    field_->setFocus();
    field_->selectAll();
}

void RenameDeviceSheet::save() {
    const auto name = draft_.beginSave();
    if (!name) return;
    sync();
    QPointer<RenameDeviceSheet> self(this);
    state_.renameDevice(device_.id, *name, [self](std::optional<QString> message) {
        if (self) self->finished(std::move(message));
    });
}

void RenameDeviceSheet::finished(std::optional<QString> message) {
    if (draft_.finish(std::move(message))) {
        sync();
        accept();
        return;
    }
    sync();
}

void RenameDeviceSheet::reject() {
    // While a rename is on its way the sheet stays, so its answer has somewhere to land.
    if (draft_.saving()) return;
    QDialog::reject();
}

void RenameDeviceSheet::closeEvent(QCloseEvent* event) {
    if (draft_.saving()) return event->ignore();
    QDialog::closeEvent(event);
}

void RenameDeviceSheet::sync() {
    const bool saving = draft_.saving();
    field_->setEnabled(!saving);
    cancel_->setEnabled(!saving);
    spinner_->setVisible(saving);
    save_->setEnabled(draft_.canSave());
    rule_->setVisible(draft_.showsRule());
    error_->setVisible(draft_.error().has_value());
    error_->setText(draft_.error().value_or(QString()));
}

}  // namespace gavelink
