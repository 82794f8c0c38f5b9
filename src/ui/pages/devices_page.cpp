/*
 * Builds the Devices page from a DevicesUiState: a titled pairing panel, then a titled list of
 * paired phones with an empty text, an error line, an outdated-attempt warning and a push notice.
 * The constructor makes the fixed widgets once; rebuild throws away and recreates the per-device
 * rows whenever the state reports a pairing change, and retranslate sets the fixed texts on a
 * language change and then rebuilds. Each row's buttons lead to rename and askToRemove, and each
 * of those opens at most one window-modal dialog at a time, tracked by a QPointer that clears when
 * the dialog deletes itself on close.
 */
#include "ui/pages/devices_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/pages/devices_ui_state.h"
#include "ui/main/symbols.h"
#include "ui/main/widget_parts.h"
#include "ui/pages/devices_presenters.h"
#include "ui/pages/pairing_code_view.h"
#include "ui/pages/rename_device_sheet.h"

namespace gavelink {

namespace {

// The title stays empty until retranslate gives it its text.
QLabel* sectionTitle(QWidget& owner) {
    auto* title = new QLabel;
    title->setFont(headlineFont(owner));
    return title;
}

// Puts a title over its content with no margins and 12 px between them; the new widget's layout
// takes over both.
QWidget* titled(QLabel* title, QWidget* content) {
    auto* section = new QWidget;
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(title);
    stack->addWidget(content);
    return section;
}

}  // namespace

DevicesPage::DevicesPage(DevicesUiState& state, bool reduceMotion, QWidget* parent)
    : AppPage(QString(), false, parent), state_(state) {
    setObjectName(QStringLiteral("devices-page"));
    panel_ = new PairingCodeView(state_, reduceMotion);
    addTitle_ = sectionTitle(*this);
    content()->addWidget(titled(addTitle_, panel_));

    auto* paired = new QWidget;
    auto* stack = new QVBoxLayout(paired);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    // rebuild shows exactly one of this text and the list, depending on whether any phone is
    // paired.
    empty_ = new QLabel;
    empty_->setObjectName(QStringLiteral("devices-empty"));
    setTextTone(*empty_, TextTone::secondary);
    stack->addWidget(empty_);
    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    stack->addWidget(list_);
    error_ = new WarningLine;
    error_->setObjectName(QStringLiteral("devices-error"));
    stack->addWidget(error_);
    outdated_ = new WarningLine;
    outdated_->setObjectName(QStringLiteral("devices-outdated-attempt"));
    stack->addWidget(outdated_);
    notice_ = new WrappingLabel;
    notice_->setObjectName(QStringLiteral("devices-push-notice"));
    notice_->setFont(captionFont(*this));
    setTextTone(*notice_, TextTone::secondary);
    stack->addWidget(notice_);
    pairedTitle_ = sectionTitle(*this);
    content()->addWidget(titled(pairedTitle_, paired));

    connect(&state_, &DevicesUiState::pairingChanged, this, &DevicesPage::rebuild);
    connect(&state_, &DevicesUiState::languageChanged, this, &DevicesPage::retranslate);
    // Running retranslate here fills every text and the first set of rows, so the page shows the
    // current state without waiting for a signal.
    retranslate();
}

void DevicesPage::retranslate() {
    const AppLocalization loc = state_.localization();
    setTitle(loc.text("Devices"));
    addTitle_->setText(loc.text("Add iPhone"));
    pairedTitle_->setText(loc.text("Paired iPhones"));
    empty_->setText(loc.text("No iPhones paired yet."));
    outdated_->setText(
        loc.text("An iPhone with an older Gavelink could not pair. Update Gavelink on that iPhone, then pair again."));
    // The row texts (state words, button labels, accessible descriptions) are translated only
    // while rows are built, so a language change must rebuild them too.
    rebuild();
}

void DevicesPage::rebuild() {
    const AppLocalization loc = state_.localization();
    // Pairings, registrations and outdated ids are read once, so every row in one pass reflects
    // the same state.
    const auto pairings = state_.pairings();
    const auto registered = state_.registeredPushPairingIDs();
    const auto outdated = state_.outdatedPairingIDs();

    // Taking item 0 until none is left empties the layout; deleting each widget also destroys the
    // old buttons and the connections made to them.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (size_t i = 0; i < pairings.size(); ++i) {
        const PairedDevice& device = pairings[i];
        const QString id = QString::fromStdString(device.id);
        // Dividers go only between rows: three phones get two dividers.
        if (i > 0) {
            auto* divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setObjectName(QStringLiteral("device-divider"));
            setTextColour(*divider, tintColour(*this, 0.15));
            rows_->addWidget(divider);
        }
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("device.") + id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 10, 0, 10);
        line->setSpacing(14);
        auto* icon = new SymbolLabel;
        icon->setSymbol(QStringLiteral("iphone"), 24, palette().color(QPalette::WindowText));
        line->addWidget(icon);
        auto* names = new QVBoxLayout;
        names->setSpacing(5);
        // A name too long for the row ends in "…" and shows whole as its tooltip.
        auto* name = new ClampedText(1, Qt::ElideRight);
        name->setText(QString::fromStdString(device.name));
        name->setObjectName(QStringLiteral("device-name.") + id);
        name->setFont(headlineFont(*this));
        auto* shortId = new QLabel(QString::fromStdString(devices::shortIdentifier(device.id)));
        shortId->setObjectName(QStringLiteral("device-id.") + id);
        shortId->setTextFormat(Qt::PlainText);
        shortId->setFont(monospacedCaptionFont(*this));
        setTextTone(*shortId, TextTone::secondary);
        names->addWidget(name);
        names->addWidget(shortId);
        line->addLayout(names, 1);
        // stateWord picks the text key, whether it is a warning and the label's object name; an
        // outdated phone takes precedence over its push state.
        const devices::StateWord word = devices::stateWord(device.id, registered, outdated);
        auto* stateLabel = new QLabel(loc.text(word.key));
        stateLabel->setObjectName(QString::fromStdString(word.objectName));
        stateLabel->setTextFormat(Qt::PlainText);
        // A fixed horizontal size keeps the state word whole, leaving the name column (stretch 1)
        // to absorb width changes.
        stateLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        setTextTone(*stateLabel, word.warning ? TextTone::attention : TextTone::secondary);
        stateLabel->setProperty("warning", word.warning);
        line->addWidget(stateLabel);
        auto* renameButton = new QPushButton(loc.text("Rename"));
        renameButton->setObjectName(QStringLiteral("rename-pairing.") + id);
        renameButton->setAutoDefault(false);
        auto* removeButton = new QPushButton(loc.text("Remove Pairing"));
        removeButton->setObjectName(QStringLiteral("remove-pairing.") + id);
        removeButton->setAutoDefault(false);
        setDestructive(*removeButton);
        // Every row offers the same buttons; each one says which device it acts on.
        const QString which = loc.text("%1 · %2", {name->text(), shortId->text()});
        for (QPushButton* action : {renameButton, removeButton}) action->setAccessibleDescription(which);
        line->addWidget(renameButton);
        line->addWidget(removeButton);
        // The device is captured by value, so a click acts on the pairing as it was when this row
        // was built.
        connect(renameButton, &QPushButton::clicked, this, [this, device] { rename(device); });
        connect(removeButton, &QPushButton::clicked, this, [this, device] { askToRemove(device); });
        rows_->addWidget(row);
    }
    empty_->setVisible(pairings.empty());
    list_->setVisible(!pairings.empty());

    const auto error = state_.pairingError();
    error_->setVisible(error.has_value());
    // The error is a text key translated here; with no error the line is cleared as well as
    // hidden.
    error_->setText(error ? loc.text(*error) : QString());
    // Only visibility changes here; retranslate sets this warning's text.
    outdated_->setVisible(state_.outdatedPairingAttempt());
    const auto notice = devices::pushNotice(pairings, registered);
    notice_->setVisible(notice.has_value());
    // The notice keeps its previous text while hidden; it is replaced whenever it shows again.
    if (notice) notice_->setText(loc.text(*notice));
}

