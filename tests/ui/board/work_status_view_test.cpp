#include "ui/board/work_status_view.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QRegularExpression>
#include <QEnterEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QStyle>
#include <QTextLayout>
#include <QtMath>
#include <QToolTip>
#include <gtest/gtest.h>

#include "app/board/board_test_support.h"
#include "ui/board/work_status_cards.h"
#include "ui/board/work_status_presenters.h"
#include "ui/board/work_status_sessions_area.h"
#include "ui/main/app_page.h"
#include "ui/main/widget_parts.h"
#include "qt_main/application_style.h"
#include "qt_main/command_lines.h"
#include "qt_main/dark_palette.h"
#include "qt_main/event_wait.h"
#include "qt_main/keyboard_focus.h"
#include "qt_main/tab_order.h"
#include "shell/desktop_style.h"

namespace gavelink {
namespace {

using namespace gavelink::testing;
using namespace std::chrono_literals;
using CardID = WorkStatusBoard::CardID;

ApprovalResult accepted(const std::string& id, ApprovalDecision d) {
    return {ApprovalResult::Outcome::accepted, id, ApprovalState::resolved, d, ApprovalResolutionReason::user, at(50)};
}

std::vector<Approval> approvals(int n) {
    std::vector<Approval> list;
    for (int i = 0; i < n; ++i) list.push_back(approval("a" + std::to_string(i), i));
    return list;
}

// Every text a widget tree shows in visible labels, buttons and clamped texts.
QStringList shownTexts(const QWidget* root) {
    QStringList texts;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root->window())) continue;
        if (auto* l = qobject_cast<const QLabel*>(w)) texts << l->text();
        else if (auto* b = qobject_cast<const QAbstractButton*>(w)) texts << b->text();
        else if (auto* c = dynamic_cast<const ClampedText*>(w)) texts << c->text();
    }
    return texts;
}

// The cards are plain widgets without their own meta-object, so they are told apart by type.
std::vector<WorkSessionCard*> sessionCards(QWidget* root) {
    std::vector<WorkSessionCard*> cards;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* c = dynamic_cast<WorkSessionCard*>(w)) cards.push_back(c);
    return cards;
}

struct ViewTest : ::testing::Test {
    ManualScheduler scheduler;
    WorkStatusModel model{scheduler};
    FakeUiState ui{model};
    AppLocalization en{"en"};
    std::vector<CardID> revealed;
    std::unique_ptr<WorkStatusView> view;

    void SetUp() override {
        ui.windowShown = true;
        WorkStatusView::Options options;
        options.clock = [] { return at(600); };
        options.reveal = [this](const CardID& id) { revealed.push_back(id); };
        view = std::make_unique<WorkStatusView>(ui, en, options);
        view->resize(600, 900);  // two columns
        view->show();
    }

