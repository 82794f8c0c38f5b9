/*
 * Renders widgets under DesktopStyle layered over Fusion and checks what a user sees: push buttons
 * get padding and height derived from font height, an unchecked check box keeps an outline that
 * contrasts with the window, and keyboard focus leaves a visible mark. Each check grabs widgets
 * into images and compares pixels, or contrast ratios against kLargeContrast, in the style's light
 * palette and in the test dark palette. The focus tests give focus to a neighbouring button, grab,
 * move focus to the target with the Tab reason and grab again, so the two images should differ
 * only by the focus mark.
 */
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QImage>
#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QStyleOptionButton>
#include <gtest/gtest.h>

#include "shell/desktop_style.h"
#include "ui/board/work_status_cards.h"
#include "ui/main/app_page.h"
#include "ui/main/widget_parts.h"
#include "ui/menu/menu_panel.h"
#include "ui/pages/page_parts.h"
#include "qt_main/dark_palette.h"

namespace gavelink::testing {
namespace {

TEST(DesktopStyleTest, PushButtonsLeaveTheDesktopsRoomAroundTheirText) {
    // The style is declared before any widget, so it is destroyed after them; setStyle does not
    // take ownership.
    DesktopStyle style(QStringLiteral("Fusion"));
    // Texts run from very short to long, so the padding rule is checked whether or not the text
    // dominates the width.
    for (const char* text : {"OK", "Generate Pairing Code", "Move Gavelink to the applications folder"}) {
        QPushButton button(QString::fromLatin1(text));
        button.setStyle(&style);
        const QSize hint = button.sizeHint();
        const int fontHeight = button.fontMetrics().height();
        const int textWidth = button.fontMetrics().horizontalAdvance(button.text());
        // Half the spare width is the room on each side; a hint 120 wide around text 80 wide
        // leaves 20 per side, which must reach buttonPadding.
        EXPECT_GE((hint.width() - textWidth) / 2, DesktopStyle::buttonPadding(fontHeight)) << text;
        // Floors that hold whatever the font height.
        EXPECT_GE(DesktopStyle::buttonPadding(fontHeight), 12);
        EXPECT_GE(hint.height(), DesktopStyle::buttonHeight(fontHeight)) << text;
        EXPECT_GE(DesktopStyle::buttonHeight(fontHeight), 30);
    }
    // A larger font gets room in proportion.
    EXPECT_GT(DesktopStyle::buttonPadding(34), DesktopStyle::buttonPadding(17));
    // Doubling the font height from 17 to 34 must strictly grow both padding and height, not just
    // keep the floors.
    EXPECT_GT(DesktopStyle::buttonHeight(34), DesktopStyle::buttonHeight(17));
}

// The outline of an unchecked box, looked at in the middle of each side: the strongest of the two
// outermost pixels there against the window.
TEST(DesktopStyleTest, AnUncheckedBoxKeepsAVisibleOutlineInLightAndDark) {
    DesktopStyle style(QStringLiteral("Fusion"));
    const QPalette dark = testing::darkPalette();
    // The light palette comes from the style itself and the dark one from the test helper; both go
    // through the same pixel checks.
    for (const auto& [name, palette] : {std::pair{"light", style.standardPalette()}, std::pair{"dark", dark}}) {
        QCheckBox box(QStringLiteral("Response alerts"));
        box.setStyle(&style);
        box.setPalette(palette);
        // Sized to its hint so the grabbed image contains the indicator; the assert below stops
        // the whole test if it does not.
        box.resize(box.sizeHint());
        const QImage image = box.grab().toImage();
        QStyleOptionButton option;
        option.initFrom(&box);
        // The indicator rect is asked of the style, so pixels are read where the style says it
        // draws the box.
        const QRect r = style.subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        ASSERT_TRUE(image.rect().contains(r)) << name;
        const QColor window = palette.color(QPalette::Window);
        // Taking the better of the two outermost pixels lets an outline that is inset by one pixel
        // or antialiased still pass.
        const auto strongest = [&](QPoint a, QPoint b) {
            return std::max(contrastRatio(image.pixelColor(a), window), contrastRatio(image.pixelColor(b), window));
        };
        // Probing the middle of each side keeps rounded corners out of the reading.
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
        // Labels failures with the variant, since both iterations run the same assertions.
        SCOPED_TRACE(link ? "link" : "flat");
        QWidget window;
        window.setStyle(&style);
        auto* layout = new QVBoxLayout(&window);
        // The neighbouring button holds focus while the unfocused image is grabbed, so the target
        // is drawn as a plain unfocused control.
        auto* other = new QPushButton(QStringLiteral("Before"));
        auto* button = new QPushButton(QStringLiteral("Open Settings to Copy Diagnostics"));
        for (QPushButton* b : {other, button}) {
            b->setStyle(&style);
            layout->addWidget(b);
        }
        button->setFlat(true);
        if (link) page_parts::setLinkLook(*button);
        window.show();
        // The window is made active so the following setFocus calls take effect and hasFocus can
        // be asserted.
        QApplication::setActiveWindow(&window);
        other->setFocus(Qt::TabFocusReason);
        // Delivers the show and focus events so the grab reflects the current focus.
        QApplication::processEvents();
        const QImage unfocused = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        // What pressing Tab marks on a real desktop.
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        QApplication::processEvents();
        ASSERT_TRUE(button->hasFocus());
        const QImage focused = button->grab().toImage();
        // Any pixel difference passes; what the mark looks like is checked in the ring test below.
        EXPECT_NE(focused, unfocused);
    }
}


// What marks keyboard focus on one side of a control, looked at across its edge from outside: the
// first pixel that focus changed and those of its colour after it, and how the mark stands out
// from the pixels just outside and just inside it.
struct MarkAcross {
    // Stays false when no pixel along the probed line changed enough with focus.
    bool found = false;
    // Contrast of the mark colour against the pixel just before its first pixel and just after its
    // last one, measured in the focused image.
    double fromOutside = 0, fromInside = 0;
};

// Walks along the line edge + inward*i for i from -2 to 8 and takes the first pixel whose colour
// differs by at least 1.25 between the two images; the mark then extends while the next pixel
// stays within 1.1 of that colour, up to index 10. Example: indices 1 and 2 change to the ring
// colour and 3 does not, so first is 1, last is 2, fromOutside compares with index 0 and
// fromInside with index 3.
MarkAcross markAcross(const QImage& focused, const QImage& unfocused, QPoint edge, QPoint inward) {
    const auto at = [&](const QImage& image, int i) { return image.pixelColor(edge + inward * i); };
    // Negative indices lie outside the control, so a ring drawn just beyond its edge is found in
    // the whole-window image.
    for (int first = -2; first <= 8; ++first) {
        // Changes below 1.25, such as antialiasing shifts, are not taken as the mark.
        if (contrastRatio(at(focused, first), at(unfocused, first)) < 1.25) continue;
        const QColor mark = at(focused, first);
        int last = first;
        while (last < 10 && contrastRatio(at(focused, last + 1), mark) < 1.1) ++last;
        return {true, contrastRatio(mark, at(focused, first - 1)), contrastRatio(mark, at(focused, last + 1))};
    }
    // Not found: both ratios stay 0, so the contrast expectations fail along with found.
    return {};
}

// Every control keyboard focus can reach wears one mark: a solid ring, all round, that stands out
// 3:1 from what it covers and from the colours on both sides of it, in a light and a dark palette.
TEST(DesktopStyleTest, EveryFocusMarkIsASolidRingThatStandsOutInLightAndDark) {
    DesktopStyle style(QStringLiteral("Fusion"));
    const AppLocalization en("en");
    // A RowButton holding a label, with 18 pixels above and below so it has real height to ring.
    const auto row = [] {
        auto* button = new RowButton;
        auto* line = new QHBoxLayout(button);
        line->setContentsMargins(0, 18, 0, 18);
        line->addWidget(new QLabel(QStringLiteral("Paired iPhone")));
        line->addStretch(1);
        return static_cast<QWidget*>(button);
    };
    const auto menuRow = [] {
        auto* button = new MenuRow;
        auto* line = new QHBoxLayout(button);
        line->setContentsMargins(10, 7, 10, 7);
        line->addWidget(new QLabel(QStringLiteral("Open Gavelink")));
        return static_cast<QWidget*>(button);
    };
    // Returns a factory that captures the three flags by value, so each table entry builds its own
    // button variant.
    const auto push = [](bool flat, bool link, bool prominent) {
        return [=] {
            auto* button = new QPushButton(QStringLiteral("Open Settings"));
            button->setFlat(flat);
            if (link) page_parts::setLinkLook(*button);
            if (prominent) setProminent(*button);
            return static_cast<QWidget*>(button);
        };
    };
    // Captures the localization by reference; it is declared before the table and outlives every
    // call.
    const auto card = [&en] {
        auto* card = new WorkApprovalCard(en, {});
        Approval approval;
        approval.id = "a";
        approval.title = "Run: npm test";
        approval.detail = "npm test -- --watch=false";
        card->setData(approval, std::nullopt, true);
        card->setMinimumWidth(320);
        return static_cast<QWidget*>(card);
    };
    struct Kind {
        const char* name;
        std::function<QWidget*()> make;
    } kinds[] = {
        {"row", row},
        {"menu row", menuRow},
        {"button", push(false, false, false)},
        {"main button", push(false, false, true)},
        {"flat button", push(true, false, false)},
        {"link", push(true, true, false)},
        {"card", card},
    };
    // The palette is set application-wide below, so the previous one is saved here and put back at
    // the end.
    const QPalette before = QApplication::palette();
    for (const auto& [theme, palette] : {std::pair{"light", style.standardPalette()}, std::pair{"dark", testing::darkPalette()}}) {
        // Application-wide so widgets built inside the factories pick up the palette too.
        QApplication::setPalette(palette);
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(theme) + " " + kind.name);
            QWidget window;
            window.setStyle(&style);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(12, 12, 12, 12);
            layout->setSpacing(12);
            auto* other = new QPushButton(QStringLiteral("Before"));
            layout->addWidget(other);
            // Built anew on each pass; the layout reparents it to the window, which deletes it
            // when the pass ends.
            QWidget* made = kind.make();
            layout->addWidget(made);
            // Covers every descendant, including the labels and buttons created inside the
            // factories.
            for (QWidget* w : window.findChildren<QWidget*>()) w->setStyle(&style);
            // The card's own control is what takes the focus.
            QWidget* target = made;
            // For the card, the target becomes its child button whose tooltip is the localized
            // "View full request" text.
            if (auto* c = dynamic_cast<WorkApprovalCard*>(made))
                for (auto* b : c->findChildren<QPushButton*>())
                    if (b->toolTip() == en.text("View full request")) target = b;
            window.resize(420, window.sizeHint().height());
            window.show();
            QApplication::setActiveWindow(&window);
            other->setFocus(Qt::TabFocusReason);
            // What pressing Tab marks on a real desktop.
            window.setAttribute(Qt::WA_KeyboardFocusChange);
            QApplication::processEvents();
            // The whole window is grabbed so a mark drawn outside the target's own rect is still
            // captured.
            const QImage unfocused = window.grab().toImage();
            target->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            ASSERT_TRUE(target->hasFocus());
            const QImage focused = window.grab().toImage();
            // Logical geometry is scaled to image pixels; at ratio 2 a target at (12,12) sized
            // 100x40 becomes the rect at (24,24) sized 200x80.
            const qreal ratio = focused.devicePixelRatio();
            const QRect r(target->mapTo(&window, QPoint()) * ratio, target->size() * ratio);
            // Each side is probed at a quarter, half and three quarters of its length, twelve
            // probes per control, so a broken or partial ring fails.
            for (const double along : {0.25, 0.5, 0.75}) {
                const int x = r.left() + int(r.width() * along), y = r.top() + int(r.height() * along);
                // Each pair is a point on an edge and the unit step pointing into the control from
                // that edge.
                const std::pair<QPoint, QPoint> sides[] = {
                    {{x, r.top()}, {0, 1}}, {{x, r.bottom()}, {0, -1}}, {{r.left(), y}, {1, 0}}, {{r.right(), y}, {-1, 0}}};
                for (const auto& [edge, inward] : sides) {
                    SCOPED_TRACE(std::to_string(edge.x()) + "," + std::to_string(edge.y()));
                    const MarkAcross mark = markAcross(focused, unfocused, edge, inward);
                    EXPECT_TRUE(mark.found) << "no mark";
                    EXPECT_GE(mark.fromOutside, kLargeContrast);
                    EXPECT_GE(mark.fromInside, kLargeContrast);
                }
            }
        }
    }
    // Puts back the palette saved before the loop.
    QApplication::setPalette(before);
}

}  // namespace
}  // namespace gavelink::testing
