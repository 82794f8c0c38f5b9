#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <csignal>
#include <sys/resource.h>

#include "support/temp_dir.h"
#include "symbol_test_support.h"
#include "ui/main/symbols.h"

using namespace gavelink;
using namespace gavelink::testing;

namespace {

QStringList keptShapes(const QString& folder) {
    QStringList files;
    for (const QString& stamp : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& file : QDir(folder + QLatin1Char('/') + stamp).entryList(QDir::Files | QDir::Hidden))
            files << stamp + QLatin1Char('/') + file;
    return files;
}

// Every write into a file stops at its first byte, part way, as on a full disk (without a disk
// to fill or the right to mount one); files are still made. Undone when it goes.
class WritesFail {
public:
    WritesFail() {
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
        const rlimit limit{1, saved_.rlim_max};
        // Past the limit a write fails with EFBIG, once this signal no longer ends the process.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~WritesFail() {
        if (active_) ::setrlimit(RLIMIT_FSIZE, &saved_);
        if (previous_ != SIG_ERR) std::signal(SIGXFSZ, previous_);
    }
    WritesFail(const WritesFail&) = delete;
    WritesFail& operator=(const WritesFail&) = delete;
    bool active() const { return active_; }

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_ERR;
    bool active_ = false;
};

}  // namespace

// On a screen of ratio 2 (or 1.5) a symbol has that many device pixels, drawn by the theme for
// them rather than its 16 px drawing stretched; kept between runs apart from the other ratios' and
// read back as drawn. Drawn symbols and icons of symbols alike.
TEST(SymbolShapesTest, DrawnForTheDevicePixelsOfTheScreensRatio) {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    const QColor colour(200, 40, 40);
    for (const QString& kept : {QString(), folder}) {
        setSymbolShapeFolder(kept);
        for (qreal ratio : {2.0, 1.5}) {
            SCOPED_TRACE(::testing::Message() << "ratio " << ratio << (kept.isEmpty() ? "" : ", kept in a folder"));
            const QSize pixels = QSize(16, 16) * ratio;
            // The 16 px drawing as the screen stretched it before.
            auto stretched16 = [&](const char* symbol) {
                return symbolPixmap(QString::fromLatin1(symbol), 16, colour)
                    .toImage()
                    .scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            };
            const QImage stretched = stretched16("gearshape");
            const QImage theme = themeDrawing("gearshape", 16, ratio);
            ASSERT_EQ(theme.size(), pixels) << "the theme has no gear drawn for these pixels";
            ASSERT_NE(symbolCoverage(theme), symbolCoverage(stretched));
            // Drawn afresh, then as a later run reads it from the folder.
            for (int run = 0; run < 2; ++run) {
                if (run == 1) setSymbolShapeFolder(kept);
                const QPixmap gear = symbolPixmap(QStringLiteral("gearshape"), 16, colour, ratio);
                EXPECT_EQ(gear.size(), pixels);
                EXPECT_EQ(gear.devicePixelRatio(), ratio);
                EXPECT_EQ(symbolCoverage(gear.toImage()), symbolCoverage(theme)) << "run " << run;
            }
            // Our own drawings (the code symbol, the dot of a missing symbol) are drawn for the pixels too.
            for (const char* own : {"chevron.left.forwardslash.chevron.right", "no.such.symbol"}) {
                const QPixmap drawn = symbolPixmap(QString::fromLatin1(own), 16, colour, ratio);
                EXPECT_EQ(drawn.size(), pixels) << own;
                EXPECT_EQ(drawn.devicePixelRatio(), ratio) << own;
                EXPECT_NE(symbolCoverage(drawn.toImage()), symbolCoverage(stretched16(own))) << own;
            }
            // An icon of the symbol, asked for at the ratio (as a style does) and painted into a
            // picture of that ratio (as an item view does).
            const QImage expected = symbolPixmap(QStringLiteral("gearshape"), 16, colour, ratio).toImage();
            const QIcon icon = symbolIcon(QStringLiteral("gearshape"), 16, colour);
            const QPixmap asked = icon.pixmap(QSize(16, 16), ratio);
            EXPECT_EQ(asked.devicePixelRatio(), ratio);
            EXPECT_EQ(asked.toImage(), expected);
            QImage painted(pixels, QImage::Format_ARGB32_Premultiplied);
            painted.setDevicePixelRatio(ratio);
            painted.fill(Qt::transparent);
            QPainter painter(&painted);
            icon.paint(&painter, QRect(0, 0, 16, 16));
            painter.end();
            EXPECT_EQ(painted, expected);
        }
    }
    setSymbolShapeFolder(QString());
}

