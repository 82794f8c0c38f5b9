// Where Tab goes in every scene: from stop to stop in the order the eye reads the screen (top to
// bottom, a row from its leading end, a block whole before the next), and every stop says what it is.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>

#include "app/app_language.h"
#include "qt_main/tab_order.h"
#include "screens/scene.h"
#include "shell/desktop_style.h"

namespace gavelink::screens {
namespace {

std::string where(const QWidget* widget) {
    return std::string(widget->metaObject()->className()) + " \"" + widget->objectName().toStdString() + "\"";
}

class SceneFocusOrder : public ::testing::TestWithParam<Scene> {
protected:
    static void SetUpTestSuite() { QApplication::setStyle(new DesktopStyle(QStringLiteral("Fusion"))); }
};

TEST_P(SceneFocusOrder, TabFollowsTheReadingOrderAndEveryStopHasAName) {
    const Scene& scene = GetParam();
    for (const SelectableLanguage& selectable : kSelectableLanguages) {
        const std::string language(rawValue(selectable.language));
        SCOPED_TRACE(language);
        AppLocalization localization(language);
        std::unique_ptr<QWidget> top = showScene(scene, SceneContext{localization, false});
        ASSERT_TRUE(top) << scene.name << " made no widget";
        const std::vector<QWidget*> stops = testing::tabStops(top.get());
        for (size_t i = 0; i < stops.size(); ++i) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(stops[i]);
            ASSERT_NE(accessible, nullptr) << where(stops[i]);
            EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
                << "stop " << i << ", " << where(stops[i]) << ", has no name";
            if (i > 0)
                EXPECT_TRUE(testing::readAfter(stops[i - 1], stops[i]))
                    << "stop " << i << ", " << where(stops[i]) << " at "
                    << stops[i]->mapTo(top.get(), QPoint()).y() << ", comes after " << where(stops[i - 1]) << " at "
                    << stops[i - 1]->mapTo(top.get(), QPoint()).y();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryScene, SceneFocusOrder, ::testing::ValuesIn(scenes()),
                         [](const ::testing::TestParamInfo<Scene>& info) { return sceneTestName(info.param); });

}  // namespace
}  // namespace gavelink::screens
