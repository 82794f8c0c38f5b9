#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QToolTip>

#include <functional>

#include "ui/main/approval_sheet.h"
#include "ui/main/widget_parts.h"
#include "ui/menu/copy_text.h"
#include "ui/menu/menu_panel.h"
#include "ui/menu/menu_presenters.h"
#include "qt_main/command_lines.h"
#include "qt_main/event_wait.h"
#include "qt_main/keyboard_focus.h"

using namespace gavelink;

namespace {

const AppLocalization& english() {
    static const AppLocalization l("en");
    return l;
}

Approval request(int n, std::string cwd = "/home/me/work/api") {
    Approval a;
    a.id = "appr_" + std::to_string(n);
    a.cwd = std::move(cwd);
    a.title = "Bash " + std::to_string(n);
    a.detail = "make test " + std::to_string(n);
    return a;
}

std::vector<Approval> requests(int count) {
    std::vector<Approval> out;
    for (int i = 0; i < count; ++i) out.push_back(request(i));
    return out;
}

ActiveSessionsSnapshot sessions(std::vector<ActiveSessionState> states) {
    ActiveSessionsSnapshot snapshot;
    for (auto state : states) {
        ActiveSession s;
        s.state = state;
        snapshot.sessions.push_back(s);
    }
    return snapshot;
}

QStringList texts(const QWidget& widget) {
    QStringList out;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (!label->text().isEmpty()) out << label->text();
    return out;
}

// A key pressed while the panel is open: it goes where the desktop sends it, to the panel's
// focus, or to the panel itself when no row has it.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
}

// Actions that do nothing, for tests of what the panel shows.
MenuPanelActions quietActions() {
    MenuPanelActions actions;
    actions.openMainWindow = [](std::optional<AppSection>) {};
    actions.reveal = [](const std::string&) {};
    actions.copyDiagnostics = [] { return true; };
    actions.quit = [] {};
    return actions;
}

}  // namespace

TEST(TrayLabelTest, CountAndTooltip) {
    struct Case {
        std::optional<int> count;
        QString shown;
        QString sentence;
    } cases[] = {
        {std::nullopt, QStringLiteral("\u2014"), QStringLiteral("Pending approvals unavailable")},
        {0, QString(), QStringLiteral("Pending approvals: 0")},
        {12, QStringLiteral("12"), QStringLiteral("Pending approvals: 12")},
    };
    for (const auto& c : cases) {
        const TrayLabel label = trayLabel(c.count, english());
        EXPECT_EQ(label.count, c.shown);
        EXPECT_EQ(label.tooltip, QStringLiteral("Gavelink\n") + c.sentence);
    }
    EXPECT_EQ(trayLabel(3, AppLocalization("ja")).tooltip.split('\n').value(1),
              AppLocalization("ja").text("Pending approvals: %1", {QStringLiteral("3")}));
    // The badge is drawn only when there is a count.
    const QImage bare = trayIconImage(QString(), 32);
    EXPECT_EQ(bare.pixelColor(30, 30).alpha(), 0);
    EXPECT_GT(trayIconImage(QStringLiteral("12"), 32).pixelColor(30, 24).alpha(), 0);
}

TEST(MenuPanelContentTest, RequestsBlockByCount) {
    using Requests = MenuPanelContent::Requests;
    struct Case {
        std::optional<int> count;
        int pending;
        Requests block;
        size_t rows;
        bool viewAll;
    } cases[] = {
        {std::nullopt, 2, Requests::unavailable, 0, false},  // an earlier list does not count while unreadable
        {0, 0, Requests::none, 0, false},
        {2, 2, Requests::waiting, 2, false},
        {3, 3, Requests::waiting, 2, true},
        {7, 7, Requests::waiting, 2, true},
    };
    for (const auto& c : cases) {
        const auto content = menuPanelContent(c.count, requests(c.pending), std::nullopt, english());
        EXPECT_EQ(content.requests, c.block) << c.pending;
        ASSERT_EQ(content.rows.size(), c.rows) << c.pending;
        EXPECT_EQ(content.viewAll, c.viewAll) << c.pending;
        if (c.block == Requests::waiting) {
            EXPECT_EQ(content.header, QStringLiteral("Waiting for your decision: %1").arg(c.pending));
            EXPECT_EQ(content.rows[0].approvalId, "appr_0");
            EXPECT_EQ(content.rows[1].approvalId, "appr_1");
        }
    }
}

