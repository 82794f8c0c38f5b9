/*
 * Builds the board's card widgets and draws their faces and symbols. BoardCardFrame is the shared
 * base: it paints a cached rounded face in a tone set by setTone, and reports the height its
 * layout needs. WorkApprovalCard, WorkSessionCard and EmptyApprovalsCard build their layouts once
 * in the constructor, then refill them through setData or setState. Each refill compares the new
 * data with the data held, sets the texts the presenter functions produce, and calls
 * contentsChanged so that the next neededHeight measures the new content. The approval card's user
 * actions leave only through its Actions callbacks, each checked for emptiness first.
 */
#include "ui/board/work_status_cards.h"

#include <QEnterEvent>
#include <QEvent>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

#include "core/approvals/text_shortening.h"
#include "ui/board/work_status_presenters.h"
#include "ui/main/widget_parts.h"

namespace gavelink {

namespace {

using ProgressKind = WorkStatusBoard::Progress::Kind;

// fromStdString reads the bytes as UTF-8.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The kit's type sizes by their step from the body text: -2 caption, -1 callout, 0 body, +1 a
// title step up.
QFont steppedFont(const QWidget& w, int step, bool bold = false) {
    // Any step of -2 or below gets the caption font; a step of 1 or more starts from the widget's
    // own font.
    QFont f = step <= -2 ? captionFont(w) : step == -1 ? calloutFont(w) : w.font();
    // Any positive step scales by the same 1.15, so a 12 pt body becomes 13.8 pt; a font sized in
    // pixels reports no point size and keeps its size.
    if (step > 0 && f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * 1.15);
    // Bold is always set, so a false clears any boldness inherited from the source font.
    f.setBold(bold);
    return f;
}


// The top every agent card shares: agent name and a trailing mark, the two-line title and the
// one-line working folder.
struct CardTop {
    QLabel* agent;
    ClampedText* title;
    ClampedText* path;
};

CardTop buildCardTop(QWidget* card, QVBoxLayout* stack, QWidget* trailing) {
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    // The title may take two lines, cut at the end; the folder takes one line, cut in the middle
    // so that both its start and its last folder stay readable.
    CardTop top{boardLabel(card, -1), new ClampedText(2, Qt::ElideRight, card), new ClampedText(1, Qt::ElideMiddle, card)};
    setTextTone(*top.agent, TextTone::secondary);
    header->addWidget(top.agent);
    header->addStretch();
    header->addWidget(trailing);
    stack->addLayout(header);
    top.title->setFont(steppedFont(*card, 0, true));
    stack->addWidget(top.title);
    top.path->setFont(calloutFont(*card));
    top.path->setTone(TextTone::secondary);
    stack->addWidget(top.path);
    return top;
}

// A screen reader takes a widget's tooltip for its description, markup and all: it is given the
// text itself.
void setTextTip(QWidget& widget, const QString& text) {
    // The tooltip gets an escaped copy so that characters in a path are not read as markup; the
    // accessible description gets the raw text.
    widget.setToolTip(escapedTooltip(text));
    widget.setAccessibleDescription(text);
}

// Card buttons take focus only from the keyboard, so a click leaves no card focused (and
// holding the board).
template <typename Button>
Button* cardButton(const QString& label, QWidget* parent) {
    auto* b = new Button(parent);
    b->setText(label);
    // With Qt::TabFocus a mouse click never moves focus to the button.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// The detail button: the request's command in monospace on a faint rounded field; the whole field
// is the hit area.
class DetailButton final : public QPushButton {
public:
    explicit DetailButton(QWidget* parent) : QPushButton(parent) {
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QVBoxLayout(this);
        // The same padding is added twice in sizeHint, once for the top and once for the bottom.
        layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
        text_ = new ClampedText(2, Qt::ElideRight, this);
        // The label lets mouse events through, so a click anywhere on the field presses the button
        // under it.
        text_->setAttribute(Qt::WA_TransparentForMouseEvents);
        text_->setFont(monospacedCalloutFont(*parent));
        // Commands often have no spaces, so lines may break between any two characters rather than
        // overflow.
        text_->setWrapMode(QTextOption::WrapAnywhere);
        layout->addWidget(text_);
        // The stretch keeps the command at the top when the button is given extra height.
        layout->addStretch();
    }
    ClampedText* label() const { return text_; }
    // As tall as the command's two lines in the font they are drawn in, and the field around them.
    QSize sizeHint() const override {
        // The width is the push button's own; a two-line command in a given font yields its
        // two-line height plus 12.
        return {QPushButton::sizeHint().width(), text_->sizeHint().height() + 2 * kPadding};
    }
    // With the minimum equal to the hint, a layout can never squash the field below the command's
    // lines.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override {
        // The command's lines set the button's height: when they change, so does the button.
        if (event->type() == QEvent::LayoutRequest) updateGeometry();
        return QPushButton::event(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        // A pressed button doubles the tint's strength, from 4% to 9% of the text colour.
        fill.setAlphaF(isDown() ? 0.09 : 0.04);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        // The half-pixel inset keeps the antialiased edge inside the widget rather than clipped at
        // its border.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        // The focus mark appears only on keyboard focus, since the button takes no focus from
        // clicks.
        if (hasFocus()) drawFocusMark(p, QRectF(rect()), 5, palette());
    }

private:
    static constexpr int kPadding = 6;
    ClampedText* text_;
};

}  // namespace

// --- SymbolView ---

SymbolView::SymbolView(QWidget* parent) : QWidget(parent) {
    // Every symbol is drawn for a 16 by 16 box, and the unit below is derived from it.
    setFixedSize(16, 16);
    // A symbol sits beside text that already names the state, so it is given an empty accessible
    // name.
    setAccessibleName(QString());
}

void SymbolView::setSymbol(const std::string& name, Tint tint) {
    // Setting the same name and tint again schedules no repaint.
    if (name == name_ && tint == tint_) return;
    name_ = name;
    tint_ = tint;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1.5 inset on each side keeps the 1.5-wide stroke inside the widget: 16 pixels leave a
    // 13-pixel drawing square.
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // The tint is resolved at each paint, so a palette change is picked up on the next repaint
    // without calling setSymbol again.
    const QColor tint = std::holds_alternative<TextTone>(tint_) ? toneColour(std::get<TextTone>(tint_), palette())
                                                                : palette().color(std::get<QPalette::ColorRole>(tint_));
    QPen pen(tint, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    // 13 / 12 gives a unit of about 1.08 pixels, so the drawing coordinates below stay in
    // proportion at any size.
    const double u = r.width() / 12.0;  // drawing unit
    auto text = [&](const QString& glyph) {
        QFont f = font();
        f.setBold(true);
        // The glyph is 70% of the drawing height: 13 pixels give a 9-pixel letter.
        f.setPixelSize(int(r.height() * 0.7));
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, glyph);
    };
    // The triangle and the wave return early because they are drawn without the surrounding
    // circle.
    if (name_ == "exclamationmark.triangle") {
        QPainterPath tri;
        tri.moveTo(c.x(), r.top());
        tri.lineTo(r.right(), r.bottom());
        tri.lineTo(r.left(), r.bottom());
        tri.closeSubpath();
        p.drawPath(tri);
        p.drawLine(QPointF(c.x(), r.top() + 4.5 * u), QPointF(c.x(), r.top() + 8 * u));
        p.drawPoint(QPointF(c.x(), r.top() + 10 * u));
        return;
    }
    if (name_ == "waveform.path.ecg") {
        QPainterPath wave;
        wave.moveTo(r.left(), c.y());
        wave.lineTo(r.left() + 3 * u, c.y());
        wave.lineTo(r.left() + 4.5 * u, r.top() + 1 * u);
        wave.lineTo(r.left() + 7 * u, r.bottom() - 1 * u);
        wave.lineTo(r.left() + 8.5 * u, c.y());
        wave.lineTo(r.right(), c.y());
        p.drawPath(wave);
        return;
    }
    // Every other name gets the circle, so a name that matches no branch below shows as an empty
    // circle.
    p.drawEllipse(r);
    if (name_ == "checkmark.circle") {
        QPainterPath tick;
        tick.moveTo(r.left() + 3.3 * u, c.y());
        tick.lineTo(r.left() + 5.3 * u, c.y() + 2.2 * u);
        tick.lineTo(r.left() + 8.8 * u, c.y() - 2.4 * u);
        p.drawPath(tick);
    } else if (name_ == "info.circle") {
        text(QStringLiteral("i"));
    } else if (name_ == "questionmark.circle") {
        text(QStringLiteral("?"));
    } else if (name_ == "clock.arrow.2.circlepath") {
        // Two hands from the centre, one pointing up and one pointing right.
        p.drawLine(c, QPointF(c.x(), r.top() + 3 * u));
        p.drawLine(c, QPointF(c.x() + 2.5 * u, c.y()));
    }
}

QLabel* boardLabel(QWidget* parent, int sizeStep, bool bold) {
    auto* label = new QLabel(parent);
    // Plain text format means a title or path containing markup characters is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(steppedFont(*parent, sizeStep, bold));
    return label;
}

QLabel* boardWrappingLabel(QWidget* parent, int sizeStep) {
    // The empty text is filled in later by the card that owns the label.
    auto* label = new WrappingLabel({}, parent);
    label->setFont(steppedFont(*parent, sizeStep, false));
    return label;
}

// --- BoardCardFrame ---

BoardCardFrame::BoardCardFrame(QWidget* parent) : QFrame(parent) {
    // The frame starts at the fixed card size; neededHeight reports how much more height its
    // content asks for.
    setFixedSize(kCardWidth, kCardHeight);
    // No background fill, so the transparent corners of the painted face show whatever lies behind
    // the card.
    setAutoFillBackground(false);
}

int BoardCardFrame::neededHeight() const {
    const QLayout* stack = layout();
    // A frame with no layout needs only the base height.
    if (!stack) return kCardHeight;
    // The height-for-width is measured at the card's fixed width; a layout without it contributes
    // 0, which the max below ignores.
    const int fitted = stack->hasHeightForWidth() ? stack->totalHeightForWidth(kCardWidth) : 0;
    // The largest of the four wins, so the result never drops below kCardHeight and covers both
    // the minimum and the preferred size.
    return std::max({kCardHeight, fitted, stack->totalMinimumSize().height(), stack->totalSizeHint().height()});
}

void BoardCardFrame::contentsChanged() {
    // A changed text or a part shown tells the layout right around it at once, but the layouts
    // that hold that one hear of it only when the event loop next runs, and until then measure the
    // card as it was. The grid measures the card before that, so every layout in it is told now.
    for (QWidget* w : findChildren<QWidget*>()) w->updateGeometry();
    for (QLayout* l : findChildren<QLayout*>()) l->invalidate();
}

void BoardCardFrame::setTone(bool orange, double fillOpacity, double borderOpacity) {
    // Setting the same tone again skips the repaint.
    if (orange == orange_ && fillOpacity == fill_ && borderOpacity == border_) return;
    orange_ = orange;
    fill_ = fillOpacity;
    border_ = borderOpacity;
    update();
}

namespace {

// The rounded face of a card, drawn once for each look and copied onto every card that wears it.
// Filling and stroking a card-sized translucent shape makes the raster engine hand the rows to
// worker threads and wait for them, which on a busy computer held the first paint of a full board
// for many milliseconds; copying a drawn face is one plain blend on this thread.
QImage cardFace(QSize size, qreal ratio, const QColor& fill, const QColor& border) {
    struct Look {
        QSize size;
        qreal ratio;
        QRgb fill, border;
        bool operator==(const Look&) const = default;
    };
    // The static cache is shared by every card and searched in order; a look is the size, pixel
    // ratio and both colours.
    static std::vector<std::pair<Look, QImage>> drawn;
    const Look look{size, ratio, fill.rgba(), border.rgba()};
    for (const auto& [known, face] : drawn)
        if (known == look) return face;
    // Once 16 looks are stored the whole cache is emptied, not just the oldest entry, so it stays
    // small.
    if (drawn.size() >= 16) drawn.clear();  // a handful of looks per theme are in use
    // The image is sized in device pixels: a 280 by 192 card at ratio 2 gives a 560 by 384 image,
    // which setDevicePixelRatio maps back to 280 by 192.
    QImage face(size * ratio, QImage::Format_ARGB32_Premultiplied);
    face.setDevicePixelRatio(ratio);
    // The image starts transparent so that the corners outside the rounded rectangle stay
    // see-through.
    face.fill(Qt::transparent);
    {
        QPainter p(&face);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        // The half-pixel inset puts the 1-pixel border on whole pixels inside the image; the
        // corner radius is 10.
        p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    // QImage is implicitly shared, so the cached copy and the returned copy hold the same pixels.
    drawn.emplace_back(look, face);
    return face;
}

}  // namespace

void BoardCardFrame::paintEvent(QPaintEvent*) {
    // The orange tone uses the attention colour; otherwise the text colour is used, at the
    // opacities stored by setTone.
    const QColor base = orange_ ? attentionColour(palette()) : palette().color(QPalette::WindowText);
    QColor fill = base, border = base;
    // The same base colour gives both fill and border; only their alpha differs.
    fill.setAlphaF(fill_);
    border.setAlphaF(border_);
    QPainter p(this);
    p.drawImage(0, 0, cardFace(size(), devicePixelRatioF(), fill, border));
}

// --- WorkApprovalCard ---

WorkApprovalCard::WorkApprovalCard(const AppLocalization& localization, Actions actions, QWidget* parent)
    : BoardCardFrame(parent), l10n_(localization), actions_(std::move(actions)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 8, 12, 8);
    stack->setSpacing(4);

