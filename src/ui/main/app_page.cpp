#include "ui/main/app_page.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QtMath>
#include <QVBoxLayout>

#include "ui/main/symbols.h"
#include "ui/main/widget_parts.h"

namespace gavelink {

AppPage::AppPage(const QString& title, bool fillsWidth, QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
}

void AppPage::setTitle(const QString& title) { title_->setText(title); }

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
