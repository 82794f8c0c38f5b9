// What every scene shows, in every language: a wrapped label gets the lines its text needs and a
// widget of fixed height is not squeezed, nothing a layout places overlaps its neighbour, so no text is cut off or drawn over its neighbour when a
// translation runs longer than the English. And Tab goes from stop to stop in the order the eye
// reads the screen (top to bottom, a row from its leading end, a block whole before the next),
// every stop saying what it is.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLayout>

#include "app/app_language.h"
#include "qt_main/tab_order.h"
#include "screens/scene.h"
#include "shell/desktop_style.h"

namespace gavelink::screens {
namespace {

std::string where(const QWidget* widget) { return widgetLabel(widget); }

class SceneLayout : public ::testing::TestWithParam<Scene> {
protected:
    // The style the pictures are drawn in, whose metrics decide what fits.
    static void SetUpTestSuite() { QApplication::setStyle(new DesktopStyle(QStringLiteral("Fusion"))); }

    void inEveryLanguage(const std::function<void(const std::unique_ptr<QWidget>&)>& check) {
        showInEveryLanguage(GetParam(), check);
    }
};

TEST_P(SceneLayout, TextGetsTheRoomItNeedsInEveryLanguage) {
    inEveryLanguage([](const std::unique_ptr<QWidget>& top) {
        QList<QWidget*> widgets = top->findChildren<QWidget*>();
        widgets.prepend(top.get());
        for (QWidget* widget : widgets) {
            if (!widget->isVisibleTo(top.get()) || widget->objectName().startsWith(QLatin1String("qt_"))) continue;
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
            if (label && label->wordWrap() && !label->text().isEmpty())
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << where(label) << " cuts off " << label->text().toStdString();
        }
    });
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

}  // namespace
}  // namespace gavelink::screens