TEST(MenuPanelContentTest, RowTextsAndSessions) {
    Approval odd = request(1);
    odd.title = "Edit %1 and %2";
    const auto content = menuPanelContent(1, {odd}, std::nullopt, english());
    ASSERT_EQ(content.rows.size(), 1u);
    EXPECT_EQ(content.rows[0].project, QStringLiteral("api"));
    EXPECT_EQ(content.rows[0].detail, QStringLiteral("make test 1"));
    // An agent's own "%1" stays as it is.
    EXPECT_EQ(content.rows[0].accessibleValue,
              QStringLiteral("Edit %1 and %2 \u00b7 /home/me/work/api \u00b7 make test 1"));
    EXPECT_EQ(projectName("/home/me/work/api/"), QStringLiteral("api"));
    EXPECT_EQ(projectName("/"), QStringLiteral("/"));

    using S = ActiveSessionState;
    struct Case {
        std::optional<ActiveSessionsSnapshot> snapshot;
        std::optional<QString> row;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {sessions({}), std::nullopt},
        {sessions({S::background, S::unconfirmed, S::unconfirmed}), QStringLiteral("Active sessions: 1")},
        {sessions({S::active, S::unrecognized}), QStringLiteral("Active sessions: 2")},
        {sessions({S::unconfirmed, S::unconfirmed, S::unconfirmed}), QStringLiteral("Unconfirmed sessions: 3")},
    };
    for (const auto& c : cases) EXPECT_EQ(menuPanelContent(0, {}, c.snapshot, english()).sessions, c.row);
}

TEST(QuitTest, AsksOnlyWhileRequestsWait) {
    struct Case {
        size_t pending;
        bool answer;
        bool quits;
        int asked;
    } cases[] = {{0, false, true, 0}, {1, false, false, 1}, {3, true, true, 1}};
    for (const auto& c : cases) {
        int asked = 0;
        EXPECT_EQ(confirmQuit(c.pending, [&] {
                      ++asked;
                      return c.answer;
                  }),
                  c.quits);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(CopyTextTest, OnlyAReadBackCountsAndARefusalKeepsTheOldText) {
    QString held = QStringLiteral("earlier");
    TextClipboard refusing{[](const QString&) {}, [&] { return held; }};
    EXPECT_FALSE(copyText(refusing, QStringLiteral("report")));
    EXPECT_EQ(held, QStringLiteral("earlier"));

    TextClipboard accepting{[&](const QString& t) { held = t; }, [&] { return held; }};
    EXPECT_TRUE(copyText(accepting, QStringLiteral("report\nline two\n")));
    EXPECT_EQ(held, QStringLiteral("report\nline two\n"));

    ASSERT_TRUE(copyText(systemClipboard(), QStringLiteral("exactly this\n")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("exactly this\n"));
}

TEST(MenuPanelTest, RowsCallTheirActionsInOrder) {
    std::vector<std::string> calls;
    bool copyResult = true;
    MenuPanelActions actions;
    actions.openMainWindow = [&](std::optional<AppSection> s) {
        calls.push_back("open:" + (s ? std::string(rawValue(*s)) : std::string("none")));
    };
    actions.reveal = [&](const std::string& id) { calls.push_back("reveal:" + id); };
    actions.copyDiagnostics = [&] { return copyResult; };
    actions.quit = [&] { calls.push_back("quit"); };
    MenuPanel panel(actions);
    panel.setContent(menuPanelContent(7, requests(7), sessions({ActiveSessionState::active}), english()), english());
    panel.show();

    const auto rows = panel.findChildren<MenuRow*>(QStringLiteral("menu.request"));
    ASSERT_EQ(rows.size(), 2);
    rows[1]->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"open:overview", "reveal:appr_1"}));
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(texts(panel).contains(QStringLiteral("View All Requests")));
    EXPECT_TRUE(texts(panel).contains(QStringLiteral("Active sessions: 1")));

    calls.clear();
    panel.findChild<MenuRow*>(QStringLiteral("menu.open"))->click();
    panel.findChild<MenuRow*>(QStringLiteral("menu.quit"))->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"open:none", "quit"}));

    // "Copied" lasts while the panel is open; a failed copy or the next opening offers it again.
    panel.show();
    panel.findChild<MenuRow*>(QStringLiteral("menu.copy"))->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(texts(panel).contains(QStringLiteral("Copied")));
    copyResult = false;
    panel.findChild<MenuRow*>(QStringLiteral("menu.copy"))->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(texts(panel).contains(QStringLiteral("Copy Diagnostic Information")));
    copyResult = true;
    panel.findChild<MenuRow*>(QStringLiteral("menu.copy"))->click();
    QCoreApplication::processEvents();
    panel.hide();
    EXPECT_TRUE(texts(panel).contains(QStringLiteral("Copy Diagnostic Information")));
}

