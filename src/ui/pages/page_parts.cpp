/*
 * Small layout helpers shared by the pages: link-styled buttons, a larger title font, column
 * layouts, dividers, selectable labels, a rounded panel, and the folder-not-opened notice. The
 * notice is rebuilt only when its content or look changes, so a path the user has selected stays
 * selected.
 */
#include "ui/pages/page_parts.h"

#include <QPainter>

#include "ui/main/widget_parts.h"

namespace gavelink::page_parts {

void setLinkLook(QPushButton& button) {
    button.setFlat(true);
    button.setCursor(Qt::PointingHandCursor);
    button.setFocusPolicy(Qt::TabFocus);
    // The padding is the room of the focus ring, which goes round the link's edge.
    button.setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 4px; text-align: left; }"
                                        "QPushButton:focus { text-decoration: underline; }"));
    setTextTone(button, TextTone::link);
}

QFont title2(QFont base) {
    // The title is 1.45 times the base point size: a 10 pt base gives 14.5 pt.
    base.setPointSizeF(base.pointSizeF() * 1.45);
    base.setWeight(QFont::DemiBold);
    return base;
}

QVBoxLayout* column(QWidget* widget, int spacing, int leading) {
    auto* layout = new QVBoxLayout(widget);
    // Only the left margin is set, so a nested column can be indented by `leading` while staying
    // flush at the top, right and bottom.
    layout->setContentsMargins(leading, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

void selectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

NoticeCard folderNotOpenedNotice(const QString& folder, const PageText& text, const QString& objectName) {
    return {objectName, text("The folder could not be opened"),
            text("Nothing on this computer could open it. Copy its location to open it another way."), folder};
}

void showFolderNotOpened(QWidget& block, BuiltFrom& built, const std::optional<QString>& folder, const QString& look,
                         const PageText& text, const QString& objectName) {
    // Visibility is set before the change check, so the block hides or shows even when the rebuild
    // is skipped.
    block.setVisible(folder.has_value());
    // With no folder an empty card stands in, so `built` also records the absent state and a later
    // folder counts as a change.
    const NoticeCard card = folder ? folderNotOpenedNotice(*folder, text, objectName) : NoticeCard{};
    // The key is the look followed by the card's shown texts. When it matches the last build, the
    // existing widgets stay and any selection in them is kept.
    if (!built.changes(QStringList{look} + card.shown())) return;
    // Old contents are cleared first, so the block never holds more than one card.
    clearLayout(block.layout());
    if (folder) block.layout()->addWidget(noticeCardWidget(card));
}

RoundedPanel::RoundedPanel(QWidget* parent) : QWidget(parent) {}

void RoundedPanel::setWarning(bool warning) {
    warning_ = warning;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(warning_ ? attentionTint(palette()) : tintColour(*this, 0.03));
    // The half-pixel inset puts the antialiased edge inside the widget, and the corners have a 10
    // px radius.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace gavelink::page_parts
