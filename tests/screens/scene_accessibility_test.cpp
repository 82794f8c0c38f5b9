// What a screen reader says in every scene, in every language: each control a person can operate
// has a name for people, no name or description reads out an automation id or markup, and two
// controls of one scene never sound the same (two "Allow once" buttons name their requests). The
// scenes' folders hold '&' and '<', which markup would show escaped.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <map>

#include "app/app_language.h"
#include "screens/scene.h"
#include "ui/main/widget_parts.h"

namespace gavelink::screens {
namespace {

// A part of a compound control (the editor inside a spin box or a combo box) is named by it.
bool insideCompound(const QWidget* widget) {
    for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p)) return true;
    return false;
}

bool operable(const QWidget* widget) {
    if (qobject_cast<const QScrollBar*>(widget) || insideCompound(widget)) return false;
    if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
        qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
        qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
        qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget))
        return true;
    // Any other widget that takes the keyboard; a plain scroll area only scrolls what it holds.
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->inherits("QScrollArea");
}

// The text the widget shows, which is the person's own data when it names a folder or a device.
QString shownText(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (auto* clamped = dynamic_cast<const ClampedText*>(widget)) return clamped->text();
    if (auto* selectable = dynamic_cast<const SelectableText*>(widget)) return selectable->text();
    return {};
}

// Words joined by dots, underscores, colons or hyphens without a space ("overview.approval.a1",
// "toggle-sidebar") unless the widget shows them as its text, a stored approval id, or the widget's
// own object name.
bool looksLikeIdentifier(const QString& text, const QWidget* widget) {
    static const QRegularExpression joined(QStringLiteral("^[A-Za-z][A-Za-z0-9]*(?:[._:-][A-Za-z0-9]+)+$"));
    if (text.isEmpty()) return false;
    return text.contains(QLatin1String("appr_")) || text == widget->objectName() ||
           (joined.match(text).hasMatch() && text != shownText(widget));
}

// The texts labels show as they are written: the person's own words (a device named
// "<b>Kitchen</b> iPad") are read as written too.
QStringList literalTexts(const QList<QWidget*>& widgets) {
    QStringList texts;
    for (const QWidget* widget : widgets) {
        if (auto* label = qobject_cast<const QLabel*>(widget)) {
            if (label->textFormat() == Qt::PlainText ||
                (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text())))
                texts.append(label->text());
        } else if (dynamic_cast<const ClampedText*>(widget) || dynamic_cast<const SelectableText*>(widget)) {
            texts.append(shownText(widget));
        }
    }
    return texts;
}

// A tag or a character reference, which a screen reader would spell out, beyond the literal texts.
bool holdsMarkup(QString text, const QStringList& literal) {
    static const QRegularExpression markup(
        QStringLiteral(R"(</?[A-Za-z][A-Za-z0-9]*(?:\s[^<>]*)?/?>|&(?:[A-Za-z][A-Za-z0-9]*|#[0-9]+|#[xX][0-9A-Fa-f]+);)"));
    for (const QString& shown : literal)
        if (!shown.isEmpty()) text.remove(shown);
    return markup.match(text).hasMatch();
}

std::string where(const QWidget* widget) { return widgetLabel(widget); }

}  // namespace

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

namespace {

class SceneAccessibility : public ::testing::TestWithParam<Scene> {};

TEST_P(SceneAccessibility, ControlsHaveHumanNamesThatTellThemApart) {
    showInEveryLanguage(GetParam(), [](const std::unique_ptr<QWidget>& top) {
        QList<QWidget*> widgets = top->findChildren<QWidget*>();
        widgets.prepend(top.get());
        std::map<std::pair<QString, QString>, const QWidget*> heard;
        const QStringList literal = literalTexts(widgets);
        for (QWidget* widget : widgets) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(accessible, nullptr) << where(widget);
            const QString name = accessible->text(QAccessible::Name).trimmed();
            const QString description = accessible->text(QAccessible::Description).trimmed();
            EXPECT_FALSE(looksLikeIdentifier(name, widget)) << where(widget) << " is named " << name.toStdString();
            EXPECT_FALSE(looksLikeIdentifier(description, widget))
                << where(widget) << " is described as " << description.toStdString();
            EXPECT_FALSE(holdsMarkup(name, literal)) << where(widget) << " is named " << name.toStdString();
            EXPECT_FALSE(holdsMarkup(description, literal)) << where(widget) << " is described as " << description.toStdString();
            // What a screen reader reaches: shown controls, not Qt's own parts (a menu bar's overflow button).
            if (!operable(widget) || !widget->isVisibleTo(top.get()) ||
                widget->objectName().startsWith(QLatin1String("qt_")))
                continue;
            EXPECT_FALSE(name.isEmpty()) << where(widget) << " has no name";
            // On this desktop a combo box's name is its current value; a label says what it chooses.
            if (qobject_cast<const QComboBox*>(widget))
                EXPECT_FALSE(accessible->relations(QAccessible::Label).isEmpty()) << where(widget) << " has no label";
            if (name.isEmpty()) continue;
            const auto [it, added] = heard.emplace(std::pair(name, description), widget);
            EXPECT_TRUE(added) << where(widget) << " sounds like " << where(it->second) << ": " << name.toStdString()
                               << " / " << description.toStdString();
        }
    });
}

INSTANTIATE_TEST_SUITE_P(EveryScene, SceneAccessibility, ::testing::ValuesIn(scenes()),
                         [](const ::testing::TestParamInfo<Scene>& info) { return sceneTestName(info.param); });

}  // namespace
}  // namespace gavelink::screens
