#pragma once

#include <QImage>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "platform/date.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace gavelink {

class DevicesUiState;

// The square that shows the pairing QR code, or a dashed placeholder while there is none. The
// image is made once per payload and enlarged without smoothing, so modules stay sharp.
class PairingQrArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 240;
    explicit PairingQrArea(QWidget* parent = nullptr);

    void setPayload(const std::optional<std::string>& payload);
    void setPlaceholderText(const QString& text);
    // The QR as drawn (null while the placeholder shows).
    const QImage& image() const { return image_; }
    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::string> payload_;
    QImage image_;
    QString placeholder_;
};

// A warning line: the triangle symbol and a wrapping orange text.
class WarningLine : public QWidget {
    Q_OBJECT
public:
    explicit WarningLine(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();
    bool recolouring_ = false;
    QLabel* icon_;
    QLabel* text_;
};

// The "Add iPhone" panel: the QR code and the six digits of the current pairing code with its
// countdown, the address the QR carries, the code button and the manual connection details.
class PairingCodeView : public QWidget {
    Q_OBJECT
public:
    explicit PairingCodeView(DevicesUiState& state, QWidget* parent = nullptr);

    // Reads the state again and redraws; also what each countdown tick does.
    void refresh();
    void retranslate();

    std::optional<Date> lastExpiry() const { return lastExpiry_; }
    bool showsManual() const { return showManual_; }

private:
    QLabel* rowLabel();
    QHBoxLayout* indented(QWidget* widget);
    void alignRows();
    void buildAddresses();
    void toggleManual();

    DevicesUiState& state_;
    std::optional<Date> lastExpiry_;
    bool showManual_ = false;
    QTimer ticker_;
    std::vector<QLabel*> rowLabels_;
    std::vector<QHBoxLayout*> indents_;

    QLabel* instruction_;
    PairingQrArea* qr_;
    QLabel* addressLabel_;
    QComboBox* picker_;
    QStringList shownEntries_;
    WarningLine* addressWarning_;
    QLabel* codeLabel_;
    QLabel* code_;
    QWidget* countdownBox_;
    QProgressBar* countdownBar_;
    QLabel* countdownLine_;
    WarningLine* expiredLine_;
    QLabel* usedLine_;
    QPushButton* codeButton_;
    WarningLine* waitingLine_;
    QToolButton* manualButton_;
    QWidget* manualBlock_;
    QLabel* manualAddressLabel_;
    QLabel* manualAddress_;
    QLabel* manualPortLabel_;
    QLabel* manualPort_;
    QLabel* caution_;
};

}  // namespace gavelink
