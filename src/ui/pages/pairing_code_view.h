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
class QVariantAnimation;

namespace gavelink {

class DevicesUiState;

// The square that shows the pairing QR code, or a dashed placeholder while there is none. The
// image is made once per payload and enlarged without smoothing, so modules stay sharp. Unless
// motion is reduced, the image comes and goes by scaling from 0.96 about the centre while fading.
class PairingQrArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 240;
    explicit PairingQrArea(QWidget* parent = nullptr);

    void setPayload(const std::optional<std::string>& payload);
    void setPlaceholderText(const QString& text);
    void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }
    // The current QR (null while there is none, even while the last one is still fading out).
    const QImage& image() const { return image_; }
    // How far the image has come in: 0 shows the placeholder alone, 1 the image alone.
    double appearance() const { return appearance_; }
    double imageScale() const { return 0.96 + 0.04 * appearance_; }
    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawImage(QPainter& painter, const QRectF& square);
    void drawPlaceholder(QPainter& painter, const QRectF& square);

    std::optional<std::string> payload_;
    QImage image_;
    QImage drawn_;  // the current image, or the last one while it fades out
    QString placeholder_;
    bool reduceMotion_ = true;
    double appearance_ = 0;
    QVariantAnimation* transition_;
};

// Fades a widget in (showing it first) or out (hiding it at the end) through an opacity effect
// that exists only while the fade runs, so the widget draws directly the rest of the time.
class FadeMotion : public QObject {
    Q_OBJECT
public:
    FadeMotion(QWidget* target, const QString& name);
    void run(double from, double to);
    QVariantAnimation* animation() const { return animation_; }

private:
    QWidget* target_;
    QVariantAnimation* animation_;
};

// A warning line: the triangle symbol and a wrapping orange text.
class WarningLine : public QWidget {
    Q_OBJECT
public:
    explicit WarningLine(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

private:
    QLabel* text_;
};

// The "Add iPhone" panel: the QR code and the six digits of the current pairing code with its
// countdown, the address the QR carries, the code button and the manual connection details.
class PairingCodeView : public QWidget {
    Q_OBJECT
public:
    // With `reduceMotion` (as the desktop asks, and always in tests and pictures) every change shows
    // at once; otherwise the code, the QR and the manual block move as they change.
    explicit PairingCodeView(DevicesUiState& state, bool reduceMotion = true, QWidget* parent = nullptr);

    // Reads the state again and redraws; also what each countdown tick does.
    void refresh();
    void retranslate();

    std::optional<Date> lastExpiry() const { return lastExpiry_; }
    bool showsManual() const { return showManual_; }
    // The manual button's chevron: 0 degrees points right (closed), 90 down (open).
    double chevronAngle() const { return chevronAngle_; }

private:
    QLabel* rowLabel();
    QHBoxLayout* indented(QWidget* widget);
    void alignRows();
    void buildAddresses();
    void toggleManual();
    void drawChevron();

    DevicesUiState& state_;
    std::optional<Date> lastExpiry_;
    bool showManual_ = false;
    bool reduceMotion_ = true;
    std::optional<std::string> shownCode_;
    double chevronAngle_ = 0;
    QTimer ticker_;
    std::vector<QLabel*> rowLabels_;
    std::vector<QHBoxLayout*> indents_;

    QLabel* instruction_;
    PairingQrArea* qr_;
    QLabel* addressLabel_;
    QComboBox* picker_;
    QStringList shownEntries_;
    WarningLine* addressWarning_;
    QWidget* codeArea_;
    FadeMotion* codeMotion_;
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
    FadeMotion* manualFade_;
    QVariantAnimation* chevronTurn_;
    QLabel* manualAddressLabel_;
    QLabel* manualAddress_;
    QLabel* manualPortLabel_;
    QLabel* manualPort_;
    QLabel* caution_;
};

}  // namespace gavelink