// The panel keeps its width at the desktops' usual font sizes and widens with a larger font, also
// while it is open; its rows are made again in the new size and show their texts whole.
TEST(MenuPanelTest, ThePanelWidensWithALargerFontOnly) {
    struct FontKept {
        QFont font = QApplication::font();
        ~FontKept() { QApplication::setFont(font); }
    } kept;
    MenuPanel panel(quietActions());
    panel.setContent(menuPanelContent(0, {}, std::nullopt, english()), english());
    panel.popUp(QRect());
    for (qreal points : {9.0, 11.0, 14.0, 9.0}) {
        SCOPED_TRACE(points);
        QFont font = kept.font;
        font.setPointSizeF(points);
        QApplication::setFont(font);
        ASSERT_TRUE(gavelink::testing::pumpUntil([&] { return panel.font().pointSizeF() == points; }));
        if (points <= 11)
            EXPECT_EQ(panel.width(), MenuPanel::kWidth);
        else
            EXPECT_NEAR(panel.width(), MenuPanel::kWidth * points / 11, 4);
        auto* copy = panel.findChild<MenuRow*>(QStringLiteral("menu.copy"));
        ASSERT_NE(copy, nullptr);
        QLabel* text = nullptr;
        for (QLabel* label : copy->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Copy Diagnostic Information")) text = label;
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(gavelink::testing::pumpUntil([&] {
            return text->width() >= text->minimumSizeHint().width() && text->height() >= text->heightForWidth(text->width());
        })) << text->width() << "x" << text->height();
    }
}

TEST(MenuPanelTest, TheShortcutsShownAreTheKeysThatWork) {
    std::vector<std::string> calls;
    MenuPanelActions actions;
    actions.openMainWindow = [&](std::optional<AppSection> s) {
        calls.push_back("open:" + (s ? std::string(rawValue(*s)) : std::string("none")));
    };
    actions.reveal = [](const std::string&) {};
    actions.copyDiagnostics = [] { return true; };
    actions.quit = [&] { calls.push_back("quit"); };
    MenuPanel panel(actions);
    panel.setContent(menuPanelContent(0, {}, std::nullopt, english()), english());

    struct Case {
        const char* row;
        QString keys;
        std::string call;
    } cases[] = {
        {"menu.open", QStringLiteral("Ctrl+0"), "open:none"},
        {"menu.settings", QStringLiteral("Ctrl+,"), "open:settings"},
        {"menu.quit", QStringLiteral("Ctrl+Q"), "quit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        auto* row = panel.findChild<MenuRow*>(QString::fromLatin1(c.row));
        ASSERT_NE(row, nullptr);
        // The last text of the row is its keys: press exactly what it says.
        const QString shown = row->findChildren<QLabel*>().constLast()->text();
        EXPECT_EQ(shown, c.keys);
        const QKeySequence keys = QKeySequence::fromString(shown, QKeySequence::NativeText);
        ASSERT_EQ(keys.count(), 1);
        calls.clear();
        QTest::keyClick(&panel, keys[0].key(), keys[0].keyboardModifiers());
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
        EXPECT_FALSE(panel.isVisible());
    }

    // A closed panel answers no keys.
    calls.clear();
    QTest::keyClick(&panel, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(calls.empty());
}

// A row reached with Tab is chosen as in any menu: Return, the keypad's Enter, Space.
TEST(MenuPanelTest, TheFocusedRowIsChosenByReturnEnterOrSpace) {
    std::vector<std::string> calls;
    MenuPanelActions actions;
    actions.openMainWindow = [&](std::optional<AppSection> s) {
        calls.push_back("open:" + (s ? std::string(rawValue(*s)) : std::string("none")));
    };
    actions.reveal = [&](const std::string& id) { calls.push_back("reveal:" + id); };
    actions.copyDiagnostics = [] { return true; };
    actions.quit = [&] { calls.push_back("quit"); };
    MenuPanel panel(actions);
    panel.setContent(menuPanelContent(2, requests(2), std::nullopt, english()), english());

    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
                {"Space", Qt::Key_Space, Qt::NoModifier}};
    struct Row {
        const char* name;
        std::vector<std::string> calls;
    } rows[] = {{"menu.request", {"open:overview", "reveal:appr_0"}}, {"menu.settings", {"open:settings"}}};
    for (const Key& key : keys) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(key.name) + " on " + row.name);
            panel.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
            auto* target = panel.findChild<MenuRow*>(QString::fromLatin1(row.name));
            ASSERT_NE(target, nullptr);
            for (int i = 0; i < 10 && !target->hasFocus(); ++i) press(Qt::Key_Tab);
            ASSERT_TRUE(showsFocusMark(*target));
            calls.clear();
            press(key.key, key.modifiers);
            EXPECT_EQ(calls, row.calls);
            EXPECT_FALSE(panel.isVisible());
        }
    }
    // With a modifier it is another command, not a choice.
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    auto* open = panel.findChild<MenuRow*>(QStringLiteral("menu.open"));
    for (int i = 0; i < 10 && !open->hasFocus(); ++i) press(Qt::Key_Tab);
    ASSERT_TRUE(showsFocusMark(*open));
    calls.clear();
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(calls.empty());
    panel.hide();
}

