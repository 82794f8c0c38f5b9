#pragma once

#include <QDialog>

#include "phone/pairing_store.h"
#include "ui/pages/devices_presenters.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace gavelink {

class DevicesUiState;

// The sheet in which a paired phone gets a new name. It checks the draft with the pairing store's
// own rule while the user types, sends one rename at a time and stays locked until the answer
// comes: closed on success, the reason under the field otherwise.
class RenameDeviceSheet : public QDialog {
    Q_OBJECT
public:
    RenameDeviceSheet(DevicesUiState& state, PairedDevice device, QWidget* parent = nullptr);

    const PairedDevice& device() const { return device_; }
    const devices::RenameDraft& draft() const { return draft_; }
    // The save steps of the button and of Return in the field.
    void save();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void finished(std::optional<QString> message);
    void sync();

    DevicesUiState& state_;
    PairedDevice device_;
    devices::RenameDraft draft_;
    QLineEdit* field_;
    QLabel* rule_;
    QLabel* error_;
    QPushButton* cancel_;
    QProgressBar* spinner_;
    QPushButton* save_;
};

}  // namespace gavelink