    WorkApprovalCard* card(const std::string& id) {
        return dynamic_cast<WorkApprovalCard*>(view->cardWidget(CardID::approval(id)));
    }
    QPushButton* control(const std::string& id, const char* name) {
        return card(id)->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    void pointer(QWidget* w, bool enter) {
        if (enter) {
            QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(w, &e);
        } else {
            QEvent e(QEvent::Leave);
            QApplication::sendEvent(w, &e);
        }
    }
    int shownCards() {
        int n = 0;
        for (const auto& id : model.board().visibleIDs()) n += view->cardWidget(id) != nullptr;
        return n;
    }
};

TEST_F(ViewTest, AllowOnceSubmitsOnceShowsTheReceiptAndGoesAfterThePointerLeaves) {
    model.update(std::vector{approval("a")}, snapshot({}));
    pointer(card("a"), true);
    control("a", "allow")->click();
    control("a", "allow")->click();  // the busy card offers no second submit
    EXPECT_EQ(ui.decisions, (std::vector<std::pair<std::string, std::string>>{{"a", "allow"}}));
    EXPECT_TRUE(shownTexts(card("a")).contains("Submitting decision…"));

    ui.answer("a", accepted("a", ApprovalDecision::allow));
    EXPECT_TRUE(shownTexts(card("a")).contains("Recorded: Approved once"));
    EXPECT_TRUE(shownTexts(card("a")).contains("Decision recorded"));

    scheduler.advance(1200ms);
    ASSERT_NE(card("a"), nullptr) << "held while the pointer is on it";
    pointer(card("a"), false);
    scheduler.advance(149ms);
    EXPECT_NE(card("a"), nullptr);
    scheduler.advance(1ms);
    EXPECT_EQ(card("a"), nullptr);
    EXPECT_NE(view->cardWidget(CardID::emptyApprovals()), nullptr);
}

TEST_F(ViewTest, ARefusedOrInvisibleDecisionStartsNothing) {
    model.update(std::vector{approval("a"), approval("b")}, snapshot({}));
    // A command for "a" already in flight from elsewhere: the card offers no decision.
    ui.decide("a", "deny", [](const ApprovalResult&) {});
    view->stateChanged();
    EXPECT_FALSE(control("a", "allow")->isEnabled());
    EXPECT_TRUE(control("b", "allow")->isEnabled());

    // The board is taken off screen; a click that was already on its way reaches the old card.
    QPointer<QPushButton> deny = control("b", "deny");
    ui.windowShown = false;
    ui.updateBoardVisibility();
    ASSERT_TRUE(deny);
    deny->click();
    EXPECT_EQ(ui.decisions.size(), 1u);
    EXPECT_TRUE(model.board().progress.empty());
}

// A card made later for a request made earlier stands before the older ones in the grid, at the
// front or in the middle, and the cards after one that goes move up; after each change Tab reaches
// the cards where they stand, row by row, each card whole before the next.
TEST_F(ViewTest, TabGoesThroughTheCardsAsTheyStandInTheGrid) {
    model.editBoard([](WorkStatusBoard& board) { board.expanded = true; });
    const std::vector<std::vector<Approval>> steps{
        {approval("b", 5), approval("d", 7), approval("f", 9)},
        {approval("a", 1), approval("b", 5), approval("c", 6), approval("d", 7), approval("f", 9)},
        {approval("a", 1), approval("c", 6), approval("d", 7), approval("e", 8), approval("f", 9)},
    };
    for (const std::vector<Approval>& step : steps) {
        // The focus the last walk left holds the board as it stands: let go, a change is laid out.
        if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
        model.update(step, snapshot({session("s1")}));
        scheduler.advance(2s);  // a request that went shows its receipt for a moment, then its card goes
        std::vector<QWidget*> approvalCards;
        for (const Approval& a : step) approvalCards.push_back(card(a.id));
        std::vector<QWidget*> shown;
        for (const CardID& id : model.board().visibleIDs()) shown.push_back(view->cardWidget(id));
        ASSERT_EQ(shown.size(), step.size() + 1);
        ASSERT_EQ(std::vector<QWidget*>(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(step.size())),
                  approvalCards);

        const std::vector<QWidget*> stops = testing::tabStops(view.get());
        std::vector<QWidget*> reached;
        for (QWidget* stop : stops)
            for (QWidget* c : shown)
                if ((c == stop || c->isAncestorOf(stop)) && (reached.empty() || reached.back() != c))
                    reached.push_back(c);
        EXPECT_EQ(std::vector<QWidget*>(reached.begin(), reached.begin() + std::min(step.size(), reached.size())),
                  approvalCards)
            << step.size() << " cards";
        for (size_t i = 1; i < stops.size(); ++i)
            EXPECT_TRUE(testing::readAfter(stops[i - 1], stops[i]))
                << stops[i]->objectName().toStdString() << " after " << stops[i - 1]->objectName().toStdString();
    }
}

TEST_F(ViewTest, CardsKeepTheirWidgetsAcrossUpdatesThatChangeNothing) {
    model.update(approvals(3), snapshot({session("s1")}));
    const int built = view->cardConstructions();
    QWidget* first = view->cardWidget(CardID::approval("a0"));
    model.update(approvals(3), snapshot({session("s1")}));
    model.update(approvals(3), snapshot({session("s1")}));
    EXPECT_EQ(view->cardConstructions(), built);
    EXPECT_EQ(view->cardWidget(CardID::approval("a0")), first);
}

TEST_F(ViewTest, AnUnrelatedChangeLeavesTheOtherCardsAndTheFocusAlone) {
    model.editBoard([](WorkStatusBoard& board) { board.expanded = true; });
    model.update(approvals(3), snapshot({session("s1"), session("s2")}));
    std::vector<std::pair<CardID, QPointer<QWidget>>> before;
    for (const auto& id : model.board().visibleIDs()) before.emplace_back(id, view->cardWidget(id));
    const int built = view->cardConstructions();
    QApplication::setActiveWindow(view.get());
    QPointer<QPushButton> allow = control("a1", "allow");
    allow->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(allow->hasFocus());

    model.update(approvals(4), snapshot({session("s1"), session("s2")}));
    EXPECT_EQ(view->cardConstructions(), built) << "the focus holds the board: no card is rebuilt";
    for (const auto& [id, widget] : before) {
        ASSERT_TRUE(widget) << id.value;
        EXPECT_EQ(view->cardWidget(id), widget.data()) << id.value;
        EXPECT_TRUE(widget->isVisible()) << id.value;
    }
    ASSERT_TRUE(allow);
    EXPECT_TRUE(allow->hasFocus());
    EXPECT_EQ(model.focused(), "a1");

    allow->clearFocus();
    scheduler.advance(1s);
    EXPECT_EQ(view->cardConstructions(), built + 1) << "released, only the new approval gets a card";
    for (const auto& [id, widget] : before) EXPECT_EQ(view->cardWidget(id), widget.data()) << id.value;
}

TEST_F(ViewTest, ShowAllAndCollapse) {
    auto* toggle = view->findChild<QPushButton*>("overview.work.toggle");
    model.update(approvals(4), snapshot({}));
    EXPECT_FALSE(toggle->isVisibleTo(view.get()));
    model.update(approvals(5), snapshot({}));
    ASSERT_TRUE(toggle->isVisibleTo(view.get()));
    EXPECT_EQ(toggle->text(), "Show all");
    EXPECT_EQ(shownCards(), 4);
    toggle->click();
    EXPECT_EQ(toggle->text(), "Collapse");
    EXPECT_EQ(shownCards(), 5);
    toggle->click();
    EXPECT_EQ(toggle->text(), "Show all");
    EXPECT_EQ(shownCards(), 4);
}

// A card that holds the focus and goes (collapsed away, decided, dismissed) leaves the page where
// the user is: the focus goes to the board's toggle, or to the board, and nothing scrolls. Qt would
// hand it to the next control in the window and scroll the page there, under the user's pointer.
TEST(BoardFocusTest, AFocusedCardThatGoesLeavesThePageWhereItWas) {
    ManualScheduler scheduler;
    WorkStatusModel model{scheduler};
    FakeUiState ui{model};
    ui.windowShown = true;
    const AppLocalization en("en");
    AppPage page(QStringLiteral("Overview"), true);
    WorkStatusView::Options options;
    options.clock = [] { return at(600); };
    auto* view = new WorkStatusView(ui, en, options);
    page.content()->addWidget(view);
    auto* gap = new QWidget;
    gap->setMinimumHeight(900);
    page.content()->addWidget(gap);
    auto* below = new QPushButton(QStringLiteral("Computer service"));
    page.content()->addWidget(below);
    page.resize(700, 420);
    ASSERT_TRUE(giveFocus(below));
    QScrollBar* scroll = page.verticalScrollBar();
    auto* toggle = view->findChild<QPushButton*>("overview.work.toggle");
    const auto control = [&](const std::string& id, const char* name) -> QPushButton* {
        auto* card = view->cardWidget(CardID::approval(id));
        return card ? card->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
    };
    // The board lets a card go (its receipt read, say) while the card holds the focus.
    const auto letGo = [&model](std::string id) {
        return [&model, id] {
            model.editBoard([&](WorkStatusBoard& board) {
                board.dismissed.insert(id);
                board.layout(true);
            });
        };
    };

    struct Case {
        const char* how;
        int approvals;
        std::string card;
        const char* focused;  // the card's control that holds the focus
        std::function<void()> goAway;
        QWidget* heir;
    };
    const Case cases[] = {
        {"a card of a board with no toggle", 2, "a1", "original", letGo("a1"), view},
        {"Collapse clicked", 12, "a9", "original", [&] { QTest::mouseClick(toggle, Qt::LeftButton); }, toggle},
        {"let go by the board", 12, "a8", "original", letGo("a8"), toggle},
        {"dismissed", 12, "a7", "dismiss", [&] { QTest::keyClick(control("a7", "dismiss"), Qt::Key_Space); }, toggle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        model.update(approvals(c.approvals), snapshot({}));
        scheduler.advance(1s);  // the hold of the case before has ended
        model.editBoard([&](WorkStatusBoard& board) {
            board.expanded = c.approvals > 4;  // a board of two has no toggle
            board.layout(true);
        });
        ASSERT_EQ(toggle->isVisibleTo(view), c.heir == toggle);
        if (std::string_view(c.focused) == "dismiss") {  // a decided card offers to be dismissed
            control(c.card, "deny")->click();
            ui.answer(c.card, accepted(c.card, ApprovalDecision::deny));
        }
        QPushButton* held = control(c.card, c.focused);
        ASSERT_NE(held, nullptr);
        ASSERT_TRUE(held->isVisibleTo(view));
        held->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(held->hasFocus());
        ASSERT_TRUE(pumpUntil([&] { return scroll->maximum() > 0; })) << "the page laid out";
        scroll->setValue(0);
        c.goAway();
        EXPECT_EQ(view->cardWidget(CardID::approval(c.card)), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), c.heir);
        EXPECT_EQ(scroll->value(), 0);
        EXPECT_EQ(model.focused(), std::nullopt);
        below->setFocus(Qt::TabFocusReason);
    }
}

TEST_F(ViewTest, TheWidthDecidesTheColumns) {
    for (const auto& [width, columns] : std::vector<std::pair<int, int>>{{571, 1}, {572, 2}, {250, 1}, {864, 3}}) {
        view->resize(width, 900);
        EXPECT_EQ(model.board().columns, columns) << width;
    }
}

TEST_F(ViewTest, DismissWhileHoveredRemovesTheCardAndItsHover) {
    model.update(std::vector{approval("a"), approval("b")}, snapshot({}));
    control("a", "deny")->click();
    ui.answer("a", accepted("a", ApprovalDecision::deny));
    // The pointer itself is off the board: on X11 the server knows where it is, and "b", which
    // slides into the dismissed card's place, would be hovered for real if it were there.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const QPoint away = view->mapToGlobal(QPoint(view->width() + 100, view->height() / 2));
    QCursor::setPos(away);
    ASSERT_EQ(QCursor::pos(), away);
    QApplication::processEvents();  // what the move told the window
    pointer(card("a"), true);
    ASSERT_TRUE(giveFocus(control("a", "dismiss")));
    ASSERT_EQ(model.focused(), "a");
    control("a", "dismiss")->click();
    EXPECT_EQ(card("a"), nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(model.hovered().empty());
    EXPECT_EQ(model.focused(), std::nullopt);
    scheduler.advance(150ms);
    EXPECT_FALSE(model.board().isHeld());
}

TEST_F(ViewTest, CardControlsTakeFocusOnlyFromTheKeyboard) {
    model.update(std::vector{approval("a")}, snapshot({}));
    for (const char* name : {"original", "allow", "deny", "check", "dismiss"})
        EXPECT_EQ(control("a", name)->focusPolicy(), Qt::TabFocus) << name;
}

TEST_F(ViewTest, RevealExpandsTheBoardAndScrollsToTheCard) {
    model.update(approvals(6), snapshot({}));
    ASSERT_EQ(card("a5"), nullptr);
    ui.toReveal = "a5";
    view->stateChanged();
    EXPECT_TRUE(model.board().expanded);
    EXPECT_EQ(ui.toReveal, std::nullopt);
    EXPECT_NE(card("a5"), nullptr);
    QApplication::processEvents();
    EXPECT_EQ(revealed, std::vector{CardID::approval("a5")});
}

TEST_F(ViewTest, ARevealForACardNotThereYetWaitsForIt) {
    model.update(approvals(1), snapshot({}));
    ui.toReveal = "late";
    view->stateChanged();
    QApplication::processEvents();
    EXPECT_TRUE(revealed.empty());

    auto list = approvals(1);
    list.push_back(approval("late", 30));
    model.update(list, snapshot({}));
    QApplication::processEvents();
    EXPECT_EQ(revealed, std::vector{CardID::approval("late")});

    // One that is decided before it ever gets a card is forgotten.
    ui.toReveal = "gone";
    view->stateChanged();
    list.push_back(resolved(approval("gone"), "allow"));
    model.update(list, snapshot({}));
    list.back().state = ApprovalState::pending;  // a later store with the same id pending again
    model.update(list, snapshot({}));
    QApplication::processEvents();
    EXPECT_EQ(revealed.size(), 1u);
}

TEST_F(ViewTest, UnreadableApprovalsShowInHeaderBannerAndPlaceholder) {
    ui.readIssue = "Local record storage unavailable. Decisions are not confirmed; check local storage and retry.";
    model.update(std::nullopt, snapshot({}));
    view->stateChanged();
    const QStringList texts = shownTexts(view.get());
    EXPECT_TRUE(texts.contains("Pending approvals: —"));
    EXPECT_TRUE(texts.contains(QString::fromStdString(*ui.readIssue)));
    EXPECT_TRUE(texts.contains("Requests unavailable"));
    EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("Previous"); }));
}

