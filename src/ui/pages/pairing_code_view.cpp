/*
 * Builds the pairing panel (instructions, QR area, address picker, code with countdown, code
 * button and a collapsible manual-connection block) and keeps it in step with DevicesUiState.
 * Control returns to refresh on every pairingChanged signal and on each tick of a one-second timer
 * that runs only while a code exists. refresh rereads the code, addresses and port and updates
 * every widget. retranslate sets the fixed texts, realigns the label column and then refreshes.
 * Changes move through 300 ms eased animations (QR cross-fade, code fade, manual fade, chevron
 * turn), and the reduce-motion flag makes each of them instant. rowLabel and indented register
 * widgets so alignRows can widen the label column later.
 */
#include "ui/pages/pairing_code_view.h"

#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/pages/devices_ui_state.h"
#include "ui/main/app_page.h"
#include "ui/main/symbols.h"
#include "ui/main/widget_parts.h"
#include "ui/pages/devices_presenters.h"

namespace gavelink {

namespace {

constexpr int kLabelWidth = 96;
constexpr int kLabelSpacing = 12;
// Lines under a labelled row start at the value column: 96 + 12 = 108 px from the left.
constexpr int kIndent = kLabelWidth + kLabelSpacing;
constexpr int kMaxControlWidth = 280;
// This is the white margin between the QR area's edge and the code image.
constexpr int kQrPadding = 14;
// The desktop's usual easing for a change of content: short enough not to hold the eye up.
constexpr int kMotionMs = 300;

QVariantAnimation* motion(QObject* parent, const QString& name) {
    // The animation is parented to `parent`, so it is deleted along with it.
    auto* animation = new QVariantAnimation(parent);
    animation->setObjectName(name);
    animation->setDuration(kMotionMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    return animation;
}

// Runs `animation` from where it stands (or `from` when it is idle) to `to`.
void runTo(QVariantAnimation* animation, double from, double to) {
    // If a run is already heading for `to`, it is left alone. Otherwise the new run starts from
    // the current value, so a reversal does not jump. For example, a fade from 0 to 1 that is
    // asked for 0 at 0.4 runs from 0.4 to 0.
    if (animation->state() == QAbstractAnimation::Running) {
        if (animation->endValue().toDouble() == to) return;
        from = animation->currentValue().toDouble();
        animation->stop();
    }
    // An idle animation already standing at the target has nothing to do.
    if (from == to) return;
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
}

// The placeholder's QR glyph: three finder squares and a few modules, in light strokes. The
// desktop icon themes have no QR symbol.
void drawQrSymbol(QPainter& painter, const QRectF& box, const QColor& colour) {
    // The glyph is laid out on a 10-unit grid: a 40 px box gives 4 px units. The finder squares
    // take 4 units each at the top-left, top-right and bottom-left corners, which leaves the 6–10
    // corner for loose modules.
    const double unit = box.width() / 10;
    painter.save();
    painter.setPen(QPen(colour, 1.5));
    painter.setBrush(Qt::NoBrush);
    for (QPointF corner : {box.topLeft(), box.topLeft() + QPointF(6 * unit, 0), box.topLeft() + QPointF(0, 6 * unit)}) {
        // The outline is inset by half the 1.5 pen width, so the stroke stays inside the 4-unit
        // square. A 1-unit dot fills its centre at 1.5 units in.
        painter.drawRoundedRect(QRectF(corner, QSizeF(4 * unit, 4 * unit)).adjusted(0.75, 0.75, -0.75, -0.75), 2, 2);
        painter.fillRect(QRectF(corner + QPointF(1.5 * unit, 1.5 * unit), QSizeF(unit, unit)), colour);
    }
    // These module positions are given in units and scaled by `unit`.
    for (QPointF module : {QPointF(6, 6), QPointF(8, 6), QPointF(7, 7), QPointF(6, 8), QPointF(8.5, 8.5)})
        painter.fillRect(QRectF(box.topLeft() + module * unit, QSizeF(unit, unit)), colour);
    painter.restore();
}

}  // namespace

QLabel* PairingCodeView::rowLabel() {
    auto* label = new QLabel;
    label->setFixedWidth(kLabelWidth);
    setTextTone(*label, TextTone::secondary);
    // The label is recorded so alignRows can widen it. It gets its parent only when a caller adds
    // it to a layout.
    rowLabels_.push_back(label);
    return label;
}

QHBoxLayout* PairingCodeView::indented(QWidget* widget) {
    auto* row = new QHBoxLayout;
    // The 108 px margin aligns the content with the value column. The row is recorded so alignRows
    // can move it when labels widen.
    row->setContentsMargins(kIndent, 0, 0, 0);
    // When `widget` is null, the caller fills the row itself.
    if (widget) row->addWidget(widget, 1);
    indents_.push_back(row);
    return row;
}

void PairingCodeView::alignRows() {
    // The labels keep their column unless a translation needs more room; then the column widens
    // and every indented line follows, so no label is cut.
    int width = kLabelWidth;
    // The widest label text plus 2 px wins, with 96 as the floor. A translation measuring 120 px
    // gives 122-wide labels and a 134 px indent.
    for (QLabel* label : rowLabels_) width = std::max(width, label->fontMetrics().horizontalAdvance(label->text()) + 2);
    for (QLabel* label : rowLabels_) label->setFixedWidth(width);
    for (QHBoxLayout* row : indents_) row->setContentsMargins(width + kLabelSpacing, 0, 0, 0);
}

// ---- QR area ----------------------------------------------------------------------------------

PairingQrArea::PairingQrArea(QWidget* parent) : QWidget(parent) {
    // The area is a fixed square of kSide, which the padding and centring sums below rely on.
    setFixedSize(kSide, kSide);
    setObjectName(QStringLiteral("pairing-qr"));
    transition_ = motion(this, QStringLiteral("pairing-qr-transition"));
    connect(transition_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // `appearance_` runs from 0 (placeholder) to 1 (QR). paintEvent cross-fades the two by it.
        appearance_ = value.toDouble();
        update();
    });
    connect(transition_, &QVariantAnimation::finished, this, [this] {
        // Once a fade-out ends, the last QR kept for painting it is dropped.
        if (image_.isNull()) drawn_ = QImage();
    });
}

void PairingQrArea::setPayload(const std::optional<std::string>& payload) {
    // An unchanged payload returns at once, so the one-second refreshes do not restart the
    // transition.
    if (payload == payload_) return;
    payload_ = payload;
    image_ = payload_ ? devices::pairingQrImage(*payload_) : QImage();
    // Only a QR that comes or goes moves; one code's QR replacing another's just changes.
    const double target = image_.isNull() ? 0 : 1;
    // A new QR replaces the painted one at once. When the QR goes, `drawn_` keeps the old one so
    // it can fade out.
    if (!image_.isNull()) drawn_ = image_;
    if (reduceMotion_) {
        // With reduced motion, any running transition is stopped and the area jumps straight to
        // its end state.
        transition_->stop();
        appearance_ = target;
        drawn_ = image_;
    } else {
        // When one QR replaces another, `appearance_` is already 1 and equals the target, so runTo
        // does nothing and only the image changes.
        runTo(transition_, appearance_, target);
    }
    update();
}

void PairingQrArea::setPlaceholderText(const QString& text) {
    placeholder_ = text;
    update();
}

void PairingQrArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Mid-transition both layers are painted at complementary opacities; at 0.5 each is half
    // visible.
    if (appearance_ < 1) {
        painter.setOpacity(1 - appearance_);
        drawPlaceholder(painter, square);
    }
    // The image layer is skipped when there is nothing left to draw.
    if (appearance_ > 0 && !drawn_.isNull()) {
        painter.setOpacity(appearance_);
        drawImage(painter, square);
    }
    painter.setOpacity(1);
    // The 8 % text-colour border is drawn last at full opacity, over both layers.
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.08f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(square, 12, 12);
}

