// Han characters are drawn in the shapes of the interface's language, whatever the process's locale.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <gtest/gtest.h>

#include "app/app_localization.h"
#include "ui/main/language_font.h"
#include "ui/main/widget_parts.h"
#include "ui/menu/menu_panel.h"
#include "ui/menu/menu_presenters.h"
#include "qt_main/event_wait.h"

namespace gavelink {
namespace {

// The family whose glyphs draw the first character of `text` in `font`.
QString drawingFamily(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QString() : runs.front().rawFont().familyName();
}

// The family whose glyphs draw `text` in `font`, with " in other forms" when they are not the font's
// own for the characters but alternates it holds for another language.
QString drawingForms(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty()) return {};
    const QRawFont drawn = runs.front().rawFont();
    const bool own = runs.size() == 1 && runs.front().glyphIndexes() == drawn.glyphIndexesForString(text);
    return drawn.familyName() + (own ? QString() : QStringLiteral(" in other forms"));
}

// Switches through the Han languages with a window and the tray panel open, the first language
// as at a start: the number of texts drawn in another language's shapes, each told on stderr.
int switchThroughTheHanLanguages() {
    struct Step {
        const char* language;
        const char* body;
        const char* fixed;
    } steps[] = {
        {"zh-Hant", "Noto Sans CJK TC", "Noto Sans Mono CJK TC"},
        {"ja", "Noto Sans CJK JP", "Noto Sans Mono CJK JP"},
        {"zh-Hans", "Noto Sans CJK SC", "Noto Sans Mono CJK SC"},
        {"ja", "Noto Sans CJK JP", "Noto Sans Mono CJK JP"},
        {"zh-Hant", "Noto Sans CJK TC", "Noto Sans Mono CJK TC"},
    };
    QWidget window;
    auto* heading = new QLabel(&window);
    heading->setFont(headlineFont(*heading));
    new QVBoxLayout(&window);
    window.layout()->addWidget(heading);
    window.layout()->addWidget(new QLabel);
    MenuPanelActions actions;
    actions.openMainWindow = [](std::optional<AppSection>) {};
    actions.reveal = [](const std::string&) {};
    actions.copyDiagnostics = [] { return true; };
    actions.quit = [] {};
    MenuPanel panel(std::move(actions));
    window.show();
    int faults = 0;
    const QString text = QStringLiteral("設定、確認。");
    auto expect = [&](const char* language, const char* what, const QString& drawn, const char* family) {
        if (drawn == QLatin1String(family)) return;
        std::fprintf(stderr, "%s: %s drew in %s, not %s\n", language, what, drawn.toUtf8().constData(), family);
        ++faults;
    };
    for (const Step& step : steps) {
        const AppLocalization localization(step.language);
        applyLanguageFont(step.language);
        panel.setContent(menuPanelContent(0, {}, std::nullopt, localization), localization);
        EXPECT_TRUE(testing::showSettled(&panel));  // the application's font reaches the widgets
        expect(step.language, "the application font", drawingForms(text, QApplication::font()), step.body);
        expect(step.language, "a command", drawingForms(text, monospacedFont(*heading)), step.fixed);
        QList<QLabel*> labels = window.findChildren<QLabel*>() + panel.findChildren<QLabel*>();
        for (const QLabel* label : labels)
            expect(step.language, label->metaObject()->className(), drawingForms(text, label->font()), step.body);
    }
    return faults;
}

class LanguageFontTest : public ::testing::Test {
protected:
    void TearDown() override { QApplication::setFont(before_); }

private:
    QFont before_ = QApplication::font();
};

TEST_F(LanguageFontTest, HanTextTakesTheFontOfTheInterfacesLanguage) {
    struct Case {
        const char* language;
        const char* family;
    } cases[] = {
        {"zh-Hans", "Noto Sans CJK SC"},
        {"zh-Hant", "Noto Sans CJK TC"},
        {"ja", "Noto Sans CJK JP"},
        {"zh-Hans", "Noto Sans CJK SC"},  // back again, after another language
    };
    // A label that set its own weight before the language changed follows as well.
    QLabel heading;
    heading.setFont(headlineFont(heading));
    const QString desktop = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(languageFontFamilies(desktop, c.language), (QStringList{QString::fromLatin1(c.family), desktop}));
        applyLanguageFont(c.language);
        EXPECT_EQ(drawingFamily(QStringLiteral("设置诊断"), QApplication::font()), c.family);
        EXPECT_EQ(drawingFamily(QStringLiteral("诊断"), heading.font()), c.family);
        EXPECT_EQ(heading.font().weight(), QFont::DemiBold);
    }
    EXPECT_EQ(languageFontFamilies(desktop, "en"), QStringList{desktop});
    applyLanguageFont("en");
    EXPECT_EQ(QApplication::font().families(), QStringList{desktop});
}