TEST_F(ViewTest, OutsideTextStaysPlainAndTheFullPathTooltipIsEscaped) {
    Approval a = approval("a");
    a.title = "<b>bold</b>";
    a.cwd = "/home/u/<img src=x>";
    model.update(std::vector{a}, snapshot({}));
    const QStringList texts = shownTexts(card("a"));
    EXPECT_TRUE(texts.contains("<b>bold</b>"));
    bool escaped = false;
    for (QWidget* w : card("a")->findChildren<QWidget*>())
        escaped = escaped || w->toolTip().contains("&lt;img src=x&gt;");
    EXPECT_TRUE(escaped);
}

// Whether a clamped text left anything out, line ends being laid out as spaces.
TEST(ClampedTextTest, ElisionIsToldApartFromAFittingText) {
    const QFont font = QApplication::font();
    const QString sentence = "Storage on this computer is unavailable. The decision is not confirmed.";
    const int whole = QFontMetrics(font).horizontalAdvance(sentence) + 8;
    struct Case {
        const char* name;
        QString text;
        int maxLines;
        Qt::TextElideMode mode;
        int width;
        bool elided;
    } cases[] = {
        {"fits on one of three lines", sentence, 3, Qt::ElideRight, whole, false},
        {"needs more than three lines", sentence, 3, Qt::ElideRight, whole / 6, true},
        {"a line end fits as a space", "Storage on this computer is unavailable.\nThe decision is not confirmed.", 3,
         Qt::ElideRight, whole, false},
        {"one line, middle, fits", sentence, 1, Qt::ElideMiddle, whole, false},
        {"one line, middle, too long", sentence, 1, Qt::ElideMiddle, whole / 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClampedLines shown = clampedLines(c.text, font, c.width, c.maxLines, c.mode);
        EXPECT_EQ(shown.elided, c.elided);
        EXPECT_LE(shown.lines.size(), c.maxLines);
    }
}

// A line is as tall as the tallest font it is drawn in: a command or title holding Han text is set in
// a fallback font taller than the primary one, and lines sized from the primary font alone lose the
// descenders of g, p and y.
TEST(ClampedTextTest, EachLineHasTheHeightOfTheTallestFontItIsDrawnIn) {
    QWidget parent;
    for (const QFont& font : {QApplication::font(), monospacedCalloutFont(parent), captionFont(parent)}) {
        SCOPED_TRACE(font.toString().toStdString());
        const QString mixed = QString::fromUtf8("git log --grep 言語ファイルを更新 -p");
        QTextLayout layout(mixed, font);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const int needed = qCeil(line.ascent()) + qCeil(line.descent());

        ClampedText text(2, Qt::ElideRight);
        text.setFont(font);
        text.setText(mixed);
        EXPECT_GE(text.sizeHint().height(), 2 * needed);
    }
}

// A card's command breaks as a terminal breaks it, at every width the card can take: a line
// ending in "-" or "--" would read as another command.
TEST_F(ViewTest, ACardsCommandBreaksOnlyWhereTheWidthForcesIt) {
    for (const QString& command : commandsWithOptions()) {
        SCOPED_TRACE(command.toStdString());
        Approval a = approval("a");
        a.detail = command.toStdString();
        model.update(std::vector{a}, snapshot({}));
        ClampedText* shown = nullptr;
        for (QWidget* w : control("a", "original")->findChildren<QWidget*>())
            if (auto* c = dynamic_cast<ClampedText*>(w)) shown = c;
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->text(), command);
        for (int width = 120; width <= 420; width += 9) {
            shown->resize(width, shown->height());
            const QStringList lines = shown->shownLines().lines;
            ASSERT_EQ(lines.size(), 2) << width;
            EXPECT_TRUE(brokenOnlyWhereFull(command, lines, shown->font(), width));
        }
    }
}