// Each opening is a menu's: no row is chosen until the keyboard marks one. The row the last opening
// left the focus on (by Tab, or by a click), a row pressed and let go elsewhere, and a row the
// pointer rests on show no ring, and Return, Enter and Space choose none of them; Down then marks
// a row (the first, or the one after the focus), and Return chooses it.
TEST(MenuPanelTest, KeysChooseOnlyARowTheKeyboardMarkedInThisOpening) {
    std::vector<std::string> calls;
    MenuPanelActions actions;
    actions.openMainWindow = [&](std::optional<AppSection> s) {
        calls.push_back("open:" + (s ? std::string(rawValue(*s)) : std::string("none")));
    };
    actions.reveal = [&](const std::string& id) { calls.push_back("reveal:" + id); };
    actions.copyDiagnostics = [&] {
        calls.push_back("copy");
        return true;
    };
    actions.quit = [&] { calls.push_back("quit"); };
    MenuPanel panel(actions);
    panel.setContent(menuPanelContent(2, requests(2), std::nullopt, english()), english());
    auto row = [&](const char* name) { return panel.findChild<MenuRow*>(QString::fromLatin1(name)); };
    auto open = [&] {
        panel.popUp(QRect());
        return QTest::qWaitForWindowExposed(&panel);
    };

    const struct Case {
        const char* name;
        std::function<void()> before;
        bool reopened;
        std::vector<std::string> down;  // what Down and Return then choose
    } cases[] = {
        {"Tab to Quit, Escape, opened again",
         [&] {
             for (int i = 0; i < 10 && !row("menu.quit")->hasFocus(); ++i) press(Qt::Key_Tab);
             ASSERT_TRUE(showsFocusMark(*row("menu.quit")));
             press(Qt::Key_Escape);
             ASSERT_FALSE(panel.isVisible());
         },
         true,
         {"open:overview", "reveal:appr_0"}},
        {"a click on Settings, opened again", [&] { QTest::mouseClick(row("menu.settings"), Qt::LeftButton); }, true,
         {"open:overview", "reveal:appr_0"}},
        {"Settings pressed and let go off it",
         [&] {
             MenuRow* settings = row("menu.settings");
             QTest::mousePress(settings, Qt::LeftButton);
             QTest::mouseRelease(settings, Qt::LeftButton, {}, QPoint(settings->width() / 2, -20));
             ASSERT_TRUE(settings->hasFocus());
         },
         false,
         {"copy"}},
        {"the pointer on Open", [&] { QTest::mouseMove(row("menu.open")); }, false, {"open:overview", "reveal:appr_0"}},
    };
    const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open());
        c.before();
        if (c.reopened) ASSERT_TRUE(open());
        calls.clear();
        for (Qt::Key key : keys) press(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(calls, std::vector<std::string>{});
        EXPECT_TRUE(panel.isVisible());
        for (MenuRow* r : panel.findChildren<MenuRow*>()) EXPECT_FALSE(showsFocusMark(*r)) << r->objectName().toStdString();

        press(Qt::Key_Down);
        auto* marked = qobject_cast<MenuRow*>(QApplication::focusWidget());
        ASSERT_NE(marked, nullptr);
        EXPECT_TRUE(showsFocusMark(*marked));
        press(Qt::Key_Return);
        EXPECT_EQ(calls, c.down);
        panel.hide();
    }
}

