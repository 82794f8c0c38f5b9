// What every scene shows, in every language: a label gets the width of its text, or of its longest
// word and the lines it needs when it wraps, a list's rows the width of their texts, a widget of
// fixed height is not squeezed, and nothing a layout places overlaps its neighbour, so no text is cut
// off or drawn over its neighbour when a translation runs longer than the English, nor in the
// sidebar and the tray's panel when the desktop's font is large. And Tab goes from stop to stop in
// the order the eye reads the screen (top to bottom, a row from its leading end, a block whole
// before the next), every stop saying what it is.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLayout>

#include "app/app_language.h"
#include "qt_main/event_wait.h"
#include "qt_main/tab_order.h"
#include "screens/main_scene_support.h"
#include "screens/scene.h"
#include "shell/app_delegate.h"
#include "shell/desktop_style.h"
#include "ui/main/app_page.h"
#include "ui/main/widget_parts.h"

namespace gavelink::screens {
namespace {

std::string where(const QWidget* widget) { return widgetLabel(widget); }

// Whether `label` shows its text whole: laid out as the label lays it out, with its word-wrap, at
// its width, the text fits inside it across and down. A text that does not wrap needs its full
// width; a wrapped one its longest word and the height of all its lines at its width.
bool showsWhole(const QLabel& label) {
    if (label.wordWrap())
        return label.minimumSizeHint().width() <= label.width() && label.heightForWidth(label.width()) <= label.height();
    return label.sizeHint().width() <= label.width() && label.sizeHint().height() <= label.height();
}

// Whether each row of `view` is as wide as its text and symbol need: a narrower row elides its text.
bool rowsShowWhole(const QAbstractItemView& view) {
    const QAbstractItemModel* model = view.model();
    for (int row = 0; model && row < model->rowCount(view.rootIndex()); ++row)
        if (view.sizeHintForIndex(model->index(row, 0, view.rootIndex())).width() > view.viewport()->width()) return false;
    return true;
}

// Every text under `root` (inside the scene's window `top`) is shown whole and gets the room it
// needs, and nothing a layout places overlaps its neighbour.
void expectTextGetsItsRoom(QWidget* top, QWidget* root) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(top) || widget->objectName().startsWith(QLatin1String("qt_"))) continue;
        // What one layout places side by side or one under another must not be drawn over each other.
        if (QLayout* layout = widget->layout()) {
            QList<QWidget*> placed;
            for (QObject* child : widget->children()) {
                auto* w = qobject_cast<QWidget*>(child);
                if (w && !w->isWindow() && w->isVisibleTo(widget) && w->width() > 0 && w->height() > 0 &&
                    !w->objectName().startsWith(QLatin1String("qt_")) && layout->indexOf(w) >= 0)
                    placed.append(w);
            }
            for (qsizetype i = 0; i < placed.size(); ++i)
                for (qsizetype j = i + 1; j < placed.size(); ++j)
                    EXPECT_FALSE(placed[i]->geometry().intersects(placed[j]->geometry()))
                        << where(placed[i]) << " overlaps " << where(placed[j]) << " in " << where(widget);
        }
        const bool fixedHeight = widget->minimumHeight() > 0 && widget->minimumHeight() == widget->maximumHeight();
        if (fixedHeight)
            EXPECT_EQ(widget->height(), widget->minimumHeight()) << where(widget) << " is squeezed";
        // A widget that asks for the height it hints (a clamped line of text, a button) gets it.
        else if (widget->sizePolicy().verticalPolicy() == QSizePolicy::Fixed && widget->parentWidget() &&
                 widget->parentWidget()->layout()) {
            const int wanted =
                widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) : widget->sizeHint().height();
            EXPECT_GE(widget->height(), wanted) << where(widget) << " is cut short: " << widget->height() << " < " << wanted;
        }
        auto* label = qobject_cast<QLabel*>(widget);
        if (label && !label->text().isEmpty()) {
            EXPECT_TRUE(showsWhole(*label)) << where(label) << " cuts off " << label->text().toStdString() << " at "
                                            << label->width() << "x" << label->height() << ", wrapped "
                                            << label->wordWrap();
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            EXPECT_TRUE(rowsShowWhole(*view)) << where(view) << " elides its rows at " << view->viewport()->width();
        }
        if (auto* text = dynamic_cast<SelectableText*>(widget))
            EXPECT_GE(text->height(), text->heightForWidth(text->width()))
                << where(text) << " cuts off " << text->text().toStdString();
    }
}

class SceneLayout : public ::testing::TestWithParam<Scene> {
protected:
    // The style the pictures are drawn in, whose metrics decide what fits.
    static void SetUpTestSuite() { QApplication::setStyle(new DesktopStyle(QStringLiteral("Fusion"))); }

    void inEveryLanguage(const std::function<void(const std::unique_ptr<QWidget>&)>& check) {
        showInEveryLanguage(GetParam(), check);
    }
};

TEST_P(SceneLayout, TextGetsTheRoomItNeedsInEveryLanguage) {
    inEveryLanguage([](const std::unique_ptr<QWidget>& top) { expectTextGetsItsRoom(top.get(), top.get()); });
}