    // The headline is the header's trailing item, taking the place of the session card's symbol.
    headline_ = boardLabel(this, -1);
    const CardTop top = buildCardTop(this, stack, headline_);
    agent_ = top.agent;
    title_ = top.title;
    path_ = top.path;

    auto* detail = new DetailButton(this);
    // original_ is the button itself, and detail_ is the label inside it that setData fills.
    original_ = detail;
    detail_ = detail->label();
    original_->setToolTip(l10n_.text("View full request"));
    // An empty callback is skipped, so a card built without an action simply does nothing when
    // clicked.
    connect(original_, &QPushButton::clicked, this, [this] {
        if (actions_.original) actions_.original();
    });
    stack->addWidget(original_);
    stack->addStretch();

    // One page of the footer shows at a time. It keeps room for three caption lines of a message,
    // so the card keeps its shape as its request moves on; a message that needs more gets them, and
    // the card grows with it.
    footer_ = new QWidget(this);
    auto* footerStack = new QVBoxLayout(footer_);
    footerStack->setContentsMargins(0, 0, 0, 0);
    footerStack->setSpacing(0);
    // The footer never falls below 48 pixels, or three caption lines if those are taller.
    footer_->setMinimumHeight(std::max(48, 3 * textLineBox({}, captionFont(*this)).height));

