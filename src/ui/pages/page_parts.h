#pragma once

// Layout pieces only the pages use; the widget kit (ui/main/widget_parts.h) holds the rest.
#include <QFont>
#include <QFrame>
#include <QVBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string_view>

#include "ui/main/notice_card.h"
#include "ui/main/widget_parts.h"

namespace gavelink::page_parts {

QFont title2(QFont base);

// A column laid out in `widget` with no margins but `leading` on its leading side.
QVBoxLayout* column(QWidget* widget, int spacing, int leading = 0);
// A thin horizontal rule between groups and rows.
QFrame* divider(QWidget* parent);

// A label stays selectable for copying (paths, commands, error texts).
void selectable(QLabel* label);

// Makes a flat push button read as a link in a column of text: flush with the text beside it, in the
// link colour. It takes focus from the keyboard only, and then shows it underlined: a style sheet
// leaves no room for the style's own focus outline, and a click should not leave a mark behind.
void setLinkLook(QPushButton& button);

// Translated text for a catalogue key.
using PageText = std::function<QString(std::string_view key)>;

// The notice of a folder that was asked for and that nothing on the desktop opened: what happened,
// and the folder's path to copy and open some other way.
NoticeCard folderNotOpenedNotice(const QString& folder, const PageText& text, const QString& objectName);

// Shows that notice in `block` (a widget with a layout of its own) while `folder` is set, else
// hides the block; it is built again only when the folder or the block's look changes (`look`,
// from lookOf), so a path being selected stays selected.
void showFolderNotOpened(QWidget& block, BuiltFrom& built, const std::optional<QString>& folder, const QString& look,
                         const PageText& text, const QString& objectName);

// A panel drawn as a rounded rectangle faintly filled with `fill` (alpha applied by the caller).
class RoundedPanel : public QWidget {
public:
    explicit RoundedPanel(QWidget* parent = nullptr);
    // The fill: the text colour at 3 % or the attention tint.
    void setWarning(bool warning);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool warning_ = false;
};

}  // namespace gavelink::page_parts