// Sets an environment variable, or unsets it, for as long as it lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* before = std::getenv(name)) before_ = before;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { before_ ? ::setenv(name_, before_->c_str(), 1) : ::unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> before_;
};

// A desktop in one Han language leaves the interface in another its own shapes. Under a desktop in
// Traditional Chinese the desktop's font is itself the Traditional one, which covers the kana, and
// text is shaped in the locale's language, for which a Japanese font holds Traditional forms. The
// desktops are locales named for them with the C locale's character type (the name is all that
// the font configuration and the shaping read); each is a process of its own, as both read the
// locale once.
TEST_F(LanguageFontTest, EachHanLanguageKeepsItsShapesWhateverTheDesktopsLanguage) {
    const QString c = QStringLiteral("/usr/lib/locale/C.utf8");
    if (!QFileInfo(c).isDir()) GTEST_SKIP() << "no C.utf8 locale to name after a desktop's language";
    QTemporaryDir locales;
    ASSERT_TRUE(locales.isValid());
    const ScopedVariable path("LOCPATH", locales.path().toUtf8().constData());
    const ScopedVariable fontLanguage("FC_LANG", nullptr);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* desktop : {"zh_TW.UTF-8", "ja_JP.UTF-8", "zh_CN.UTF-8"}) {
        ASSERT_TRUE(QFile::link(c, locales.filePath(QString::fromLatin1(desktop))));
        const ScopedVariable locale("LC_ALL", desktop);
        // As the application starts; left without the process's exit work, which is no concern here.
        EXPECT_EXIT(
            {
                shapeTextInEachFontsOwnForms();
                std::_Exit(switchThroughTheHanLanguages() == 0 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "a desktop in " << desktop;
    }
}

// Commands and paths in monospace take the Han shapes of the interface's language too, from a
// monospace Han font; a label made before the language changed follows.
TEST_F(LanguageFontTest, MonospaceHanTextTakesTheFontOfTheInterfacesLanguage) {
    struct Case {
        const char* language;
        const char* family;
    } cases[] = {
        {"zh-Hans", "Noto Sans Mono CJK SC"},
        {"zh-Hant", "Noto Sans Mono CJK TC"},
        {"ja", "Noto Sans Mono CJK JP"},
        {"zh-Hans", "Noto Sans Mono CJK SC"},  // back again, after another language
    };
    QLabel path;
    path.setFont(monospacedCalloutFont(path));
    const qreal points = path.font().pointSizeF();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        applyLanguageFont(c.language);
        QLabel command;
        EXPECT_EQ(drawingFamily(QStringLiteral("令直"), monospacedFont(command)).toStdString(), c.family);
        EXPECT_EQ(drawingFamily(QStringLiteral("令直"), path.font()).toStdString(), c.family);
        EXPECT_EQ(path.font().pointSizeF(), points);
    }
    applyLanguageFont("en");
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    EXPECT_EQ(path.font().families(), fixed.families());
    QLabel command;
    EXPECT_EQ(monospacedFont(command).families(), fixed.families());
}

// A desktop naming a fixed-pitch font it lacks (a KDE session's "Hack", which the font configuration
// matches to DejaVu Sans) still draws commands with letters of one width, and Han text in the
// language's monospace Han font; a desktop's own monospace font is kept.
TEST_F(LanguageFontTest, ADesktopFixedFontWithLettersOfManyWidthsGivesWayToMonospace) {
    struct Case {
        const char* desktop;
        const char* drawn;
    } cases[] = {
        {"Hack", "DejaVu Sans Mono"},
        {"DejaVu Sans", "DejaVu Sans Mono"},
        {"DejaVu Sans Mono", "DejaVu Sans Mono"},
        {"Noto Sans Mono CJK JP", "Noto Sans Mono CJK JP"},  // one width for Latin, though "dual" spaced
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop);
        setDesktopFixedFont(QFont(QString::fromLatin1(c.desktop), 10));
        applyLanguageFont("en");
        EXPECT_EQ(languageFixedFont().pointSizeF(), 10);
        QLabel command;
        const QFont font = monospacedFont(command);
        EXPECT_EQ(drawingFamily(QStringLiteral("rm -rf build"), font).toStdString(), c.drawn);
        const QFontMetricsF metrics(font);
        EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('M')));
        applyLanguageFont("ja");
        EXPECT_EQ(drawingFamily(QStringLiteral("令直"), monospacedFont(command)).toStdString(), "Noto Sans Mono CJK JP");
    }
    setDesktopFixedFont(std::nullopt);
    applyLanguageFont("en");
}

}  // namespace
}  // namespace gavelink