// A symbol read back from the folder is the one the theme draws; a damaged or missing file is
// drawn again, and a changed theme starts a new set in place of the old.
TEST(SymbolShapesTest, KeptShapesDrawAsTheThemeDoes) {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    const QColor colour(200, 40, 40);

    setSymbolShapeFolder(QString());
    const QImage fromTheme = symbolPixmap(QStringLiteral("gearshape"), 16, colour).toImage();
    const QImage missing = symbolPixmap(QStringLiteral("no.such.symbol"), 16, colour).toImage();
    ASSERT_NE(fromTheme, missing) << "the theme has no gear to draw";

    setSymbolShapeFolder(folder);
    EXPECT_EQ(symbolPixmap(QStringLiteral("gearshape"), 16, colour).toImage(), fromTheme);
    EXPECT_EQ(symbolPixmap(QStringLiteral("no.such.symbol"), 16, colour).toImage(), missing);
    const QStringList kept = keptShapes(folder);
    ASSERT_EQ(kept.size(), 2) << kept.join(QLatin1Char(' ')).toStdString();

    // As a later run reads them.
    setSymbolShapeFolder(folder);
    EXPECT_EQ(symbolPixmap(QStringLiteral("gearshape"), 16, colour).toImage(), fromTheme);
    EXPECT_EQ(symbolPixmap(QStringLiteral("no.such.symbol"), 16, colour).toImage(), missing);

    for (const QString& file : kept) {
        if (QFileInfo(folder + QLatin1Char('/') + file).size() == 0) continue;
        QFile damaged(folder + QLatin1Char('/') + file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("not an image");
    }
    setSymbolShapeFolder(folder);
    EXPECT_EQ(symbolPixmap(QStringLiteral("gearshape"), 16, colour).toImage(), fromTheme);

    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("hicolor"));
    setSymbolShapeFolder(folder);
    symbolPixmap(QStringLiteral("gearshape"), 16, colour);
    const QStringList afterChange = keptShapes(folder);
    QIcon::setThemeName(theme);
    setSymbolShapeFolder(QString());
    ASSERT_EQ(afterChange.size(), 1);
    EXPECT_NE(afterChange[0].section(QLatin1Char('/'), 0, 0), kept[0].section(QLatin1Char('/'), 0, 0));
}