    auto* decisionPage = new QWidget(footer_);
    auto* decisionRow = new QHBoxLayout(decisionPage);
    decisionRow->setContentsMargins(0, 0, 0, 0);
    decisionRow->setSpacing(8);
    // Bottom alignment keeps the buttons on the card's lower edge when the footer is taller than
    // they are.
    decisionRow->setAlignment(Qt::AlignBottom);
    deny_ = cardButton<QPushButton>(l10n_.text("Deny"), decisionPage);
    allow_ = cardButton<QPushButton>(l10n_.text("Allow once"), decisionPage);
    allow_->setObjectName(QStringLiteral("allow"));
    deny_->setObjectName(QStringLiteral("deny"));
    setProminent(*allow_);
    // Expanding policy with an equal stretch of 1 each splits the row's width evenly between the
    // two buttons.
    for (QPushButton* b : {deny_, allow_}) b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    decisionRow->addWidget(deny_, 1, Qt::AlignBottom);
    decisionRow->addWidget(allow_, 1, Qt::AlignBottom);
    connect(deny_, &QPushButton::clicked, this, [this] {
        if (actions_.decide) actions_.decide(ApprovalDecision::deny);
    });
    connect(allow_, &QPushButton::clicked, this, [this] {
        if (actions_.decide) actions_.decide(ApprovalDecision::allow);
    });
    footerStack->addWidget(decisionPage);
    footerPages_.push_back(decisionPage);

