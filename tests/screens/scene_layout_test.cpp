// What every scene shows, in every language: a label gets the width of its text, or of its longest
// word and the lines it needs when it wraps, a list's rows the width of their texts, a widget of
// fixed height is not squeezed, and nothing a layout places overlaps its neighbour, so no text is cut
// off or drawn over its neighbour when a translation runs longer than the English, nor in the
// sidebar and the tray's panel when the desktop's font is large. And Tab goes from stop to stop in
// the order the eye reads the screen (top to bottom, a row from its leading end, a block whole
// before the next), every stop saying what it is.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLayout>

#include "app/app_language.h"
#include "qt_main/tab_order.h"
#include "screens/scene.h"
#include "shell/desktop_style.h"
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

}  // namespace
}  // namespace gavelink::screens