// An elided text shows all of itself, escaped, when the pointer rests on it; a fitting one shows
// no tooltip, and a tooltip its owner set (the full path) is left alone.
TEST(ClampedTextTest, AnElidedTextOffersAllOfItselfAsItsTooltip) {
    const QString message = "Result not confirmed <b>yet</b>. Check before trying again, or open the full request.";
    ClampedText text(3, Qt::ElideRight);
    text.setText(message);
    const int wide = QFontMetrics(text.font()).horizontalAdvance(message) + 8;
    text.resize(wide, 60);
    text.show();
    auto restOn = [&] {
        QHelpEvent rest(QEvent::ToolTip, QPoint(2, 2), text.mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(&text, &rest);
        return (QToolTip::isVisible() ? QToolTip::text() : QString()).toStdString();
    };
    EXPECT_EQ(text.elidedTextTip(), QString());
    EXPECT_EQ(restOn(), "");

    text.resize(wide / 6, 60);
    EXPECT_EQ(restOn(), ("<qt>" + message.toHtmlEscaped() + "</qt>").toStdString());

    text.setToolTip("the owner's own");
    EXPECT_EQ(restOn(), "the owner's own");
    QToolTip::hideText();
}

// The receipt line is marked for screen readers as changing often, in the card's language.
// How many of the pixels a widget draws are `colour`, give or take the rounding of blending.
int pixelsOf(QWidget& widget, const QColor& colour) {
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) <= 6)
                ++count;
        }
    return count;
}