void PairingQrArea::drawImage(QPainter& painter, const QRectF& square) {
    painter.save();
    const QPointF centre = square.center();
    painter.translate(centre);
    // The white card and the code are scaled about the square's centre by imageScale().
    painter.scale(imageScale(), imageScale());
    painter.translate(-centre);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // The white backing keeps the same light ground behind the modules under any palette.
    painter.drawRoundedRect(square, 12, 12);
    // Whole pixels per module, so every module is the same sharp square.
    const int room = kSide - 2 * kQrPadding;
    // The scale is the whole number of screen pixels per image pixel, at least 1. With a room of
    // 172 and a 29-pixel image, the scale is 5 and the side is 145.
    const int scale = std::max(1, room / drawn_.width());
    const int side = drawn_.width() * scale;
    // Smoothing is turned off so the enlarged pixels keep hard edges.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The code is centred: (kSide − side) / 2 on both axes.
    painter.drawImage(QRect((kSide - side) / 2, (kSide - side) / 2, side, side),
                      drawn_.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation));
    painter.restore();
}

void PairingQrArea::drawPlaceholder(QPainter& painter, const QRectF& square) {
    QPen dashed(tertiaryColour(*this), 1.5);
    dashed.setDashPattern({4.0, 4.0});  // 6 on, 6 off at a pen width of 1.5
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(square.adjusted(1, 1, -1, -1), 12, 12);
    QFont font = captionFont(*this);
    painter.setFont(font);
    // The text may use the width minus 20 px on each side and wraps within it.
    const QRect textRect(20, 0, kSide - 40, kSide);
    const QRect needed =
        painter.fontMetrics().boundingRect(textRect, Qt::AlignHCenter | Qt::TextWordWrap, placeholder_);
    // The block is the 40 px glyph, a 10 px gap and the wrapped text, centred vertically. With 32
    // px of text, the total is 82 and the top is (kSide − 82) / 2.
    const int total = 40 + 10 + needed.height();
    const int top = (kSide - total) / 2;
    drawQrSymbol(painter, QRectF((kSide - 40) / 2.0, top, 40, 40), tertiaryColour(*this));
    painter.setPen(secondaryColour(*this));
    // The text starts 50 px below the top, under the glyph and the gap.
    painter.drawText(QRect(20, top + 50, kSide - 40, needed.height()), Qt::AlignHCenter | Qt::TextWordWrap,
                     placeholder_);
}