// Up and Down go through the rows as in a menu, from the first or the last row when none is marked.
TEST(MenuPanelTest, UpAndDownMarkTheRowsInOrder) {
    MenuPanel panel(quietActions());
    panel.setContent(menuPanelContent(2, requests(2), std::nullopt, english()), english());
    const auto requestRows = panel.findChildren<MenuRow*>(QStringLiteral("menu.request"));
    ASSERT_EQ(requestRows.size(), 2);
    const struct Case {
        std::vector<Qt::Key> keys;
        QWidget* marked;
    } cases[] = {
        {{Qt::Key_Down}, requestRows[0]},
        {{Qt::Key_Up}, panel.findChild<MenuRow*>(QStringLiteral("menu.quit"))},
        {{Qt::Key_Down, Qt::Key_Down}, requestRows[1]},
        {{Qt::Key_Up, Qt::Key_Up}, panel.findChild<MenuRow*>(QStringLiteral("menu.copy"))},
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}, requestRows[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.size());
        panel.popUp(QRect());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        for (Qt::Key key : c.keys) press(key);
        EXPECT_EQ(QApplication::focusWidget(), c.marked);
        EXPECT_TRUE(showsFocusMark(*c.marked));
        panel.hide();
    }
}

TEST(MenuRowTest, DrawsHoverPressedAndKeyboardFocusAsTheirOwnStates) {
    // A host with a known palette: white background, black text, a blue accent.
    QWidget host;
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
    host.setPalette(palette);
    host.setAutoFillBackground(true);
    host.resize(240, 80);
    auto* row = new MenuRow(&host);
    row->setGeometry(20, 20, 200, 34);
    auto* other = new MenuRow(&host);  // somewhere for focus and the pointer to go
    other->setGeometry(0, 70, 10, 10);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    // The real pointer rests off the window: on X11 the server knows where it is, and a row the
    // window opened under would be hovered for real, and tinted.
    const QPoint away = host.mapToGlobal(QPoint(host.width() + 100, host.height() + 100));
    QCursor::setPos(away);
    ASSERT_TRUE(gavelink::testing::pumpUntil([&] { return QCursor::pos() == away && !row->underMouse(); }));

    auto drawn = [&] { return host.grab(row->geometry()).toImage(); };
    const QPoint middle(100, 17);
    auto greyAt = [](const QImage& image, QPoint at) { return image.pixelColor(at).red(); };
    const QColor white(Qt::white), accent(0, 0, 255);

    // The window hands its first row the focus as it opens: that is no keyboard focus, no ring.
    ASSERT_TRUE(row->hasFocus());
    const QImage plain = drawn();
    for (QPoint at : {middle, QPoint(0, 17), QPoint(1, 17), QPoint(100, 0)}) EXPECT_EQ(plain.pixelColor(at), white);

    // Under the pointer: the text colour at 7 % over the background; pressed: at 14 %.
    QTest::mouseMove(row, middle);
    QTRY_VERIFY(row->underMouse());
    EXPECT_NEAR(greyAt(drawn(), middle), 255 * (1 - 0.07), 1.5);
    QTest::mousePress(row, Qt::LeftButton, {}, middle);
    EXPECT_NEAR(greyAt(drawn(), middle), 255 * (1 - 0.14), 1.5);
    QTest::mouseRelease(row, Qt::LeftButton, {}, middle);
    QTest::mouseMove(other, QPoint(5, 5));
    QTRY_VERIFY(!row->underMouse());
    // The click left the focus on the row, still no ring.
    EXPECT_EQ(drawn(), plain);

    // Keyboard focus: a 2-pixel accent ring inside the edge, nothing filled within it.
    QTest::keyClick(&host, Qt::Key_Tab);
    ASSERT_TRUE(other->hasFocus());
    QTest::keyClick(&host, Qt::Key_Tab);
    ASSERT_TRUE(row->hasFocus());
    const QImage focused = drawn();
    for (QPoint at : {QPoint(0, 17), QPoint(1, 17), QPoint(100, 0), QPoint(100, 1), QPoint(199, 17)})
        EXPECT_EQ(focused.pixelColor(at), accent) << at.x() << "," << at.y();
    EXPECT_EQ(focused.pixelColor(3, 17), white);
    EXPECT_EQ(focused.pixelColor(middle), white);
    QTest::keyClick(&host, Qt::Key_Tab);
    EXPECT_EQ(drawn(), plain);

    // A disabled row shows no highlight, under the pointer or pressed.
    row->setEnabled(false);
    QTest::mouseMove(row, middle);
    QTest::mousePress(row, Qt::LeftButton, {}, middle);
    EXPECT_EQ(drawn().pixelColor(middle), white);
    QTest::mouseRelease(row, Qt::LeftButton, {}, middle);
}

