#include <QCheckBox>
#include <QImage>
#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QStyleOptionButton>
#include <gtest/gtest.h>

#include "shell/desktop_style.h"
#include "ui/main/widget_parts.h"
#include "ui/pages/page_parts.h"
#include "qt_main/dark_palette.h"

namespace gavelink::testing {
namespace {

TEST(DesktopStyleTest, PushButtonsLeaveTheDesktopsRoomAroundTheirText) {
    DesktopStyle style(QStringLiteral("Fusion"));
    for (const char* text : {"OK", "Generate Pairing Code", "Move Gavelink to the applications folder"}) {
        QPushButton button(QString::fromLatin1(text));
        button.setStyle(&style);
        const QSize hint = button.sizeHint();
        const int fontHeight = button.fontMetrics().height();
        const int textWidth = button.fontMetrics().horizontalAdvance(button.text());
        EXPECT_GE((hint.width() - textWidth) / 2, DesktopStyle::buttonPadding(fontHeight)) << text;
        EXPECT_GE(DesktopStyle::buttonPadding(fontHeight), 12);
        EXPECT_GE(hint.height(), DesktopStyle::buttonHeight(fontHeight)) << text;
        EXPECT_GE(DesktopStyle::buttonHeight(fontHeight), 30);
    }
    // A larger font gets room in proportion.
    EXPECT_GT(DesktopStyle::buttonPadding(34), DesktopStyle::buttonPadding(17));
    EXPECT_GT(DesktopStyle::buttonHeight(34), DesktopStyle::buttonHeight(17));
}

// The outline of an unchecked box, looked at in the middle of each side: the strongest of the two
// outermost pixels there against the window.
TEST(DesktopStyleTest, AnUncheckedBoxKeepsAVisibleOutlineInLightAndDark) {
    DesktopStyle style(QStringLiteral("Fusion"));
    const QPalette dark = testing::darkPalette();
    for (const auto& [name, palette] : {std::pair{"light", style.standardPalette()}, std::pair{"dark", dark}}) {
        QCheckBox box(QStringLiteral("Response alerts"));
        box.setStyle(&style);
        box.setPalette(palette);
        box.resize(box.sizeHint());
        const QImage image = box.grab().toImage();
        QStyleOptionButton option;
        option.initFrom(&box);
        const QRect r = style.subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        ASSERT_TRUE(image.rect().contains(r)) << name;
        const QColor window = palette.color(QPalette::Window);
        const auto strongest = [&](QPoint a, QPoint b) {
            return std::max(contrastRatio(image.pixelColor(a), window), contrastRatio(image.pixelColor(b), window));
        };
        const QPoint mid = r.center();
        EXPECT_GE(strongest({r.left(), mid.y()}, {r.left() + 1, mid.y()}), kLargeContrast) << name << " left";
        EXPECT_GE(strongest({r.right(), mid.y()}, {r.right() - 1, mid.y()}), kLargeContrast) << name << " right";
        EXPECT_GE(strongest({mid.x(), r.top()}, {mid.x(), r.top() + 1}), kLargeContrast) << name << " top";
        EXPECT_GE(strongest({mid.x(), r.bottom()}, {mid.x(), r.bottom() - 1}), kLargeContrast) << name << " bottom";
    }
}

// A flat button has no panel to carry the style's focus outline; a keyboard user must still see
// which one Tab has reached: the plain flat button and the link-styled one the pages use.
TEST(DesktopStyleTest, AFlatButtonShowsKeyboardFocus) {
    DesktopStyle style(QStringLiteral("Fusion"));
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "flat");
        QWidget window;
        window.setStyle(&style);
        auto* layout = new QVBoxLayout(&window);
        auto* other = new QPushButton(QStringLiteral("Before"));
        auto* button = new QPushButton(QStringLiteral("Open Settings to Copy Diagnostics"));
        for (QPushButton* b : {other, button}) {
            b->setStyle(&style);
            layout->addWidget(b);
        }
        button->setFlat(true);
        if (link) page_parts::setLinkLook(*button);
        window.show();
        QApplication::setActiveWindow(&window);
        other->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QImage unfocused = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        // What pressing Tab marks on a real desktop.
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        QApplication::processEvents();
        ASSERT_TRUE(button->hasFocus());
        const QImage focused = button->grab().toImage();
        EXPECT_NE(focused, unfocused);
    }
}

}  // namespace
}  // namespace gavelink::testing