// ---- fading -----------------------------------------------------------------------------------

FadeMotion::FadeMotion(QWidget* target, const QString& name)
    : QObject(target), target_(target), animation_(motion(this, name)) {
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Steps only reach an opacity effect still installed by run. If the effect has been
        // replaced or removed, the step does nothing.
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(target_->graphicsEffect()))
            effect->setOpacity(value.toDouble());
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        // The effect is removed when the fade ends, so the widget paints directly again. A fade
        // that ended at 0 also hides the widget.
        target_->setGraphicsEffect(nullptr);
        if (animation_->endValue().toDouble() == 0) target_->hide();
    });
}

void FadeMotion::run(double from, double to) {
    // An interrupted fade continues from its current opacity instead of jumping back to `from`.
    if (animation_->state() == QAbstractAnimation::Running) {
        from = animation_->currentValue().toDouble();
        animation_->stop();
    }
    // An existing opacity effect is reused. Otherwise a new one is installed, and the widget takes
    // ownership of it.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(target_->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(target_);
        target_->setGraphicsEffect(effect);
    }
    effect->setOpacity(from);
    // The widget is shown before the fade starts, so a fade-in from hidden is visible.
    target_->show();
    animation_->setStartValue(from);
    animation_->setEndValue(to);
    animation_->start();
}

// ---- warning line -----------------------------------------------------------------------------

WarningLine::WarningLine(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    text_ = new WrappingLabel;
    text_->setFont(calloutFont(*this));
    setTextTone(*text_, TextTone::attention);
    // The icon is sized to one text line and top-aligned, so it sits beside the first line when
    // the text wraps.
    auto* icon = symbolLabel("exclamationmark.triangle", text_->fontMetrics().height(), TextTone::attention);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text_, 1);
}

void WarningLine::setText(const QString& text) { text_->setText(text); }
QString WarningLine::text() const { return text_->text(); }

// ---- the panel --------------------------------------------------------------------------------