// A theme change while the board is shown recolours its symbols and clamped texts, which keep
// their tone rather than the colour it had in the palette they were made in.
TEST(BoardToneTest, SymbolsAndClampedTextsFollowAPaletteChange) {
    const QPalette light = QApplication::style()->standardPalette();
    const QPalette dark = testing::darkPalette();
    ASSERT_NE(attentionColour(light), attentionColour(dark));
    ASSERT_NE(secondaryColour(light), secondaryColour(dark));

    SymbolView symbol;
    symbol.setSymbol("exclamationmark.triangle", TextTone::attention);
    ClampedText text(1, Qt::ElideRight);
    QFont large = text.font();
    large.setPixelSize(40);
    text.setFont(large);
    text.resize(200, 60);
    text.setText(QStringLiteral("IIII"));
    text.setTone(TextTone::secondary);
    struct Case {
        QWidget* widget;
        QColor (*colour)(const QPalette&);
    };
    for (const Case& c : {Case{&symbol, &attentionColour}, Case{&text, &secondaryColour}}) {
        c.widget->setPalette(light);
        EXPECT_GT(pixelsOf(*c.widget, c.colour(light)), 0);
        c.widget->setPalette(dark);
        EXPECT_GT(pixelsOf(*c.widget, c.colour(dark)), 0);
        EXPECT_EQ(pixelsOf(*c.widget, c.colour(light)), 0);
    }
}