TEST_P(SceneLayout, TabFollowsTheReadingOrderAndEveryStopHasAName) {
    inEveryLanguage([](const std::unique_ptr<QWidget>& top) {
        const std::vector<QWidget*> stops = testing::tabStops(top.get());
        for (size_t i = 0; i < stops.size(); ++i) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(stops[i]);
            ASSERT_NE(accessible, nullptr) << where(stops[i]);
            EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
                << "stop " << i << ", " << where(stops[i]) << ", has no name";
            if (i > 0)
                EXPECT_TRUE(testing::readAfter(stops[i - 1], stops[i]))
                    << "stop " << i << ", " << where(stops[i]) << " at " << stops[i]->mapTo(top.get(), QPoint()).y()
                    << ", comes after " << where(stops[i - 1]) << " at " << stops[i - 1]->mapTo(top.get(), QPoint()).y();
        }
    });
}

INSTANTIATE_TEST_SUITE_P(EveryScene, SceneLayout, ::testing::ValuesIn(scenes()),
                         [](const ::testing::TestParamInfo<Scene>& info) { return sceneTestName(info.param); });

// A desktop whose fonts are larger than the usual 9 to 11 points (a person who reads better so, a
// screen seen from further away). The sidebar and the tray's panel have a width of their own, made
// for the usual size: their texts still show whole, wrapped where they need it.
class LargeFontLayout : public SceneLayout {};

TEST_P(LargeFontLayout, SidebarAndPanelTextShowWholeAtFourteenPoints) {
    showInEveryLanguage(
        GetParam(),
        [](const std::unique_ptr<QWidget>& top) {
            auto* sidebar = top->findChild<QWidget*>(QStringLiteral("sidebar"));
            expectTextGetsItsRoom(top.get(), sidebar ? sidebar : top.get());
        },
        14);
}

std::vector<Scene> sidebarAndPanelScenes() {
    std::vector<Scene> chosen;
    for (const Scene& scene : scenes())
        if (scene.name.rfind("main.overview", 0) == 0 || scene.name.rfind("menu.panel", 0) == 0) chosen.push_back(scene);
    return chosen;
}

INSTANTIATE_TEST_SUITE_P(SidebarAndPanel, LargeFontLayout, ::testing::ValuesIn(sidebarAndPanelScenes()),
                         [](const ::testing::TestParamInfo<Scene>& info) { return sceneTestName(info.param); });

// Nothing on the page runs past its visible right edge (the page never scrolls sideways), and every
// label and button on it shows its text whole.
void expectPageFitsItsWidth(QWidget* top, AppPage* page) {
    const QWidget* viewport = page->viewport();
    for (QWidget* widget : page->widget()->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(top) || widget->objectName().startsWith(QLatin1String("qt_"))) continue;
        const int right = widget->mapTo(viewport, QPoint(widget->width(), 0)).x();
        EXPECT_LE(right, viewport->width()) << where(widget) << " runs past the page's edge: " << right << " > "
                                            << viewport->width() << " in a window " << top->width() << " wide";
        auto* button = qobject_cast<QAbstractButton*>(widget);
        // A least width of its own, where one is set, stands for the style's hint, as in a layout.
        const int least = button && button->minimumWidth() > 0 ? button->minimumWidth()
                          : button                               ? button->minimumSizeHint().width()
                                                                 : 0;
        if (button && !button->text().isEmpty())
            EXPECT_GE(button->width(), least)
                << where(button) << " cuts off " << button->text().toStdString();
    }
    expectTextGetsItsRoom(top, page);
}

// Each page in the window, as its first scene shows it, and the overview as the window opens on it.
struct PageInWindow {
    AppSection section;
    const char* pageScene;  // none: the window's own overview
};

constexpr PageInWindow kPages[] = {{AppSection::overview, nullptr},
                                   {AppSection::devices, "devices.with-code"},
                                   {AppSection::projects, "projects.three"},
                                   {AppSection::integrations, "integrations.installed"},
                                   {AppSection::settings, "settings.collapsed"}};

Scene windowWith(const PageInWindow& shown) {
    const Scene* page = nullptr;
    for (const Scene& scene : scenes())
        if (shown.pageScene && scene.name == shown.pageScene) page = &scene;
    return Scene{"main." + std::string(rawValue(shown.section)), kWindowSize,
                 [shown, page](const SceneContext& c) -> std::unique_ptr<QWidget> {
                     auto made = window(c, healthyFacts());
                     if (page) {
                         made->setPageFactory(shown.section, [page, c] { return page->make(c).release(); });
                         made->findChild<MainWindowUiState*>()->setSelectedSection(shown.section);
                     }
                     return made;
                 }};
}

class PageWidthLayout : public ::testing::TestWithParam<PageInWindow> {
protected:
    static void SetUpTestSuite() { QApplication::setStyle(new DesktopStyle(QStringLiteral("Fusion"))); }
};

// A desktop with larger fonts: the window opens wide enough for the shown page, and is never made
// narrower than it needs, in every language.
TEST_P(PageWidthLayout, NothingRunsPastThePageAtFourteenPointsOpenedOrAtTheLeastWidth) {
    showInEveryLanguage(
        windowWith(GetParam()),
        [](const std::unique_ptr<QWidget>& top) {
            auto* window = static_cast<MainWindow*>(top.get());
            for (const QSize size : {openingWindowSize(*window), leastWindowSize(*window)}) {
                SCOPED_TRACE(size.width());
                window->resize(size);
                ASSERT_TRUE(testing::settled(window));
                auto* page = qobject_cast<AppPage*>(window->currentPage());
                if (!page) page = window->currentPage()->findChild<AppPage*>();
                ASSERT_NE(page, nullptr);
                expectPageFitsItsWidth(window, page);
            }
        },
        14);
}

INSTANTIATE_TEST_SUITE_P(EveryPage, PageWidthLayout, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageInWindow>& info) {
                             return std::string(rawValue(info.param.section));
                         });

}  // namespace
}  // namespace gavelink::screens