PairingCodeView::PairingCodeView(DevicesUiState& state, bool reduceMotion, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("pairing-panel"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);

    instruction_ = new WrappingLabel;
    setTextTone(*instruction_, TextTone::secondary);
    stack->addWidget(instruction_);

    auto* body = new QHBoxLayout;
    body->setSpacing(24);
    // The QR area is top-aligned so it stays level with the first group when the right column
    // grows.
    qr_ = new PairingQrArea;
    body->addWidget(qr_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(16);
    body->addLayout(column, 1);
    stack->addLayout(body);

    // The code and its button change together when a code comes, goes or is replaced, and move
    // as one.
    codeArea_ = new QWidget;
    codeArea_->setObjectName(QStringLiteral("pairing-code-area"));
    auto* codeColumn = new QVBoxLayout(codeArea_);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(16);
    // codeMotion_ fades the whole code area, so the code, its status lines and the button move
    // together.
    codeMotion_ = new FadeMotion(codeArea_, QStringLiteral("pairing-code-motion"));

    // A group of the right-hand column, with its labelled first row.
    auto group = [](QVBoxLayout* column) {
        auto* group = new QVBoxLayout;
        group->setSpacing(8);
        column->addLayout(group);
        return group;
    };
    // This creates the label through rowLabel but does not add it. The caller adds the label and
    // its value to the returned row.
    auto labelledRow = [this](QVBoxLayout* group, QLabel*& label) {
        auto* row = new QHBoxLayout;
        row->setSpacing(kLabelSpacing);
        label = rowLabel();
        group->addLayout(row);
        return row;
    };

    // Group 1: the address.
    QVBoxLayout* address = group(column);
    QHBoxLayout* addressRow = labelledRow(address, addressLabel_);
    picker_ = new QComboBox;
    picker_->setObjectName(QStringLiteral("pairing-address"));
    picker_->setMaximumWidth(kMaxControlWidth);
    picker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    addressRow->addWidget(addressLabel_);
    addressRow->addWidget(picker_, 1, Qt::AlignLeft);
    // The buddy lets the address label's mnemonic move focus to the picker.
    addressLabel_->setBuddy(picker_);
    addressWarning_ = new WarningLine;
    addressWarning_->setObjectName(QStringLiteral("pairing-address-warning"));
    address->addLayout(indented(addressWarning_));

    // Group 2: the code.
    column->addWidget(codeArea_);
    QVBoxLayout* code = group(codeColumn);
    QHBoxLayout* codeRow = labelledRow(code, codeLabel_);
    code_ = new QLabel;
    code_->setObjectName(QStringLiteral("pairing-code"));
    code_->setTextFormat(Qt::PlainText);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    codeRow->addWidget(codeLabel_, 0, Qt::AlignVCenter);
    codeRow->addWidget(code_, 1);
    countdownBox_ = new QWidget;
    auto* countdown = new QVBoxLayout(countdownBox_);
    countdown->setContentsMargins(0, 0, 0, 0);
    countdown->setSpacing(5);
    countdownBar_ = new QProgressBar;
    countdownBar_->setObjectName(QStringLiteral("pairing-countdown"));
    // The bar counts tenths of a second. A 300 s lifetime would give a 0–3000 range, matching the
    // `remaining * 10` set in refresh.
    countdownBar_->setRange(0, static_cast<int>(devices::kCodeLifetime * 10));
    countdownBar_->setTextVisible(false);
    countdownBar_->setMaximumWidth(kMaxControlWidth);
    countdownBar_->setFixedHeight(6);
    countdownLine_ = new QLabel;
    countdownLine_->setObjectName(QStringLiteral("pairing-countdown-line"));
    countdownLine_->setFont(calloutFont(*this));
    setTextTone(*countdownLine_, TextTone::secondary);
    countdown->addWidget(countdownBar_);
    countdown->addWidget(countdownLine_);
    code->addLayout(indented(countdownBox_));
    expiredLine_ = new WarningLine;
    expiredLine_->setObjectName(QStringLiteral("pairing-code-expired"));
    code->addLayout(indented(expiredLine_));
    usedLine_ = new WrappingLabel;
    usedLine_->setObjectName(QStringLiteral("pairing-code-used"));
    usedLine_->setFont(calloutFont(*this));
    setTextTone(*usedLine_, TextTone::secondary);
    code->addLayout(indented(usedLine_));

    // Group 3: the code button.
    QVBoxLayout* button = group(codeColumn);
    codeButton_ = new QPushButton;
    codeButton_->setObjectName(QStringLiteral("pairing-code-button"));
    // The button is neither default nor auto-default, so pressing Return elsewhere on the page
    // does not request a code.
    codeButton_->setDefault(false);
    codeButton_->setAutoDefault(false);
    // The row starts empty. The trailing stretch keeps the button at its own width in the value
    // column.
    QHBoxLayout* buttonRow = indented(nullptr);
    buttonRow->addWidget(codeButton_);
    buttonRow->addStretch(1);
    button->addLayout(buttonRow);
    waitingLine_ = new WarningLine;
    waitingLine_->setObjectName(QStringLiteral("pairing-waiting"));
    button->addLayout(indented(waitingLine_));

    // Group 4: manual connection.
    QVBoxLayout* manual = group(column);
    manualButton_ = new QToolButton;
    manualButton_->setObjectName(QStringLiteral("pairing-manual"));
    manualButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    manualButton_->setAutoRaise(true);
    setTextTone(*manualButton_, TextTone::secondary);
    manual->addWidget(manualButton_, 0, Qt::AlignLeft);
    manualBlock_ = new QWidget;
    manualBlock_->setObjectName(QStringLiteral("pairing-manual-block"));
    auto* grid = new QGridLayout(manualBlock_);
    grid->setContentsMargins(18, 0, 0, 0);
    grid->setHorizontalSpacing(kLabelSpacing);
    grid->setVerticalSpacing(8);
    manualAddressLabel_ = rowLabel();
    manualPortLabel_ = rowLabel();
    manualAddress_ = new QLabel;
    manualPort_ = new QLabel;
    for (QLabel* value : {manualAddress_, manualPort_}) {
        value->setFont(monospacedFont(*this));
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    manualAddress_->setObjectName(QStringLiteral("pairing-manual-address"));
    manualPort_->setObjectName(QStringLiteral("pairing-manual-port"));
    grid->addWidget(manualAddressLabel_, 0, 0, Qt::AlignBaseline);
    grid->addWidget(manualAddress_, 0, 1, Qt::AlignBaseline);
    grid->addWidget(manualPortLabel_, 1, 0, Qt::AlignBaseline);
    grid->addWidget(manualPort_, 1, 1, Qt::AlignBaseline);
    grid->setColumnStretch(1, 1);
    manual->addWidget(manualBlock_);
    // The manual block starts hidden, and toggleManual shows it by a fade.
    manualBlock_->hide();
    manualFade_ = new FadeMotion(manualBlock_, QStringLiteral("pairing-manual-fade"));
    chevronTurn_ = motion(this, QStringLiteral("pairing-manual-chevron"));
    connect(chevronTurn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& angle) {
        // Each animation step stores the angle and redraws the chevron icon.
        chevronAngle_ = angle.toDouble();
        drawChevron();
    });
    // The trailing stretch keeps the groups at the top when the panel is taller than they need.
    column->addStretch(1);

    caution_ = new WrappingLabel;
    caution_->setFont(captionFont(*this));
    setTextTone(*caution_, TextTone::secondary);
    stack->addWidget(caution_);

    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const auto addresses = state_.pairingAddresses();
        std::optional<LANAddress::Candidate> chosen;
        // Entry 0 is the "Select an address" prompt, so entries are shifted by one. Index 0, or an
        // index past the list, selects no address.
        if (index > 0 && index - 1 < static_cast<int>(addresses.size())) chosen = addresses[index - 1];
        state_.selectPairingAddress(chosen);
    });
    connect(codeButton_, &QPushButton::clicked, this, [this] { state_.requestPairingCode(); });
    connect(manualButton_, &QToolButton::clicked, this, &PairingCodeView::toggleManual);
    // The panel updates on each pairing change and, while a code exists, once a second from the
    // ticker.
    connect(&state_, &DevicesUiState::pairingChanged, this, &PairingCodeView::refresh);
    connect(&state_, &DevicesUiState::languageChanged, this, &PairingCodeView::retranslate);
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &PairingCodeView::refresh);

    // lastExpiry_ is seeded from the current code with no previous value, before the first refresh
    // reads it.
    lastExpiry_ = devices::nextLastExpiry(std::nullopt, state_.pairingCode());
    // This first retranslate and refresh run before the caller's motion preference is stored
    // below.
    retranslate();
    // The panel's first look stands still; motion is for what changes after.
    reduceMotion_ = reduceMotion;
    qr_->setReduceMotion(reduceMotion);
}

