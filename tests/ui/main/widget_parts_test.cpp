#include "ui/main/widget_parts.h"

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QtMath>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <utility>
#include <vector>

#include "main_test_support.h"
#include "symbol_test_support.h"
#include "qt_main/screen_of_its_own.h"
#include "qt_main/dark_palette.h"
#include "qt_main/event_wait.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "ui/board/work_status_cards.h"
#include "ui/main/overview_page.h"
#include "ui/menu/menu_panel.h"

namespace gavelink {
namespace {

using testing::FakeMainWindowState;
using testing::darkPalette;
using testing::symbolCoverage;
using testing::themeDrawing;

struct Theme {
    const char* name;
    QPalette palette;
};

std::vector<Theme> themes() { return {{"light", QApplication::style()->standardPalette()}, {"dark", darkPalette()}}; }

// Restores the application's palette whatever a test set.
struct PaletteScope {
    QPalette saved = QApplication::palette();
    ~PaletteScope() { QApplication::setPalette(saved); }
};

TEST(WidgetKitContrastTest, RatiosFollowTheWcagDefinition) {
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 0.001);
    EXPECT_NEAR(contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    // Translucent text is measured as drawn: black at half strength over white is mid grey.
    EXPECT_NEAR(contrastRatio(QColor(0, 0, 0, 128), Qt::white), contrastRatio(QColor(127, 127, 127), Qt::white), 0.05);
    // Walking the lightness reaches the ratio on every background, keeping the hue.
    const QColor orange = readableOn(QColor(0xff, 0x9f, 0x0a), {Qt::white, QColor(0xf0, 0xf0, 0xf0)});
    EXPECT_GE(contrastRatio(orange, QColor(0xf0, 0xf0, 0xf0)), kTextContrast);
    EXPECT_NEAR(orange.hslHueF(), QColor(0xff, 0x9f, 0x0a).hslHueF(), 0.02);
}

// Each text colour the kit gives out reads on each background the kit lays text on.
TEST(WidgetKitContrastTest, EveryToneReadsOnEveryBackgroundInLightAndDark) {
    const struct {
        TextTone tone;
        double least;
    } tones[] = {{TextTone::primary, kTextContrast},   {TextTone::secondary, kTextContrast},
                 {TextTone::attention, kTextContrast}, {TextTone::link, kTextContrast},
                 {TextTone::tertiary, kLargeContrast}, {TextTone::done, kLargeContrast}};
    for (const Theme& theme : themes())
        for (const auto& t : tones)
            for (const QColor& back : kitBackgrounds(theme.palette))
                EXPECT_GE(contrastRatio(toneColour(t.tone, theme.palette), back), t.least)
                    << theme.name << " tone " << int(t.tone) << " on " << back.name().toStdString();
}

// The main action's text and a destructive action's red read on the face the style draws.
TEST(WidgetKitContrastTest, ProminentAndDestructiveButtonsReadOnTheirDrawnFaces) {
    PaletteScope scope;
    for (const Theme& theme : themes()) {
        QApplication::setPalette(theme.palette);
        QWidget window;
        auto* main = new QPushButton(QStringLiteral("Generate Pairing Code"), &window);
        auto* remove = new QPushButton(QStringLiteral("Remove Pairing"), &window);
        setProminent(*main);
        setDestructive(*remove);
        EXPECT_GE(contrastRatio(main->palette().color(QPalette::ButtonText), drawnButtonFace(*main)), kTextContrast)
            << theme.name;
        EXPECT_GE(contrastRatio(remove->palette().color(QPalette::ButtonText), drawnButtonFace(*remove)), kTextContrast)
            << theme.name;
        // Still the accent and still red: only the lightness moved.
        EXPECT_NEAR(main->palette().color(QPalette::Button).hslHueF(),
                    theme.palette.color(QPalette::Highlight).hslHueF(), 0.02)
            << theme.name;
        const float red = remove->palette().color(QPalette::ButtonText).hslHueF();
        EXPECT_TRUE(red < 0.05f || red > 0.95f) << theme.name << " " << red;
    }
}

// Text on a filled button is drawn thin and smoothed and reads fainter than its colour: "Allow once"
// computed at 4.54:1 measured 4.42:1 on screen. The main and destructive buttons' colours keep a
// margin of a tenth over the least contrast, across desktops' accents in light and dark.
TEST(WidgetKitContrastTest, ButtonColoursKeepAMarginForTheTextAsDrawn) {
    auto palette = [](QColor window, QColor button, QColor text, QColor accent, QColor onAccent) {
        QPalette p = QApplication::style()->standardPalette();
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::Base, window);
        p.setColor(QPalette::Button, button);
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(role, text);
        p.setColor(QPalette::Highlight, accent);
        p.setColor(QPalette::HighlightedText, onAccent);
        return p;
    };
    const QColor white(0xff, 0xff, 0xff), ink(0x23, 0x26, 0x29), paper(0xfc, 0xfc, 0xfc);
    const std::vector<Theme> desktops = {
        {"light", QApplication::style()->standardPalette()},
        {"dark", darkPalette()},
        {"KDE light", palette(QColor(0xef, 0xf0, 0xf1), paper, ink, QColor(0x3d, 0xae, 0xe9), white)},
        {"KDE dark", palette(QColor(0x20, 0x23, 0x26), QColor(0x29, 0x2c, 0x30), paper, QColor(0x3d, 0xae, 0xe9), paper)},
        {"GNOME light", palette(QColor(0xfa, 0xfa, 0xfa), QColor(0xf6, 0xf5, 0xf4), ink, QColor(0x35, 0x84, 0xe4), white)},
        {"orange accent", palette(QColor(0xef, 0xf0, 0xf1), paper, ink, QColor(0xe6, 0x61, 0x00), white)},
        {"yellow accent, dark text", palette(QColor(0xfa, 0xfa, 0xfa), paper, ink, QColor(0xf6, 0xd3, 0x2d), ink)},
    };
    constexpr double kDrawnStrength = 0.9;
    PaletteScope scope;
    for (const Theme& theme : desktops) {
        QApplication::setPalette(theme.palette);
        QWidget window;
        auto* main = new QPushButton(QStringLiteral("Allow once"), &window);
        auto* remove = new QPushButton(QStringLiteral("Remove Pairing"), &window);
        setProminent(*main);
        setDestructive(*remove);
        const double mainRatio = contrastRatio(main->palette().color(QPalette::ButtonText), drawnButtonFace(*main));
        const double removeRatio =
            contrastRatio(remove->palette().color(QPalette::ButtonText), drawnButtonFace(*remove));
        EXPECT_GE(mainRatio * kDrawnStrength, kTextContrast) << theme.name << ": " << mainRatio;
        EXPECT_GE(removeRatio * kDrawnStrength, kTextContrast) << theme.name << ": " << removeRatio;
        EXPECT_GE(contrastRatio(toneColour(TextTone::destructive, theme.palette), theme.palette.color(QPalette::Button)) *
                      kDrawnStrength,
                  kTextContrast)
            << theme.name;
    }
}

// A page shown in the light palette takes the dark one's colours when the theme changes under it.
TEST(WidgetKitContrastTest, APaletteChangeRecoloursAPageAlreadyShown) {
    PaletteScope scope;
    QApplication::setPalette(QApplication::style()->standardPalette());
    FakeMainWindowState state;
    state.facts.port = 0;
    state.facts.readiness.port = 0;
    state.facts.readiness.pairedDevices = 1;
    OverviewPage page(state);
    page.resize(640, 900);
    ASSERT_TRUE(testing::showSettled(&page));
    auto* title = page.findChild<QLabel*>(QStringLiteral("overview.notice.service.title"));
    ASSERT_NE(title, nullptr);
    const QColor lightAttention = attentionColour(QApplication::style()->standardPalette());
    EXPECT_EQ(title->palette().color(QPalette::WindowText), lightAttention);

    QApplication::setPalette(darkPalette());
    QApplication::processEvents();
    title = page.findChild<QLabel*>(QStringLiteral("overview.notice.service.title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), attentionColour(darkPalette()));
    EXPECT_NE(attentionColour(darkPalette()), lightAttention);
    auto* value = page.findChild<QAbstractButton*>("overview.connection.devices")->findChild<QLabel*>("value");
    EXPECT_EQ(value->palette().color(QPalette::WindowText), attentionColour(darkPalette()));
    EXPECT_EQ(page.palette().color(QPalette::Window), darkPalette().color(QPalette::Window));
}

// A remembered height must never outlive what it was measured from: after each change the
// label answers what a plain wrapped QLabel given the same changes answers, at several widths.
TEST(WrappingLabelTest, RemembersHeightsOnlyForWhatItWasMeasuredFrom) {
    WrappingLabel remembering;
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setWordWrap(true);
    QFont larger = plain.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    const QString words = QStringLiteral("A request waits for an answer from the paired phone or from this window");
    const std::vector<std::pair<const char*, std::function<void(QLabel&)>>> changes = {
        {"text", [&](QLabel& l) { l.setText(words); }},
        {"longer text", [&](QLabel& l) { l.setText(words + words); }},
        {"font", [&](QLabel& l) { l.setFont(larger); }},
        {"margins", [](QLabel& l) { l.setContentsMargins(40, 0, 40, 0); }},
        {"margin", [](QLabel& l) { l.setMargin(12); }},
        {"indent", [](QLabel& l) { l.setIndent(60); }},
        {"no wrapping", [](QLabel& l) { l.setWordWrap(false); }},
    };
    for (const auto& [name, change] : changes) {
        change(remembering);
        change(plain);
        for (int width : {80, 200, 80, 400, 200}) {
            EXPECT_EQ(remembering.heightForWidth(width), plain.heightForWidth(width)) << name << " at " << width;
        }
    }
}

// A selectable text breaks inside a word only where the line is full, and words that fit a line
// wrap whole; a word longer than any line (a generated folder's name) is laid out without looking
// for a word boundary on each line, a search that covers the rest of the word every time and took
// minutes for a megabyte. Whatever the breaks, all of the text is there and copies as it stands.
TEST(SelectableTextTest, BreaksInsideAWordOnlyWhereTheLineIsFull) {
    QString folder;  // nowhere to break in it
    while (folder.size() < 600) folder += QStringLiteral("a1b2c3d4e5f6");
    const QString words = QStringLiteral("Run the test suite of the module and report what failed to the phone");
    const struct Case {
        const char* name;
        QString text;
        bool wordLongerThanAnyLine;
    } cases[] = {
        {"words", words, false},
        {"tool name", QStringLiteral("Run: mcp__workspace_automation_server__refresh_every_generated_index now"), false},
        {"long folder", QStringLiteral("/home/dev/build/") + folder, true},
        {"long folder, then words", QStringLiteral("/home/dev/") + folder + QLatin1Char(' ') + words, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectableText shown(c.text);
        SelectableText* text = &shown;
        text->resize(260, text->heightForWidth(260));
        ASSERT_TRUE(testing::showSettled(text));
        if (c.wordLongerThanAnyLine) EXPECT_EQ(text->wordWrapMode(), QTextOption::WrapAnywhere);

        QTextLayout* layout = text->document()->firstBlock().layout();
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, c.text);
        const QFontMetricsF metrics(text->font());
        int characters = 0;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            characters += line.textLength();
            const int end = line.textStart() + line.textLength();
            breaks.setPosition(end);
            if (i + 1 == layout->lineCount() || breaks.isAtBoundary()) continue;
            SCOPED_TRACE(i);
            // Broken inside a word: the next character would not have fitted.
            EXPECT_GT(line.naturalTextWidth() + metrics.horizontalAdvance(c.text.at(end)), line.width() - 1);
            // and a word that fits a line is never broken: this one began the line or before it.
            if (!c.wordLongerThanAnyLine) EXPECT_LE(breaks.toPreviousBoundary(), line.textStart());
        }
        EXPECT_EQ(characters, c.text.size());
        EXPECT_GT(layout->lineCount(), 1);
        EXPECT_EQ(qCeil(text->document()->size().height()), text->viewport()->height());

        text->selectAll();
        text->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.text);
    }
}

// A symbol label shows the theme's drawing for the pixels it is painted into: on a screen of ratio 2
// (or 1.5) not its 16 px drawing stretched, and after its window moves to a screen of another
// ratio the drawing for that one.
TEST(SymbolLabelTest, ShowsTheSymbolDrawnForThePixelsItIsPaintedInto) {
    std::unique_ptr<QLabel> toned(symbolLabel("gearshape", 16, TextTone::secondary));
    std::unique_ptr<QLabel> coloured(symbolLabel("gearshape", 16, QColor(200, 40, 40)));
    for (QLabel* label : {toned.get(), coloured.get()}) {
        label->adjustSize();
        ASSERT_EQ(label->size(), QSize(16, 16));
        for (qreal ratio : {2.0, 1.0, 1.5}) {
            QImage shown(QSize(16, 16) * ratio, QImage::Format_ARGB32_Premultiplied);
            shown.setDevicePixelRatio(ratio);
            shown.fill(Qt::transparent);
            label->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
            EXPECT_EQ(symbolCoverage(shown), symbolCoverage(themeDrawing("gearshape", 16, ratio)))
                << "ratio " << ratio << (label == toned.get() ? ", toned" : ", coloured");
        }
        EXPECT_EQ(label->size(), QSize(16, 16));
    }
}

// A tooltip as the person reads it: the markup's text, without the zero-width spaces that only
// offer line breaks.
QString readTooltip(const QString& tip) {
    QString text = tip;
    text.remove(QChar(0x200B));
    return text;
}

// Outside text as a tooltip: escaped and whole while it is short; a run with no break that is
// wider than a tooltip's line may break between any two of its characters, never inside one; a
// huge text keeps its beginning and end with "…" between.
TEST(EscapedTooltipTest, BreaksRunsTooWideForALineAndKeepsTheEndsOfAHugeText) {
    const QString folder = QString(QStringLiteral("ci-artifacts_")).leftJustified(225, QLatin1Char('x'));
    QString doubleStruck;  // letters outside the basic plane: two UTF-16 units each
    while (doubleStruck.size() < 400) doubleStruck += QString::fromUcs4(U"\U0001D538\U0001D539");
    const struct Case {
        const char* name;
        QString text;
        bool broken;
        bool cut;
    } cases[] = {
        {"words", QStringLiteral("R&D <2026> quarterly reporting pipeline"), false, false},
        {"a word that fits a line", QStringLiteral("AnasiPhoneFifteenProMaxKeptInTheTopDrawerAtHome"), false, false},
        {"an unbroken folder", QStringLiteral("/home/me/work/") + folder, true, false},
        {"two-unit letters", doubleStruck, true, false},
        {"accents made of two characters", QString(QStringLiteral("e\u0301")).repeated(150), true, false},
        {"900,000 characters", QStringLiteral("/home/me/") + QString(900'000, QLatin1Char('a')) + QStringLiteral("/end<&>"),
         true, true},
        {"cut inside a two-unit letter", QStringLiteral("x") + doubleStruck.repeated(2), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tip = escapedTooltip(c.text);
        ASSERT_TRUE(tip.startsWith(QStringLiteral("<qt>")) && tip.endsWith(QStringLiteral("</qt>")));
        const QString body = tip.mid(4, tip.size() - 9);
        EXPECT_EQ(body.contains(QChar(0x200B)), c.broken);
        for (qsizetype i = body.indexOf(QChar(0x200B)); i >= 0; i = body.indexOf(QChar(0x200B), i + 1)) {
            ASSERT_GT(i, 0);
            ASSERT_LT(i + 1, body.size());
            EXPECT_FALSE(body[i - 1].isHighSurrogate() || body[i + 1].isLowSurrogate() || body[i + 1].isMark()) << i;
        }
        const QString read = readTooltip(body);
        EXPECT_TRUE(QStringView(read).isValidUtf16());
        if (!c.cut) {
            EXPECT_EQ(read, c.text.toHtmlEscaped());
            continue;
        }
        EXPECT_LE(read.size(), 520);
        const qsizetype ellipsis = read.indexOf(QChar(0x2026));
        ASSERT_GT(ellipsis, 200);
        EXPECT_TRUE(c.text.toHtmlEscaped().startsWith(read.left(ellipsis)));
        EXPECT_TRUE(c.text.toHtmlEscaped().endsWith(read.mid(ellipsis + 1)));
        EXPECT_GT(read.size() - ellipsis, 200);
    }
}

// A name cut with "…" shows whole as its tooltip, and the tooltip lies within the screen: a card's
// working folder and the tray panel's project, each ending in a 225-character folder name with no
// break in it, and a tooltip of the largest text a request may carry. Qt's offscreen screen is set
// as the process starts, so this test runs again in a child process on a 1366x768 screen, a common
// laptop's, and makes its checks there.
TEST(EscapedTooltipTest, AShownTooltipOfALongNameLiesWithinTheScreen) {
    if (!testing::onScreenOfItsOwn(1366, 768)) return;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(screen, QRect(0, 0, 1366, 768));
    const AppLocalization english("en");
    const QString folder = QString(QStringLiteral("ci-artifacts_")).leftJustified(225, QLatin1Char('7'));
    Approval request;
    request.id = "appr_1";
    request.agent = "claude";
    request.cwd = "/home/me/work/" + folder.toStdString();
    request.title = "Bash";
    request.detail = "make test";

    WorkApprovalCard card(english, {});
    card.setData(request, std::nullopt, true);
    card.resize(360, card.sizeHint().height());
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    QWidget* path = nullptr;
    for (QWidget* w : card.findChildren<QWidget*>())
        if (readTooltip(w->toolTip()).contains(folder)) path = w;
    ASSERT_NE(path, nullptr);

    MenuPanelActions quiet{[](std::optional<AppSection>) {}, [](const std::string&) {}, [] { return true; }, [] {}};
    MenuPanel panel(quiet);
    panel.setContent(menuPanelContent(1, {request}, std::nullopt, english), english);
    panel.popUp(QRect(1300, 0, 24, 24));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QWidget* project = panel.findChild<QWidget*>(QStringLiteral("menu.request.project"));
    ASSERT_NE(project, nullptr);

    auto shownTip = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("qtooltip_label") && w->isVisible()) return qobject_cast<QLabel*>(w);
        return static_cast<QLabel*>(nullptr);
    };
    const QString huge = QStringLiteral("/home/me/") + QString(900'000, QLatin1Char('a')) + QStringLiteral("/") + folder;
    const struct Shown {
        const char* name;
        QWidget* widget;
        std::function<void(QPoint)> rest;
    } shown[] = {
        {"the card's working folder", path, {}},
        {"the panel's project", project, {}},
        {"the largest text", path, [&](QPoint at) { QToolTip::showText(at, escapedTooltip(huge), path); }},
    };
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.name);
        QToolTip::hideText();
        const QPoint at = s.widget->mapToGlobal(s.widget->rect().center());
        if (s.rest) {
            s.rest(at);
        } else {
            QHelpEvent rest(QEvent::ToolTip, s.widget->rect().center(), at);
            QApplication::sendEvent(s.widget, &rest);
        }
        ASSERT_TRUE(gavelink::testing::pumpUntil([&] { return shownTip() != nullptr; }));
        QLabel* tip = shownTip();
        const QRect where = tip->frameGeometry();
        EXPECT_TRUE(screen.contains(where)) << where.width() << " x " << where.height() << " at " << where.x() << ","
                                            << where.y();
        EXPECT_TRUE(readTooltip(tip->text()).contains(folder));
    }
    QToolTip::hideText();
    panel.hide();
}