TEST(MenuRowTest, EachOpeningOfThePanelStartsWithoutARing) {
    MenuPanel panel(quietActions());
    panel.setContent(menuPanelContent(0, {}, std::nullopt, english()), english());
    const QColor accent = focusMarkColour(panel.palette());
    auto ringShown = [&] {
        auto* focused = qobject_cast<MenuRow*>(QApplication::focusWidget());
        if (!focused) return false;
        const QImage image = focused->grab().toImage();
        return image.pixelColor(0, image.height() / 2) == accent;
    };

    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QTest::keyClick(&panel, Qt::Key_Tab);
    ASSERT_NE(qobject_cast<MenuRow*>(QApplication::focusWidget()), nullptr);
    EXPECT_TRUE(ringShown());
    panel.hide();
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_FALSE(ringShown());
}

TEST(MenuPanelTest, AnOpenPanelKeepsItsRowsAndFocusWhileWhatItShowsStaysTheSame) {
    MenuPanel panel(quietActions());
    panel.setContent(menuPanelContent(2, requests(2), sessions({ActiveSessionState::active}), english()), english());
    const auto rows = panel.findChildren<MenuRow*>(QStringLiteral("menu.request"));
    ASSERT_EQ(rows.size(), 2);
    QPointer<MenuRow> second = rows[1];
    ASSERT_TRUE(gavelink::testing::giveFocus(second));
    const QList<QWidget*> widgets = panel.findChildren<QWidget*>();

    // The state changed somewhere the panel does not show (a device, a session's title).
    panel.setContent(menuPanelContent(2, requests(2), sessions({ActiveSessionState::active}), english()), english());
    EXPECT_EQ(panel.findChildren<QWidget*>(), widgets);  // not one widget made or let go
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->hasFocus());

    panel.setContent(menuPanelContent(3, requests(3), sessions({ActiveSessionState::active}), english()), english());
    EXPECT_TRUE(texts(panel).contains(QStringLiteral("View All Requests")));
    panel.hide();
}