void PairingCodeView::retranslate() {
    const AppLocalization loc = state_.localization();
    instruction_->setText(loc.text(
        "Open Gavelink on your iPhone and scan this code. Keep both devices on the same trusted local network."));
    caution_->setText(loc.text(
        "One use, valid for five minutes. Local network traffic is not encrypted; pair only on a network you trust."));
    qr_->setPlaceholderText(loc.text("Generate a code to show the QR here"));
    qr_->setAccessibleName(loc.text("Pairing QR code"));
    addressLabel_->setText(loc.text("Computer address"));
    codeLabel_->setText(loc.text("Pairing code"));
    manualButton_->setText(loc.text("Manual connection"));
    manualAddressLabel_->setText(loc.text("Address"));
    manualPortLabel_->setText(loc.text("Port"));
    expiredLine_->setText(loc.text("Code expired. Generate a new code."));
    usedLine_->setText(loc.text("Code used or unavailable. Generate a new code."));
    waitingLine_->setText(loc.text("Waiting for the local service to start."));
    // Label texts may have changed width, so the column is realigned before refresh sets the
    // state-dependent texts.
    alignRows();
    refresh();
}

void PairingCodeView::buildAddresses() {
    const AppLocalization loc = state_.localization();
    const auto addresses = state_.pairingAddresses();
    const auto selected = state_.selectedPairingAddress();
    QStringList entries{loc.text("Select an address")};
    int current = 0;
    for (size_t i = 0; i < addresses.size(); ++i) {
        entries << QString::fromStdString(devices::addressEntry(addresses[i]));
        // The picker index is the address position plus one, to allow for the prompt entry.
        if (selected && addresses[i] == *selected) current = static_cast<int>(i) + 1;
    }
    // The blocker keeps refilling and setting the index from emitting the picker's signals.
    QSignalBlocker quiet(picker_);
    // Refilled only when the list itself changed: clearing it would close a list the user has open.
    if (entries != shownEntries_) {
        picker_->clear();
        picker_->addItems(entries);
        shownEntries_ = entries;
    }
    // The index is set only when it differs.
    if (picker_->currentIndex() != current) picker_->setCurrentIndex(current);
    // With no addresses, only the prompt remains and the picker is disabled.
    picker_->setEnabled(!addresses.empty());
    const auto warning = devices::addressWarning(addresses, selected);
    addressWarning_->setVisible(warning.has_value());
    if (warning) addressWarning_->setText(loc.text(*warning));
}