TEST(WorkApprovalCardTest, TheReceiptSaysInTheCardsLanguageThatItUpdatesFrequently) {
    for (const char* language : {"en", "zh-Hans", "zh-Hant", "ja"}) {
        SCOPED_TRACE(language);
        const AppLocalization l10n{language};
        WorkApprovalCard card(l10n, {});
        card.setData(approval("a"), WorkStatusBoard::Progress::receipt(accepted("a", ApprovalDecision::allow), false), true);
        const QString line = l10n.text(receiptLine(accepted("a", ApprovalDecision::allow)));
        const QLabel* receipt = nullptr;
        for (const QLabel* l : card.findChildren<QLabel*>())
            if (l->text() == line) receipt = l;
        ASSERT_NE(receipt, nullptr);
        const std::string description = receipt->accessibleDescription().toStdString();
        EXPECT_EQ(description, l10n.text("Updates frequently").toStdString());
        if (std::string(language) != "en") {
            EXPECT_NE(description, "Updates frequently");
        }
    }
}

// Whether `card` shows `text` whole: a visible label or clamped text holds all of it, at least as
// tall as its lines are (a wrapped one as tall as its width makes it), and lies within the card.
::testing::AssertionResult shownWhole(const QWidget& card, const QString& text) {
    for (const QWidget* w : card.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&card)) continue;
        bool whole = false;
        if (auto* label = qobject_cast<const QLabel*>(w); label && label->text() == text) {
            whole = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                      : label->width() >= label->sizeHint().width();
        } else if (auto* clamped = dynamic_cast<const ClampedText*>(w); clamped && clamped->text() == text) {
            whole = clamped->elidedTextTip().isEmpty() && clamped->height() >= clamped->sizeHint().height();
        } else {
            continue;
        }
        const QRect where(w->mapTo(&card, QPoint(0, 0)), w->size());
        if (whole && card.rect().contains(where)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << text.toStdString() << " is cut short in a " << w->width() << " x "
                                             << w->height() << " widget at " << where.y() << " of a card "
                                             << card.height() << " tall";
    }
    return ::testing::AssertionFailure() << text.toStdString() << " is not shown";
}

