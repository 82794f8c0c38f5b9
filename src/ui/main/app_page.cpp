#include "ui/main/app_page.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QtMath>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "ui/main/symbols.h"
#include "ui/main/widget_parts.h"

namespace gavelink {

namespace {

// Hands each event for a widget of the application to `seen` before the widget has it.
class ApplicationWatch final : public QObject {
public:
    explicit ApplicationWatch(std::function<void(QWidget*, QEvent*)> seen) : seen_(std::move(seen)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched->isWidgetType()) seen_(static_cast<QWidget*>(watched), event);
        return false;
    }

private:
    std::function<void(QWidget*, QEvent*)> seen_;
};

}  // namespace

AppPage::AppPage(const QString& title, bool fillsWidth, QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The window is made wide enough for the page; only a screen too narrow for it (a laptop at
    // twice the scale) leaves the page narrower than its rows, which then scroll rather than run
    // past the edge where nothing could reach them.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackgroundRole(QPalette::Window);
    // Not a stop of its own: Tab goes to the page's controls, and the page scrolls to the one it reaches.
    setFocusPolicy(Qt::NoFocus);

    auto* surface = new QWidget;
    surface->setAutoFillBackground(false);
    auto* outer = new QHBoxLayout(surface);
    outer->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    outer->setSpacing(0);

    column_ = new QWidget;
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (!fillsWidth) column_->setMaximumWidth(kMaxColumnWidth);
    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(26);

    auto* titleRow = new QHBoxLayout;
    title_ = new QLabel(title);
    title_->setObjectName(QStringLiteral("page.title"));
    QFont font = title_->font();
    font.setPixelSize(28);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    titleRow->addWidget(title_);
    titleRow->addSpacing(16);
    titleRow->addStretch(1);
    headerActions_ = new QHBoxLayout;
    titleRow->addLayout(headerActions_);
    stack->addLayout(titleRow);

    content_ = new QVBoxLayout;
    content_->setSpacing(26);
    stack->addLayout(content_);
    stack->addStretch(1);

    outer->addWidget(column_, 1);
    // Past the column's cap the rest of the width stays page background on the trailing side.
    if (!fillsWidth) outer->addStretch(0);
    setWidget(surface);
    // A focus event goes to the widget that takes the focus, and the page has to see it arrive from
    // outside, with its reason; the same watch sees the page settle under a centred widget.
    watch_ = std::make_unique<ApplicationWatch>([this](QWidget* w, QEvent* event) { seen(w, event); });
}

AppPage::~AppPage() = default;

void AppPage::centreOn(QWidget* target) {
    if (!target || !widget()->isAncestorOf(target)) return;
    centred_ = target;
    centreNow();
    followCentred(target);
}

void AppPage::seen(QWidget* w, QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusIn:
            focusArrived(w, static_cast<QFocusEvent*>(event)->reason());
            break;
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            // The user has taken over: the page stays where they put it.
            if (centred_ && w->window() == window()) centred_.clear();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            if (centred_) followCentred(w);
            break;
        case QEvent::Hide:
            if (w == this) centred_.clear();
            break;
        default:
            break;
    }
}

// The scroll area itself follows only Tab moves made inside it; focus that comes in from outside,
// by the keyboard or by code, would otherwise land out of sight. Focus given back as the window
// comes forward, or taken with the mouse, leaves the page where the user left it.
void AppPage::focusArrived(QWidget* now, Qt::FocusReason reason) {
    const bool inside = widget()->isAncestorOf(now);
    const bool entering = inside && !focusInside_;
    focusInside_ = inside;
    if (!entering) return;
    switch (reason) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
        case Qt::OtherFocusReason:
            centred_.clear();
            ensureWidgetVisible(now);
            break;
        default:
            break;
    }
}

// A move or resize of the centred widget, of anything between it and the page, or of the page
// itself: centre again once the change has gone through (the scroll bar takes a new size after it).
void AppPage::followCentred(QWidget* moved) {
    if (moved != this && !isAncestorOf(moved)) return;
    if (moved != centred_ && !moved->isAncestorOf(centred_)) return;
    if (centrePosted_) return;
    centrePosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            centrePosted_ = false;
            centreNow();
        },
        Qt::QueuedConnection);
}

void AppPage::centreNow() {
    if (!centred_ || centred_->isHidden() || !widget()->isAncestorOf(centred_)) {
        centred_.clear();
        return;
    }
    const int centreY = centred_->mapTo(widget(), QPoint(0, 0)).y() + centred_->height() / 2;
    verticalScrollBar()->setValue(centreY - viewport()->height() / 2);
}

void AppPage::setTitle(const QString& title) { title_->setText(title); }

int AppPage::leastWidth() const {
    const QWidget* surface = widget();
    // As the scroll area sizes its content: never below the content's least size.
    const int content = std::max(surface->minimumSizeHint().width(), surface->minimumWidth());
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    return content + 2 * frameWidth() + scrollBar;
}

bool AppPage::event(QEvent* event) {
    const bool handled = QScrollArea::event(event);
    // The content's layout asks the scroll area to place it again whenever what it needs changes.
    if (event->type() == QEvent::LayoutRequest) {
        const int least = leastWidth();
        if (least != leastWidth_) {
            leastWidth_ = least;
            emit leastWidthChanged();
        }
    }
    return handled;
}

DetailRow::DetailRow(const QString& title, const QString& value, QWidget* parent) : QWidget(parent) {
    // A grid, because only it lines both texts up on their first baseline.
    auto* row = new QGridLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setHorizontalSpacing(20);
    title_ = new QLabel(title);
    setTextTone(*title_, TextTone::secondary);
    value_ = new WrappingLabel(value);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    row->addWidget(title_, 0, 0, Qt::AlignLeft | Qt::AlignBaseline);
    row->setColumnMinimumWidth(1, 12);
    row->addWidget(value_, 0, 2, Qt::AlignBaseline);
    row->setColumnStretch(2, 1);
}

void DetailRow::setTitle(const QString& title) { title_->setText(title); }

TitledSection::TitledSection(const QString& title, QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    title_ = new QLabel(title);
    title_->setFont(headlineFont(*this));
    stack->addWidget(title_);
    stack->addWidget(content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TitledSection::setTitle(const QString& title) { title_->setText(title); }

RowButton::RowButton(QWidget* parent) : QAbstractButton(parent) {
    // The ring and a pixel of air between it and the first letters.
    const int room = qCeil(kFocusMarkWidth) + 2;
    setContentsMargins(room, room, room, room);
}

QSize RowButton::sizeHint() const { return layout() ? layout()->totalSizeHint() : QAbstractButton::sizeHint(); }
QSize RowButton::minimumSizeHint() const {
    return layout() ? layout()->totalMinimumSize() : QAbstractButton::minimumSizeHint();
}

void RowButton::paintEvent(QPaintEvent*) {
    const bool marked = showsFocusMark(*this);
    if (!marked && !isDown()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect());
    if (isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tintColour(*this, 0.08));
        painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    if (marked) drawFocusMark(painter, area, 6, palette());
}

}  // namespace gavelink