void PairingCodeView::refresh() {
    const AppLocalization loc = state_.localization();
    const Date now = state_.now();
    const auto code = state_.pairingCode();
    // lastExpiry_ is updated before codeLine reads it below.
    lastExpiry_ = devices::nextLastExpiry(lastExpiry_, code);
    buildAddresses();
    std::optional<std::string> value;
    if (code) value = code->value;
    // The code area fades in only when the code value comes, goes or changes, not on every tick.
    if (value != shownCode_) {
        shownCode_ = value;
        if (!reduceMotion_) codeMotion_->run(0, 1);
    }

    // setPayload returns early when the QR payload is unchanged.
    qr_->setPayload(state_.pairingQR());

    QFont digits = monospacedFont(*this);
    if (code) {
        // A present code is shown large in the monospaced font. Otherwise the placeholder uses the
        // widget's normal font in the secondary tone.
        digits.setPixelSize(34);
        digits.setWeight(QFont::Medium);
        code_->setText(QString::fromStdString(devices::groupedCode(code->value)));
        setTextTone(*code_, TextTone::primary);
    } else {
        digits = font();
        code_->setText(loc.text("Not generated"));
        setTextTone(*code_, TextTone::secondary);
    }
    code_->setFont(digits);

    // codeLine picks the status from code presence, lastExpiry_ and now. At most one of the three
    // lines is shown.
    const devices::CodeLine line = devices::codeLine(code.has_value(), lastExpiry_, now);
    countdownBox_->setVisible(line == devices::CodeLine::countdown);
    expiredLine_->setVisible(line == devices::CodeLine::expired);
    usedLine_->setVisible(line == devices::CodeLine::usedOrUnavailable);
    if (code) {
        const devices::Countdown c = devices::countdown(*code, now);
        // Remaining seconds become tenths, on the same scale as the bar's range.
        countdownBar_->setValue(static_cast<int>(c.remaining * 10));
        QPalette p = countdownBar_->palette();
        // In the warning phase the bar's fill switches to the attention colour. The `warning`
        // property records the same state on the widget.
        p.setColor(QPalette::Highlight, c.warning ? attentionColour(*this) : palette().color(QPalette::Highlight));
        countdownBar_->setPalette(p);
        countdownBar_->setProperty("warning", c.warning);
        countdownLine_->setText(loc.text(c.line));
        // The ticker starts only if idle, so a refresh does not reset its one-second phase.
        if (!ticker_.isActive()) ticker_.start();
    } else {
        ticker_.stop();
    }

    const QString buttonText = loc.text(code ? "Refresh Pairing Code" : "Generate Pairing Code");
    codeButton_->setText(buttonText);
    // A minimum of text plus 28 px keeps the label from being squeezed when it switches between
    // Generate and Refresh.
    codeButton_->setMinimumWidth(codeButton_->fontMetrics().horizontalAdvance(buttonText) + 28);
    const uint16_t port = state_.port();
    // A port of 0 means the local service has not started: the button is disabled and plain, and
    // the waiting line shows instead.
    codeButton_->setEnabled(port != 0);
    // The prominent button: filled with the accent while it can be pressed.
    setProminent(*codeButton_, port != 0);
    waitingLine_->setVisible(port == 0);

    const auto selected = state_.selectedPairingAddress();
    // An em dash stands in while no address is selected or no port is known.
    manualAddress_->setText(selected ? QString::fromStdString(selected->ip) : QStringLiteral("\u2014"));
    manualPort_->setText(port != 0 ? QString::number(port) : QStringLiteral("\u2014"));
    // The chevron is redrawn on every refresh so it picks up the current secondary colour.
    drawChevron();
}