// What a card tells about its request (the result to check, the receipt, what it is doing) can be
// read whole in every language: it wraps within the card, which grows when it must.
TEST(WorkApprovalCardTest, EveryMessageACardShowsIsReadableWhole) {
    using Progress = WorkStatusBoard::Progress;
    auto result = [](ApprovalResult::Outcome outcome, std::optional<ApprovalState> state = std::nullopt) {
        ApprovalResult r;
        r.outcome = outcome;
        r.approvalId = "a1";
        r.state = state;
        return r;
    };
    const ApprovalResult expired = result(ApprovalResult::Outcome::alreadyFinished, ApprovalState::expired);
    const struct Case {
        Progress progress;
        std::string message;
    } cases[] = {
        {Progress::needsCheck(result(ApprovalResult::Outcome::storageUnavailable)),
         needsCheckMessage(result(ApprovalResult::Outcome::storageUnavailable))},
        {Progress::needsCheck(), needsCheckMessage(std::nullopt)},
        {Progress::needsCheck(result(ApprovalResult::Outcome::notFound)), needsCheckMessage(result(ApprovalResult::Outcome::notFound))},
        {Progress::receipt(accepted("a1", ApprovalDecision::allow), false), receiptLine(accepted("a1", ApprovalDecision::allow))},
        {Progress::receipt(expired, false), receiptLine(expired)},
        {Progress::receipt(expired, false), approvalHeadline(Progress::receipt(expired, false))},
        {Progress::sending(ApprovalDecision::deny), busyLine(Progress::sending(ApprovalDecision::deny))},
        {Progress::checking(), busyLine(Progress::checking())},
    };
    // The application's own style, whose buttons leave the desktop's room around their text.
    const ApplicationStyle style;
    for (const char* language : {"en", "ja", "zh-Hans", "zh-Hant"}) {
        SCOPED_TRACE(language);
        const AppLocalization l10n{language};
        ManualScheduler scheduler;
        WorkStatusModel model{scheduler};
        FakeUiState ui{model};
        ui.windowShown = true;
        WorkStatusView::Options options;
        options.clock = [] { return at(600); };
        WorkStatusView view(ui, l10n, options);
        view.resize(600, 900);
        view.show();
        model.update(std::vector{approval("a1")}, snapshot({}));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.message);
            model.editBoard([&](WorkStatusBoard& b) { b.progress.insert_or_assign("a1", c.progress); });
            QApplication::processEvents();
            const QWidget* shown = view.cardWidget(CardID::approval("a1"));
            ASSERT_NE(shown, nullptr);
            EXPECT_TRUE(shownWhole(*shown, l10n.text(c.message)));
        }
    }
}

// Two waiting requests offer two "Allow once" buttons: each names its request, and the card says
// which request it is, never an automation id.
TEST_F(ViewTest, EachCardsActionsNameTheirRequest) {
    Approval a = approval("appr_1"), b = approval("appr_2");
    a.title = "Bash: run the unit tests";
    a.detail = "ctest --preset test";
    b.title = "Bash: delete the build folder";
    b.detail = "rm -rf build";
    model.update(std::vector{a, b}, snapshot({}));
    for (const Approval& request : {a, b}) {
        SCOPED_TRACE(request.id);
        EXPECT_EQ(card(request.id)->accessibleName().toStdString(), request.title);
        for (const char* action : {"allow", "deny"}) {
            const QString said = control(request.id, action)->text() + ' ' + control(request.id, action)->accessibleDescription();
            EXPECT_TRUE(said.contains(QString::fromStdString(request.title))) << said.toStdString();
            EXPECT_TRUE(said.contains(QString::fromStdString(request.detail))) << said.toStdString();
        }
    }
    EXPECT_NE(control("appr_1", "allow")->accessibleDescription(), control("appr_2", "allow")->accessibleDescription());
}

