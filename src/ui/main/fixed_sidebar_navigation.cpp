/*
 * Lays a sidebar of fixed, font-scaled width beside a detail column topped by a toggle button, and
 * lets the sidebar be hidden and shown again. The toggle and a keyboard shortcut call
 * toggleSidebar, and a thin strip on the left edge calls setSidebarVisible(true).
 * setSidebarVisible swaps the sidebar for that strip and refreshes the toggle's text. The strip
 * reveals the sidebar when the mouse is dragged rightward across it far enough.
 */
#include "ui/main/fixed_sidebar_navigation.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/main/symbols.h"
#include "ui/main/widget_parts.h"

namespace gavelink {

SidebarRevealEdge::SidebarRevealEdge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Gavelink.SidebarRevealEdge"));
    setCursor(Qt::SplitHCursor);
    setFixedWidth(kWidth);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SidebarRevealEdge::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts a drag; the scene x is kept so the release can measure travel
    // even after the pointer has left the strip.
    if (event->button() != Qt::LeftButton) return;
    pressedAt_ = event->scenePosition().x();
}

void SidebarRevealEdge::mouseReleaseEvent(QMouseEvent* event) {
    // A release with no recorded press is ignored, and the press is cleared so one drag reveals at
    // most once; a leftward drag gives a negative distance and never reveals.
    if (event->button() != Qt::LeftButton || !pressedAt_) return;
    const double distance = event->scenePosition().x() - *pressedAt_;
    pressedAt_.reset();
    if (distance >= kRevealDistance && reveal) reveal();
}

FixedSidebarNavigation::FixedSidebarNavigation(int usualWidth, QWidget* sidebar, QWidget* detail, QWidget* parent)
    : QWidget(parent), usualWidth_(usualWidth), sidebar_(sidebar) {
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    // The width is fixed before the sidebar joins the layout, so the first layout pass already
    // uses it.
    fitSidebarToFont();
    columns->addWidget(sidebar_);

    auto* detailColumn = new QVBoxLayout;
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 6, 12, 0);
    toggle_ = new QToolButton;
    toggle_->setObjectName(QStringLiteral("toggle-sidebar"));
    toggle_->setAutoRaise(true);
    toggle_->setIcon(symbolIcon(QStringLiteral("sidebar.left"), 16, palette().color(QPalette::WindowText)));
    connect(toggle_, &QToolButton::clicked, this, &FixedSidebarNavigation::toggleSidebar);
    bar->addWidget(toggle_);
    bar->addStretch(1);
    detailColumn->addLayout(bar);
    detailColumn->addWidget(detail, 1);
    columns->addLayout(detailColumn, 1);

    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S), this);
    connect(shortcut, &QShortcut::activated, this, &FixedSidebarNavigation::toggleSidebar);

    // Not in any layout, so it floats over the left edge; resizeEvent sets its geometry.
    edge_ = new SidebarRevealEdge(this);
    edge_->setAccessibleName(QString());
    edge_->reveal = [this] { setSidebarVisible(true); };
    edge_->hide();
    updateToggle();
}

void FixedSidebarNavigation::setSidebarVisible(bool visible) {
    // Repeating the current state does nothing, so the strip and the toggle are left alone.
    if (visible == sidebarVisible_) return;
    sidebarVisible_ = visible;
    sidebar_->setVisible(visible);
    edge_->setVisible(!visible);
    // Raised so that the strip sits above the detail column and receives the presses.
    if (!visible) edge_->raise();
    updateToggle();
}

void FixedSidebarNavigation::retranslate(const AppLocalization& localization) {
    showText_ = localization.text("Show Sidebar");
    hideText_ = localization.text("Hide Sidebar");
    updateToggle();
}

void FixedSidebarNavigation::updateToggle() {
    // Both texts stay empty until retranslate runs; one text serves as label, tooltip and
    // accessible name.
    const QString& text = sidebarVisible_ ? hideText_ : showText_;
    toggle_->setText(text);
    toggle_->setToolTip(text);
    toggle_->setAccessibleName(text);
}

void FixedSidebarNavigation::fitSidebarToFont() { sidebar_->setFixedWidth(widthForFont(usualWidth_, sidebar_->font())); }

void FixedSidebarNavigation::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The sidebar has its new font by now: a widget's children take a font before it hears of it.
    if (event->type() == QEvent::FontChange) fitSidebarToFont();
}

void FixedSidebarNavigation::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the strip the full height of the widget at its left edge after every resize.
    edge_->setGeometry(0, 0, SidebarRevealEdge::kWidth, height());
}

}  // namespace gavelink