void PairingCodeView::drawChevron() {
    // Turned in place on a canvas of the symbol's own size, so the button keeps its size mid-turn.
    manualButton_->setIcon(iconDrawnPerRatio([colour = secondaryColour(*this), angle = chevronAngle_](qreal ratio) {
        const QPixmap symbol = symbolPixmap(QStringLiteral("chevron.right"), 12, colour, ratio);
        // The canvas matches the symbol's size and ratio and starts transparent, so the turned
        // symbol keeps its footprint.
        QPixmap turned(symbol.size());
        turned.setDevicePixelRatio(symbol.devicePixelRatio());
        turned.fill(Qt::transparent);
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF size = symbol.deviceIndependentSize();
        // The symbol is rotated about its centre by translating to the middle, rotating, and
        // drawing offset by half its size.
        painter.translate(size.width() / 2, size.height() / 2);
        painter.rotate(angle);
        painter.drawPixmap(QPointF(-size.width() / 2, -size.height() / 2), symbol);
        painter.end();
        return QIcon(turned);
    }));
}

void PairingCodeView::toggleManual() {
    showManual_ = !showManual_;
    // 90° turns the right-pointing chevron downward while the block is open.
    const double angle = showManual_ ? 90 : 0;
    if (reduceMotion_) {
        // With reduced motion, the block and the chevron jump straight to their end state.
        manualBlock_->setVisible(showManual_);
        chevronAngle_ = angle;
        drawChevron();
    } else {
        // Opening fades from 0 to 1. Closing fades from 1 to 0, and FadeMotion hides the block
        // when that ends. An interrupted fade carries on from its current opacity.
        manualFade_->run(showManual_ ? 0 : 1, showManual_ ? 1 : 0);
        // The chevron turns from wherever it stands, so a quick double toggle reverses mid-turn.
        runTo(chevronTurn_, chevronAngle_, angle);
    }
}

}  // namespace gavelink