    auto* busyPage = new QWidget(footer_);
    auto* busyRow = new QHBoxLayout(busyPage);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->setSpacing(8);
    auto* spinner = new QProgressBar(busyPage);
    spinner->setRange(0, 0);  // indeterminate
    spinner->setTextVisible(false);
    // At a fixed 36 by 8 the progress bar reads as a small busy indicator rather than a progress
    // track.
    spinner->setFixedSize(36, 8);
    busy_ = boardWrappingLabel(busyPage, -1);
    busyRow->addWidget(spinner, 0, Qt::AlignBottom);
    busyRow->addWidget(busy_, 1, Qt::AlignBottom);
    footerStack->addWidget(busyPage);
    footerPages_.push_back(busyPage);

    auto* checkPage = new QWidget(footer_);
    // The message sits beside its button, as the receipt does: stacked, the two do not fit the footer.
    auto* checkRow = new QHBoxLayout(checkPage);
    checkRow->setContentsMargins(0, 0, 0, 0);
    checkRow->setSpacing(8);
    // What the person must check is shown whole, on as many lines as it needs.
    checkMessage_ = new WrappingLabel({}, checkPage);
    checkMessage_->setObjectName(QStringLiteral("check-message"));
    checkMessage_->setFont(captionFont(*this));
    setTextTone(*checkMessage_, TextTone::secondary);
    // Expanding width with Minimum height lets the message take every line it wraps to.
    checkMessage_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    checkMessage_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    check_ = cardButton<QPushButton>(l10n_.text("Check result"), checkPage);
    check_->setObjectName(QStringLiteral("check"));
    check_->setFont(captionFont(*this));
    checkRow->addWidget(checkMessage_, 1, Qt::AlignVCenter);
    checkRow->addWidget(check_, 0, Qt::AlignVCenter);
    connect(check_, &QPushButton::clicked, this, [this] {
        if (actions_.check) actions_.check();
    });
    footerStack->addWidget(checkPage);
    footerPages_.push_back(checkPage);