// The frames are openbox's at 14-point text (a 27 px title bar, 1 px sides, a 5 px bottom edge) and at
// the usual size (a 20 px title bar). Before the window manager frames a window its frame is not known.
TEST(ContentFitTest, TheWindowAndItsFrameStayInTheRoomForWindows) {
    const QMargins large(1, 27, 1, 5);
    const QMargins usual(1, 20, 1, 5);
    const QRect small(0, 0, 1024, 576);  // 1024x600 less a 24 px panel at the bottom
    struct Case {
        const char* name;
        ContentHeight height;
        QRect available;
        std::optional<QMargins> frame;
        int line;
        QRect geometry;
        int content;
        int fittedHeight;
        QRect fittedGeometry;
    } cases[] = {
        // Where the content fits, the window stays as it is, framed or not.
        {"1920x1080, framed", ContentHeight::atLeast, {0, 0, 1920, 1048}, usual, 15, {670, 250, 580, 520}, 520, 520,
         {670, 250, 580, 520}},
        {"1920x1080, not framed yet", ContentHeight::atLeast, {0, 0, 1920, 1048}, std::nullopt, 15,
         {670, 250, 580, 520}, 520, 520, {670, 250, 580, 520}},
        // A window the user made taller keeps its height.
        {"taller than its content", ContentHeight::atLeast, {0, 0, 1366, 736}, usual, 15, {393, 50, 580, 600}, 400,
         400, {393, 50, 580, 600}},
        // Content taller than the room: before the frame is known a title bar of two lines is left for it.
        {"small screen, not framed yet", ContentHeight::atLeast, small, std::nullopt, 24, {222, 0, 580, 576}, 700,
         522, {222, 48, 580, 522}},
        // Framed, the window takes the room the real frame leaves and moves down below its title bar.
        {"small screen, framed", ContentHeight::atLeast, small, large, 24, {222, 0, 580, 576}, 700, 544,
         {222, 27, 580, 544}},
        {"small screen, panel on top", ContentHeight::atLeast, {0, 24, 1024, 576}, large, 24, {222, 24, 580, 576},
         700, 544, {222, 51, 580, 544}},
        // A fitted window grown past the bottom of the room moves up.
        {"fitted, grown", ContentHeight::fitted, {0, 0, 1366, 736}, usual, 15, {393, 500, 580, 200}, 300, 300,
         {393, 431, 580, 300}},
        {"fitted, shrunk", ContentHeight::fitted, {0, 0, 1366, 736}, usual, 15, {393, 300, 580, 400}, 300, 300,
         {393, 300, 580, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ContentFit fit = fitToContent(c.height, c.available, c.frame, c.line, c.geometry, c.content);
        EXPECT_EQ(fit.height, c.fittedHeight);
        EXPECT_EQ(fit.geometry, c.fittedGeometry);
        // The real frame, once known, is no taller than the one guessed before.
        EXPECT_TRUE(c.available.contains(fit.geometry.marginsAdded(c.frame.value_or(large))));
    }
}

}  // namespace
}  // namespace gavelink