// A picture kept under a symbol's name that is not the one drawn for those pixels (an earlier
// build kept the 16 px drawing under the name of ratio 2) is drawn again from the theme and
// replaced, not shown at the wrong size in the corner of its place.
TEST(SymbolShapesTest, AKeptPictureForOtherPixelsIsDrawnAgain) {
    TempDir dir;
    const QColor colour(200, 40, 40);
    const struct {
        qreal ratio;
        qreal keptRatio;
    } cases[] = {{2.0, 1.0}, {1.0, 2.0}, {1.5, 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ratio " << c.ratio << ", kept for " << c.keptRatio);
        const QString folder = QString::fromStdString((dir / std::to_string(c.ratio)).string());
        setSymbolShapeFolder(QString());
        const QImage expected = symbolPixmap(QStringLiteral("gearshape"), 16, colour, c.ratio).toImage();
        const QSize pixels = QSize(16, 16) * c.ratio;
        ASSERT_EQ(symbolCoverage(expected), symbolCoverage(themeDrawing("gearshape", 16, c.ratio)));

        setSymbolShapeFolder(folder);
        symbolPixmap(QStringLiteral("gearshape"), 16, colour, c.ratio);
        const QStringList kept = keptShapes(folder);
        ASSERT_EQ(kept.size(), 1) << kept.join(QLatin1Char(' ')).toStdString();
        const QString file = folder + QLatin1Char('/') + kept[0];
        ASSERT_TRUE(themeDrawing("gearshape", 16, c.keptRatio).save(file, "PNG"));

        for (int run = 0; run < 2; ++run) {
            setSymbolShapeFolder(folder);
            EXPECT_EQ(symbolPixmap(QStringLiteral("gearshape"), 16, colour, c.ratio).toImage(), expected) << "run " << run;
            EXPECT_EQ(QImage(file, "PNG").size(), pixels) << "run " << run;
        }
    }
    setSymbolShapeFolder(QString());
}

// On a full disk nothing is kept but the empty files of symbols the theme lacks: no empty or
// partial picture that a later start would read as a missing symbol and draw as a dot forever.
TEST(SymbolShapesTest, AFailedWriteKeepsNothingAndALaterStartDrawsTheTheme) {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    const QColor colour(200, 40, 40);
    setSymbolShapeFolder(QString());
    const QImage gear = symbolPixmap(QStringLiteral("gearshape"), 16, colour, 2.0).toImage();
    const QImage missing = symbolPixmap(QStringLiteral("no.such.symbol"), 16, colour, 2.0).toImage();
    ASSERT_NE(gear, missing) << "the theme has no gear to draw";

    QImage drawnOnAFullDisk;
    {
        // Nothing that could print in here: a log in a file would fail as well.
        WritesFail full;
        if (!full.active()) GTEST_SKIP() << "cannot limit the size of files this process writes";
        setSymbolShapeFolder(folder);
        drawnOnAFullDisk = symbolPixmap(QStringLiteral("gearshape"), 16, colour, 2.0).toImage();
        symbolPixmap(QStringLiteral("no.such.symbol"), 16, colour, 2.0);
    }
    EXPECT_EQ(drawnOnAFullDisk, gear);
    const QStringList kept = keptShapes(folder);
    ASSERT_EQ(kept.size(), 1) << kept.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(QFileInfo(folder + QLatin1Char('/') + kept[0]).size(), 0) << kept[0].toStdString();

    setSymbolShapeFolder(folder);
    EXPECT_EQ(symbolPixmap(QStringLiteral("gearshape"), 16, colour, 2.0).toImage(), gear);
    EXPECT_EQ(symbolPixmap(QStringLiteral("no.such.symbol"), 16, colour, 2.0).toImage(), missing);
    setSymbolShapeFolder(QString());
}

// A desktop can name an icon theme that is not installed (a KDE session without Breeze names
// "breeze", and again as its fallback) or one that lacks a symbol: the installed Adwaita symbols
// stand in, not the dot drawn where no theme has the symbol.
TEST(SymbolShapesTest, AdwaitaStandsInWhereTheNamedThemeIsMissingOrLacksASymbol) {
    TempDir dir;
    const QString themes = QString::fromStdString(dir.path().string());
    // A theme that is installed but draws none of the symbols.
    ASSERT_TRUE(QDir().mkpath(themes + QStringLiteral("/gavelink-test-lacking/16x16/actions")));
    QFile index(themes + QStringLiteral("/gavelink-test-lacking/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Lacking\nInherits=hicolor\nDirectories=16x16/actions\n\n"
                "[16x16/actions]\nSize=16\nType=Fixed\n");
    index.close();

    // The search paths as the program has them, the installed themes' folders among them.
    useSymbolTheme();
    const QString theme = QIcon::themeName(), fallback = QIcon::fallbackThemeName();
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QColor colour(200, 40, 40);
    setSymbolShapeFolder(QString());
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    const QImage adwaitaFolder = symbolPixmap(QStringLiteral("folder"), 16, colour).toImage();
    const QImage adwaitaGear = symbolPixmap(QStringLiteral("gearshape"), 16, colour).toImage();
    const QImage dot = symbolPixmap(QStringLiteral("no.such.symbol"), 16, colour).toImage();
    ASSERT_NE(adwaitaFolder, dot) << "Adwaita is not installed";

    QIcon::setThemeSearchPaths(searchPaths + QStringList{themes});
    for (const char* named : {"gavelink-test-not-installed", "gavelink-test-lacking"}) {
        QIcon::setFallbackThemeName(QString::fromLatin1(named));
        QIcon::setThemeName(QString::fromLatin1(named));
        setSymbolShapeFolder(QString());
        EXPECT_EQ(symbolPixmap(QStringLiteral("folder"), 16, colour).toImage(), adwaitaFolder) << named;
        EXPECT_EQ(symbolPixmap(QStringLiteral("gearshape"), 16, colour).toImage(), adwaitaGear) << named;
    }

    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setFallbackThemeName(fallback);
    QIcon::setThemeName(theme);
    setSymbolShapeFolder(QString());
}