    auto* receiptPage = new QWidget(footer_);
    auto* receiptRow = new QHBoxLayout(receiptPage);
    receiptRow->setContentsMargins(0, 0, 0, 0);
    receiptRow->setSpacing(8);
    receipt_ = new WrappingLabel({}, receiptPage);
    receipt_->setObjectName(QStringLiteral("receipt"));
    receipt_->setFont(calloutFont(*this));
    receipt_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    receipt_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    dismiss_ = cardButton<QPushButton>(l10n_.text("Collapse"), receiptPage);
    dismiss_->setObjectName(QStringLiteral("dismiss"));
    // A flat button keeps the finished card visually quiet next to the receipt.
    dismiss_->setFlat(true);
    dismiss_->setFont(captionFont(*this));
    receiptRow->addWidget(receipt_, 1, Qt::AlignVCenter);
    receiptRow->addWidget(dismiss_, 0, Qt::AlignVCenter);
    connect(dismiss_, &QPushButton::clicked, this, [this] {
        if (actions_.dismiss) actions_.dismiss();
    });
    footerStack->addWidget(receiptPage);
    footerPages_.push_back(receiptPage);
    stack->addWidget(footer_);

    original_->setObjectName(QStringLiteral("original"));
    // The card starts on the decision page; footerPages_ holds decision, busy, check and receipt
    // at indices 0 to 3.
    showFooterPage(0);
}

void WorkApprovalCard::setData(const Approval& approval, const std::optional<WorkStatusBoard::Progress>& progress,
                               bool canDecide) {
    // Once filled, identical data returns at once, so a refresh that changes nothing repaints and
    // remeasures nothing.
    if (hasData_ && approval == approval_ && progress == progress_ && canDecide == canDecide_) return;
    // The first call always counts as an id change, so the object name is set at least once.
    const bool idChanged = !hasData_ || approval.id != approval_.id;
    hasData_ = true;
    approval_ = approval;
    progress_ = progress;
    canDecide_ = canDecide;

    // The object name is built from the approval id, so each card is addressed by its request.
    if (idChanged) setObjectName(qs("overview.approval." + approval.id));
    agent_->setText(qs(agentLabel(approval.agent)));
    // Only a receipt turns the headline secondary and the card quiet; every other state stays
    // orange.
    const bool receipt = progress && progress->kind == ProgressKind::receipt;
    headline_->setText(l10n_.text(approvalHeadline(progress)));
    // The headline doubles as the card's accessible description, and the title as its name.
    setAccessibleDescription(headline_->text());
    setTextTone(*headline_, receipt ? TextTone::secondary : TextTone::attention);
    const QString title = qs(shortenedForCard(approval.title));
    title_->setText(title);
    setAccessibleName(title);
    // The folder is cut to the card's byte limit before being abbreviated against the project
    // root; the tooltip carries the full path.
    path_->setText(qs(abbreviatedPath(shortenedForCard(approval.cwd), approval.projectRoot)));
    path_->setAccessibleName(l10n_.text("Working directory"));
    setTextTip(*path_, qs(approval.cwd));
    detail_->setText(qs(detailText(approval)));
    original_->setAccessibleName(l10n_.text("View full request") + QStringLiteral(": ") + title);
    // Cards side by side offer the same buttons; each one says which request it answers.
    const QString request = l10n_.text("%1 · %2 · %3", {title, qs(approval.cwd), detail_->text()});
    for (QPushButton* action : {allow_, deny_, check_, dismiss_}) action->setAccessibleDescription(request);

    // The order of the checks decides the page: no progress shows the decision buttons, an
    // in-flight step shows the busy page before the needs-check state is tested, and every other
    // kind falls to the receipt page.
    if (!progress) {
        showFooterPage(0);
        // Allow and deny are enabled or disabled only while their page is shown; the other pages
        // hide them along with their page.
        deny_->setEnabled(canDecide);
        allow_->setEnabled(canDecide);
    } else if (progress->inFlight()) {
        showFooterPage(1);
        busy_->setText(l10n_.text(busyLine(*progress)));
    } else if (progress->kind == ProgressKind::needsCheck) {
        showFooterPage(2);
        checkMessage_->setText(l10n_.text(needsCheckMessage(progress->result)));
    } else {
        showFooterPage(3);
        receipt_->setText(l10n_.text(receiptLine(progress->result)));
        // Screen readers are told that the line changes often (its words follow the decision).
        receipt_->setAccessibleDescription(l10n_.text("Updates frequently"));
    }
    // A receipt gets a faint neutral face; pending, busy and check states get the orange face with
    // a stronger border.
    if (receipt)
        setTone(false, 0.025, 0.1);
    else
        setTone(true, 0.065, 0.5);
    // This runs after every footer change, because switching pages can change the height the card
    // needs.
    contentsChanged();
}

void WorkApprovalCard::showFooterPage(std::size_t index) {
    // The page going away hides first, so the footer never holds two pages at once.
    for (std::size_t i = 0; i < footerPages_.size(); ++i)
        if (i != index) footerPages_[i]->setVisible(false);
    // The index must be below the page count of four; the constructor never builds more pages.
    footerPages_[index]->setVisible(true);
}

bool WorkApprovalCard::ownsControl(const QWidget* widget) const {
    // Only pointer identity is compared, so a child widget inside a button does not count as that
    // button.
    return widget == original_ || widget == allow_ || widget == deny_ || widget == check_ || widget == dismiss_;
}

void WorkApprovalCard::enterEvent(QEnterEvent* event) {
    // Hovering is reported before the base class handles the event.
    if (actions_.hovered) actions_.hovered(true);
    BoardCardFrame::enterEvent(event);
}

void WorkApprovalCard::leaveEvent(QEvent* event) {
    if (actions_.hovered) actions_.hovered(false);
    BoardCardFrame::leaveEvent(event);
}

// --- WorkSessionCard ---

WorkSessionCard::WorkSessionCard(const AppLocalization& localization, QWidget* parent)
    : BoardCardFrame(parent), l10n_(localization) {
    // Session cards are always in the neutral tone; their setData never changes it.
    setTone(false, 0.035, 0.08);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 8, 12, 8);
    stack->setSpacing(4);

