#pragma once

#include <QProxyStyle>

namespace gavelink {

// The desktop's own style with mends where Fusion, the style Qt falls back to without a platform
// theme, reads poorly next to GNOME and KDE applications: push buttons get the room those desktops
// give them around their text, a check box's outline keeps a contrast a person can see against the
// window in a dark palette as in a light one, and keyboard focus wears the kit's ring (its colour
// stands out from the page in both) on buttons, links and whatever else the style marks.
class DesktopStyle final : public QProxyStyle {
public:
    // `key` names the style to wrap (as QStyleFactory knows it); empty takes the desktop's default.
    explicit DesktopStyle(const QString& key = {});

    // The least room left and right of a push button's contents, and its least height, for a font
    // of `fontHeight` pixels.
    static int buttonPadding(int fontHeight);
    static int buttonHeight(int fontHeight);

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

}  // namespace gavelink