TEST_F(ViewTest, OriginalOpensTheFullRequestAndHoldsTheBoard) {
    model.update(std::vector{approval("a")}, snapshot({}));
    control("a", "original")->click();
    ASSERT_TRUE(ui.presented.has_value());
    EXPECT_EQ(ui.presented->id, "a");
    EXPECT_EQ(model.reading(), "a");
}

TEST_F(ViewTest, UnconfirmedSessionsFoldOutAsActiveCards) {
    model.update(approvals(1), snapshot({session("u1", 0, ActiveSessionState::unconfirmed, 10),
                                         session("u2", 0, ActiveSessionState::unconfirmed, 20),
                                         session("u3", 0, ActiveSessionState::unconfirmed, 30)}));
    auto* area = view->sessionsArea();
    EXPECT_TRUE(shownTexts(area).contains("Unconfirmed sessions: 3"));
    EXPECT_FALSE(area->showUnconfirmed());
    // A folded list makes no cards: a board with many unconfirmed sessions would build them all on
    // every change for a list nobody sees.
    EXPECT_TRUE(sessionCards(area).empty());
    area->setShowUnconfirmed(true);
    const auto cards = sessionCards(area);
    EXPECT_EQ(cards.size(), 3u);
    for (auto* c : cards) {
        EXPECT_TRUE(c->isVisibleTo(view.get()));
        EXPECT_TRUE(shownTexts(c).contains("Last evidence"));
    }
    // Folded again, a change is kept for the next opening.
    area->setShowUnconfirmed(false);
    model.update(approvals(1), snapshot({session("u1", 0, ActiveSessionState::unconfirmed, 10),
                                         session("u4", 0, ActiveSessionState::unconfirmed, 40)}));
    area->setShowUnconfirmed(true);
    EXPECT_EQ(sessionCards(area).size(), 2u);
}

// Every text of a full board (cards, counts, toggle, banner, sessions) is at least as large as the
// desktop's smallest readable font.
TEST_F(ViewTest, NoTextIsSmallerThanTheSmallestReadableFont) {
    ui.readIssue = "Local record storage unavailable. Decisions are not confirmed; check local storage and retry.";
    ui.receivedAt = at(500);
    model.update(approvals(7), snapshot({session("s1", 0, ActiveSessionState::active, 10),
                                         session("u1", 0, ActiveSessionState::unconfirmed, 20)}));
    view->stateChanged();
    const qreal smallest = smallestReadablePointSize();
    ASSERT_GT(smallest, 0);
    int checked = 0;
    for (const QWidget* w : view->findChildren<QWidget*>()) {
        if (!qobject_cast<const QLabel*>(w) && !qobject_cast<const QAbstractButton*>(w) && !dynamic_cast<const ClampedText*>(w))
            continue;
        ++checked;
        EXPECT_GE(w->font().pointSizeF(), smallest) << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
    EXPECT_GT(checked, 20);
}

// The time of the last readable approvals in every language, without a pattern letter left over
// (Qt 6.4 draws the day period of Traditional Chinese as a literal "B").
TEST(WorkStatusViewTime, TheBannerTimeIsWrittenInTheBoardsLanguage) {
    for (const char* language : {"en", "ja", "zh-Hans", "zh-Hant"}) {
        ManualScheduler scheduler;
        WorkStatusModel model(scheduler);
        FakeUiState ui(model);
        ui.windowShown = true;
        ui.readIssue = "Local record storage unavailable. Decisions are not confirmed; check local storage and retry.";
        ui.receivedAt = at(0);
        const AppLocalization l(language);
        WorkStatusView::Options options;
        options.clock = [] { return at(600); };
        WorkStatusView view(ui, l, options);
        view.show();
        model.update(std::nullopt, snapshot({}));
        view.stateChanged();
        const QTime time = QDateTime::fromMSecsSinceEpoch(qint64(at(0).secondsSince1970() * 1000)).time();
        const QString expected = l.text("Previous approval data as of %1", {l.shortTime(time)});
        EXPECT_TRUE(shownTexts(&view).contains(expected))
            << language << ": " << expected.toStdString() << " in " << shownTexts(&view).join(" | ").toStdString();
        if (QString(language).startsWith("zh") || QString(language) == "ja")
            EXPECT_FALSE(expected.contains(QRegularExpression("[A-Za-z]"))) << language << ": " << expected.toStdString();
    }
}

}  // namespace
}  // namespace gavelink