// A waiting command shows in two lines broken as a terminal breaks it: the first as full as the
// label's width allows, nothing cut off at its edge, no character split in two.
TEST(MenuPanelTest, ACommandBreaksOnlyWhereTheWidthForcesIt) {
    QStringList commands = gavelink::testing::commandsWithOptions();
    commands << QStringLiteral("echo \U0001F389\U0001F389\U0001F389\U0001F389\U0001F389\U0001F389\U0001F389"
                               "\U0001F389\U0001F389\U0001F389\U0001F389\U0001F389\U0001F389\U0001F389\U0001F389"
                               "\U0001F389\U0001F389\U0001F389\U0001F389\U0001F389\U0001F389 > /tmp/out");
    std::vector<Approval> waiting;
    for (const QString& command : commands) {
        Approval a = request(int(waiting.size()));
        a.detail = command.toStdString();
        waiting.push_back(a);
    }
    MenuPanel panel(quietActions());
    panel.setContent(menuPanelContent(int(waiting.size()), waiting, std::nullopt, english()), english());
    panel.popUp(QRect());
    QCoreApplication::processEvents();
    const auto rows = panel.findChildren<MenuRow*>(QStringLiteral("menu.request"));
    ASSERT_FALSE(rows.empty());
    for (MenuRow* row : rows) {
        const QLabel* detail = nullptr;
        for (const QLabel* label : row->findChildren<QLabel*>())
            if (label->text().contains(QLatin1Char(' '))) detail = label;
        ASSERT_NE(detail, nullptr);
        const QString command = *std::find_if(commands.begin(), commands.end(), [&](const QString& c) {
            return c.startsWith(detail->text().section(QLatin1Char('\n'), 0, 0));
        });
        SCOPED_TRACE(command.toStdString());
        const QStringList lines = detail->text().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2);
        const int width = detail->contentsRect().width();
        const QFontMetrics metrics(detail->font());
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
            EXPECT_FALSE(line.front().isLowSurrogate() || line.back().isHighSurrogate()) << line.toStdString();
        }
        EXPECT_TRUE(gavelink::testing::brokenOnlyWhereFull(command, lines, detail->font(), width));
    }
    panel.hide();
}

// A command is drawn as the agent will run it: markup in it is text, never formatting.
TEST(MenuPanelTest, ACommandsMarkupIsShownAsText) {
    Approval a = request(0);
    a.detail = "echo '<b>ok</b>'";
    MenuPanel panel(quietActions());
    panel.setContent(menuPanelContent(1, {a}, std::nullopt, english()), english());
    panel.popUp(QRect());
    QCoreApplication::processEvents();
    QLabel* detail = nullptr;
    for (QLabel* label : panel.findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("echo"))) detail = label;
    ASSERT_NE(detail, nullptr);
    // Laid out as the characters themselves: as markup, the tags would take no room.
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setText(detail->text());
    plain.setFont(detail->font());
    EXPECT_EQ(detail->sizeHint(), plain.sizeHint());
    panel.hide();
}

