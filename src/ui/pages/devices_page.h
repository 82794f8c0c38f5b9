#pragma once

#include <QMessageBox>
#include <QPointer>
#include <optional>
#include <string>

#include "phone/pairing_store.h"
#include "ui/main/app_page.h"
#include "ui/pages/rename_device_sheet.h"

class QLabel;

class QVBoxLayout;

namespace gavelink {

class DevicesUiState;
class PairingCodeView;

class WarningLine;

// The "Devices" page: the pairing panel, then the paired phones with their push state, and the
// rename sheet and removal question for one of them. It keeps no pairing data of its own.
class DevicesPage : public AppPage {
    Q_OBJECT
public:
    // `reduceMotion` as the desktop asks; on in tests and pictures.
    explicit DevicesPage(DevicesUiState& state, bool reduceMotion = true, QWidget* parent = nullptr);

    PairingCodeView* pairingPanel() const { return panel_; }
    // The open removal question and rename sheet, if any.
    QMessageBox* removeDialog() const { return removeDialog_; }
    RenameDeviceSheet* renameSheet() const { return renameSheet_; }

    // What the row buttons do.
    void askToRemove(const PairedDevice& device);
    void rename(const PairedDevice& device);

private:
    void rebuild();
    void retranslate();

    DevicesUiState& state_;
    PairingCodeView* panel_;
    QLabel* addTitle_;
    QLabel* pairedTitle_;
    QLabel* empty_;
    QWidget* list_;
    QVBoxLayout* rows_;
    WarningLine* error_;
    WarningLine* outdated_;
    QLabel* notice_;
    QPointer<QMessageBox> removeDialog_;
    QPointer<RenameDeviceSheet> renameSheet_;
};

}  // namespace gavelink