void DevicesPage::askToRemove(const PairedDevice& device) {
    // A second press while the question is open does nothing; the QPointer turns null once the box
    // is deleted on close.
    if (removeDialog_) return;
    const AppLocalization loc = state_.localization();
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("remove-pairing-dialog"));
    // Window-modal and opened with open(), the box does not block; WA_DeleteOnClose deletes it
    // after it finishes, which clears removeDialog_.
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(loc.text("Remove this iPhone?"));
    box->setText(loc.text("Remove this iPhone?"));
    box->setInformativeText(loc.text("This iPhone will lose access to this computer. Pair it again to reconnect."));
    box->addButton(loc.text("Cancel"), QMessageBox::RejectRole);
    QPushButton* remove = box->addButton(loc.text("Remove Pairing"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirm-remove-pairing"));
    // The id is taken now: the list may change under the open question, and the answer is about
    // the phone the person was asked about. Only the button sends; any other way out sends nothing.
    const std::string id = device.id;
    QPointer<DevicesPage> page(this);
    connect(box, &QMessageBox::finished, this, [page, box, remove, id] {
        // The handler touches the page only while it still exists.
        if (!page) return;
        if (box->clickedButton() == remove) page->state_.removePairing(id);
    });
    // Recorded before opening, so a press arriving while the box opens already returns early.
    removeDialog_ = box;
    box->open();
}

void DevicesPage::rename(const PairedDevice& device) {
    // Same single-instance rule as the removal question: the sheet deletes itself on close, and
    // then a new one may open.
    if (renameSheet_) return;
    auto* sheet = new RenameDeviceSheet(state_, device, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    renameSheet_ = sheet;
    sheet->open();
}

}  // namespace gavelink