// A project's name too long for the panel ends in "…" and shows whole, escaped, when the pointer
// rests on it; the row keeps its chevron in sight. A name that fits leaves the row's own tooltip.
TEST(MenuPanelTest, AProjectNameTooLongForThePanelEndsInAnEllipsisAndIsWholeInItsTooltip) {
    std::string hash;
    while (hash.size() < 120) hash += "9f86d081884c7d659a2feaa0c55ad015";
    hash.resize(120);
    const struct Case {
        std::string project;
        bool elided;
    } cases[] = {
        {"api", false},
        {"R&D <2026> quarterly reporting pipeline for the northwind payments gateway", true},
        {hash, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project);
        MenuPanel panel(quietActions());
        panel.setContent(menuPanelContent(1, {request(0, "/home/me/work/" + c.project)}, std::nullopt, english()),
                         english());
        panel.popUp(QRect());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        auto* row = panel.findChild<MenuRow*>(QStringLiteral("menu.request"));
        ASSERT_NE(row, nullptr);
        QWidget* chevron = row->layout()->itemAt(row->layout()->count() - 1)->widget();
        ASSERT_NE(chevron, nullptr);
        EXPECT_LE(chevron->geometry().right(), row->width());
        auto* shown = panel.findChild<QWidget*>(QStringLiteral("menu.request.project"));
        ASSERT_NE(shown, nullptr);
        const QString project = QString::fromStdString(c.project);
        QHelpEvent rest(QEvent::ToolTip, QPoint(2, 2), shown->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(shown, &rest);
        // Read as shown: without the zero-width spaces that let a long name break in the tooltip.
        EXPECT_EQ((QToolTip::isVisible() ? QToolTip::text() : QString()).remove(QChar(0x200B)).toStdString(),
                  (c.elided ? "<qt>" + project.toHtmlEscaped() + "</qt>" : QStringLiteral("Review Request")).toStdString());
        QToolTip::hideText();
        auto* text = dynamic_cast<ClampedText*>(shown);
        EXPECT_NE(text, nullptr);
        if (!text) continue;
        EXPECT_EQ(text->text(), project);
        const ClampedLines lines = text->shownLines();
        ASSERT_EQ(lines.lines.size(), 1);
        EXPECT_EQ(lines.elided, c.elided);
        EXPECT_EQ(lines.lines[0].endsWith(QChar(0x2026)), c.elided) << lines.lines[0].toStdString();
        EXPECT_LE(QFontMetrics(text->font()).horizontalAdvance(lines.lines[0]), text->width());
        panel.hide();
    }
}

// A huge command is cut for the panel as the board's cards cut it, at a whole character, so that
// opening the panel lays out no more than a card does; the full request keeps every byte of it.
TEST(MenuPanelTest, AHugeCommandIsCutForThePanelAndWholeInTheFullRequest) {
    std::string command = "printf '";
    // "é" takes two bytes: a cut that counted bytes alone would split one.
    while (command.size() < 256 * 1024) command += "données é ";
    Approval a = request(0);
    a.detail = command;
    a.title = "Bash: " + command;
    const MenuPanelContent content = menuPanelContent(1, {a}, std::nullopt, english());
    ASSERT_EQ(content.rows.size(), 1u);
    const QString detail = content.rows[0].detail;
    EXPECT_LE(detail.toUtf8().size(), 1024 + 3);
    ASSERT_TRUE(detail.endsWith(QChar(0x2026)));
    EXPECT_TRUE(QString::fromStdString(command).startsWith(detail.chopped(1)));
    EXPECT_LT(content.rows[0].accessibleValue.toUtf8().size(), 4 * 1024);

    MenuPanel panel(quietActions());
    panel.setContent(content, english());
    panel.popUp(QRect());
    QCoreApplication::processEvents();
    const auto rows = panel.findChildren<MenuRow*>(QStringLiteral("menu.request"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->accessibleDescription(), content.rows[0].accessibleValue);
    QStringList shown;
    for (const QLabel* label : rows[0]->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("printf"))) shown = label->text().split(QLatin1Char('\n'));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(detail.startsWith(shown[0]));
    panel.hide();

    ApprovalSheet sheet(a, english());
    auto* whole = sheet.findChild<QPlainTextEdit*>(QStringLiteral("approval.sheet.detail"));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->toPlainText().toStdString(), command);
}