    symbol_ = new SymbolView(this);
    const CardTop top = buildCardTop(this, stack, symbol_);
    agent_ = top.agent;
    title_ = top.title;
    path_ = top.path;
    stack->addStretch();

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    status_ = boardLabel(this, -1);
    setTextTone(*status_, TextTone::secondary);
    subagents_ = boardLabel(this, -2);
    setTextTone(*subagents_, TextTone::secondary);
    // Baseline alignment lines up the status and the smaller subagent count along their text
    // baselines despite their different fonts.
    statusRow->addWidget(status_, 0, Qt::AlignBaseline);
    statusRow->addStretch();
    statusRow->addWidget(subagents_, 0, Qt::AlignBaseline);
    stack->addLayout(statusRow);

    time_ = boardLabel(this, -1);
    setTextTone(*time_, TextTone::secondary);
    stack->addWidget(time_);
}

void WorkSessionCard::setData(const ActiveSession& session, bool isActive, Date now) {
    // Texts and symbol are rebuilt only when the session or its active flag changed.
    if (!hasData_ || session != session_ || isActive != isActive_) {
        // The object name is rebuilt only on the first fill or when the id changes.
        if (!hasData_ || session.id() != session_.id()) setObjectName(qs("overview.session." + session.id()));
        hasData_ = true;
        session_ = session;
        isActive_ = isActive;
        agent_->setText(qs(agentLabel(session.agent)));
        const SessionSymbol symbol = sessionSymbol(session, isActive);
        // An accented symbol takes the palette's highlight colour; any other takes the secondary
        // text tone.
        symbol_->setSymbol(symbol.name, symbol.accent ? SymbolView::Tint(QPalette::Highlight) : TextTone::secondary);
        // A session with no title shows a localised placeholder.
        title_->setText(session.title ? qs(shortenedForCard(*session.title)) : l10n_.text("Untitled session"));
        path_->setText(qs(abbreviatedPath(shortenedForCard(session.cwd), session.projectRoot)));
        setTextTip(*path_, qs(session.cwd));
        status_->setText(l10n_.text(sessionStatusWord(session, isActive)));
        setAccessibleName(title_->text());
        setAccessibleDescription(status_->text());
        const auto subagents = subagentText(session);
        // The count is hidden when subagentText returns nothing, which is the case for a count of
        // zero or less.
        subagents_->setVisible(subagents.has_value());
        if (subagents) subagents_->setText(l10n_.text(*subagents));
        contentsChanged();
    }
    // The time line is refreshed on every call, even when nothing else changed, because it depends
    // on now.
    setNow(now);
}

void WorkSessionCard::setNow(Date now) {
    // Before the first setData there is no session to time, so the call does nothing.
    if (hasData_) time_->setText(sessionTimeLine(session_, isActive_, now, l10n_));
}

// --- EmptyApprovalsCard ---

EmptyApprovalsCard::EmptyApprovalsCard(const AppLocalization& localization, QWidget* parent)
    : BoardCardFrame(parent), l10n_(localization) {
    setObjectName(QStringLiteral("overview.empty-approvals"));
    // The placeholder always uses the neutral tone, a little fainter in fill than the session
    // card.
    setTone(false, 0.025, 0.08);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 8, 12, 8);
    stack->setSpacing(8);
    auto* title = boardLabel(this, 0, true);
    title->setText(l10n_.text("Pending approvals"));
    stack->addWidget(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    symbol_ = new SymbolView(this);
    // A wrapping label, so a long localised message takes more lines instead of being cut off.
    label_ = boardWrappingLabel(this, -1);
    setTextTone(*label_, TextTone::secondary);
    row->addWidget(symbol_);
    row->addWidget(label_, 1);
    stack->addLayout(row);
    stack->addStretch();
}

// There is no early return here: every call sets the text and symbol again and remeasures the
// card.
void EmptyApprovalsCard::setState(bool approvalsReadable, bool hasReadIssue) {
    const EmptyApprovalsLabel l = emptyApprovalsLabel(approvalsReadable, hasReadIssue);
    label_->setText(l10n_.text(l.text));
    symbol_->setSymbol(l.symbol, TextTone::secondary);
    contentsChanged();
}

// The text is returned as shown, already localised.
QString EmptyApprovalsCard::labelText() const { return label_->text(); }

}  // namespace gavelink
