#pragma once

// The widget kit every view draws with (pages, tray panel, board): fonts, colours read from the
// palette and made readable against the backgrounds they sit on, symbols, notice cards and the
// clearing of rebuilt blocks.
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QMargins>
#include <QPalette>
#include <QRect>
#include <QScrollArea>
#include <QString>
#include <QTextEdit>
#include <QTextOption>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "app/app_localization.h"
#include "ui/main/notice_card.h"

class QAbstractButton;
class QLineEdit;
class QPainter;

namespace gavelink {

// Empties a layout, nested layouts included; its widgets are hidden and let go of now and deleted
// later (one of them may be the button whose click is being handled).
void clearLayout(QLayout* layout);

// What a block of widgets was last built from. A block is built again only when this changes, so a
// change elsewhere leaves its focus, hover and the user's place in it alone.
class BuiltFrom {
public:
    // True, remembering `key`, the first time and whenever `key` differs from the last one.
    bool changes(QStringList key) {
        if (key_ && *key_ == key) return false;
        key_ = std::move(key);
        return true;
    }

private:
    std::optional<QStringList> key_;
};

// The palette and language a block of `view` is drawn in, the first part of its BuiltFrom key:
// a change of either draws the block anew.
QString lookOf(const QWidget& view, const AppLocalization& localization);

// --- Contrast ---------------------------------------------------------------------------------

// The least contrast text needs against its background, large text and control borders.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kLargeContrast = 3.0;
// What the colours of the main and destructive buttons are computed to: their text is drawn thin
// and smoothed and reads fainter than its colour (4.54:1 computed measured 4.42:1 on screen), so
// they keep a margin of a tenth for the drawn text to reach kTextContrast.
inline constexpr double kButtonTextContrast = 5.0;

// WCAG 2 relative luminance of an opaque colour, 0 (black) to 1 (white).
double relativeLuminance(const QColor& colour);
// WCAG 2 contrast ratio, 1 to 21; a translucent `front` is laid over `back` first.
double contrastRatio(const QColor& front, const QColor& back);
// `front` laid over the opaque `back`, as drawn.
QColor composited(const QColor& front, const QColor& back);
// `colour` (opaque) with its lightness moved away from the backgrounds just as far as needed for
// `ratio` against each of them; its hue and saturation stay.
QColor readableOn(QColor colour, const std::vector<QColor>& backgrounds, double ratio = kTextContrast);

// --- Colours, from the palette ----------------------------------------------------------------

// The backgrounds the kit lays text on: the window, the sidebar, a card's faint tint and a notice's
// attention tint.
std::vector<QColor> kitBackgrounds(const QPalette& palette);

// Text of less weight: the text colour moved toward the window while it stays readable.
QColor secondaryColour(const QPalette& palette);
// Marks of least weight (chevrons, placeholders' strokes): readable as a graphic (3:1).
QColor tertiaryColour(const QPalette& palette);
// What needs the person: an orange readable on the window and on its own tint.
QColor attentionColour(const QPalette& palette);
// The tint a notice card is filled with, as drawn over the window.
QColor attentionTint(const QPalette& palette);
// Done (a checked step): a green readable as a graphic.
QColor doneColour(const QPalette& palette);
// The accent as a fill its highlighted text reads on (a selected row, a main action).
QColor accentFill(const QPalette& palette);
// An empty field's hint: the palette's own placeholder colour where it reads on the field, else the
// field's text moved toward the field's background as far as it stays readable. Desktops that set
// no placeholder colour leave Qt's light default, black at half strength, which vanishes on a dark
// field.
QColor placeholderColour(const QPalette& palette);
// A link's colour, readable on the kit's backgrounds.
QColor linkColour(const QPalette& palette);
// The text colour at a small opacity, for cards drawn over the page background.
QColor tintColour(const QPalette& palette, double opacity);
QColor sidebarBackgroundColour(const QPalette& palette);

// The same, for the palette `widget` draws with.
QColor secondaryColour(const QWidget& widget);
QColor tertiaryColour(const QWidget& widget);
QColor attentionColour(const QWidget& widget);
QColor sidebarBackgroundColour(const QWidget& widget);
QColor tintColour(const QWidget& widget, double opacity);

// A colour as a style-sheet value.
QString rgbaText(const QColor& colour);

// --- Keyboard focus ---------------------------------------------------------------------------

// The one mark of keyboard focus on rows, buttons, links and cards: a solid ring in the accent,
// darkened or lightened until it stands out as a graphic (3:1) from every background it can sit
// next to, the page, the sidebar, cards, notices, a pressed row's tint.
QColor focusMarkColour(const QPalette& palette);
inline constexpr qreal kFocusMarkWidth = 2;
// Whether `widget` shows the mark: it has the focus and the keyboard moved it there, as the
// desktop's styles decide (a click or a window opening leaves no ring).
bool showsFocusMark(const QWidget& widget);
// Strokes the ring inside `rect`, its outer edge on the rect's edge. A control with a face of its
// own (a button, the accent of a main button among them) is `separated` from it by a line of the
// window's colour inside the ring, so the ring meets only colours it was made to stand out from.
void drawFocusMark(QPainter& painter, const QRectF& rect, qreal radius, const QPalette& palette,
                   bool separated = false);

// The roles a text can take; a widget given one keeps it through theme changes.
enum class TextTone { primary, secondary, tertiary, attention, done, link, destructive };
QColor toneColour(TextTone tone, const QPalette& palette);
// Colours `widget`'s text (and button text) in `tone`, and again whenever the palette changes.
void setTextTone(QWidget& widget, TextTone tone);
// Colours `widget`'s text in a fixed colour, which no theme change moves (disabled text keeps the
// palette's dimmed colour).
void setTextColour(QWidget& widget, const QColor& colour);

// A page's main action: filled with the accent (the palette's highlight, darkened or lightened
// until its text reads on the fill as the style draws it), kept through theme changes.
void setProminent(QAbstractButton& button, bool prominent = true);
// An action that destroys: its text in a red readable on the button's face as the style draws it.
void setDestructive(QAbstractButton& button);
// Draws `field`'s placeholder in placeholderColour, kept through theme changes.
void setReadablePlaceholder(QLineEdit& field);
// The face `button` is drawn with by its style, sampled where its text goes.
QColor drawnButtonFace(const QAbstractButton& button);

// Calls `refresh` whenever the palette or the desktop's theme changes under `view` (the view
// builds its blocks again in the new colours).
void followPalette(QWidget& view, std::function<void()> refresh);

// --- Fonts ------------------------------------------------------------------------------------

// The size below which no text goes: the desktop's smallest readable font where its theme names
// one (KDE does), else its general font (GNOME names none smaller).
qreal smallestReadablePointSize();
// The font at a point size, but never smaller than the desktop's smallest readable text.
QFont withReadableSize(QFont font, qreal pointSize);

// A width made for text at the desktops' usual font size (10 or 11 points at 96 dpi, an em of about
// 15 px), as wide for `font`: grown in proportion to a larger font, never narrower. Text runs as wide
// as its font's em, so the em sets it, not the line: a Han font's taller lines take no more width.
int widthForFont(int usualWidth, const QFont& font);

QFont headlineFont(const QWidget& widget);
// Notes and notices: a step below the body text.
QFont calloutFont(const QWidget& widget, QFont::Weight weight = QFont::Normal);
QFont captionFont(const QWidget& widget);
QFont monospacedFont(const QWidget& widget);
QFont monospacedCalloutFont(const QWidget& widget);
QFont monospacedCaptionFont(const QWidget& widget);

// --- Labels -----------------------------------------------------------------------------------

// A symbol drawn at the pixel ratio of wherever it is painted: sharp on every screen, and again
// when its window moves to a screen of another ratio.
class SymbolLabel final : public QLabel {
public:
    explicit SymbolLabel(QWidget* parent = nullptr);
    void setSymbol(const QString& symbol, int size, const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    int size_ = 0;
    QColor colour_;
    QPixmap drawn_;  // at the ratio it was last painted at
};

// A decorative symbol (no accessible name of its own); its colour follows the palette when given
// as a tone.
QLabel* symbolLabel(const char* symbol, int size, const QColor& colour);
QLabel* symbolLabel(const char* symbol, int size, TextTone tone);

// A symbol followed by a wrapping text, as headings and notices show them.
QWidget* symbolHeading(const QString& symbol, const QString& text, const QFont& font,
                       std::optional<TextTone> tone, QWidget* parent = nullptr);

// A notice's details (a file's path, what an action costs): plain text shown whole, wrapped, and
// selectable so that a path can be copied.
QLabel* noticeDetailsLabel(const QString& text, const QString& objectName);

// A label that wraps its text and remembers the heights it measured. Nested layouts ask a wrapped
// text's height for the same width several times in one pass, and QLabel shapes the whole text
// again for each question: on a page of notices and many cards that was most of a layout.
class WrappingLabel final : public QLabel {
public:
    explicit WrappingLabel(const QString& text = {}, QWidget* parent = nullptr);
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    // What the measured heights depend on; QLabel's setters are not virtual, so they are compared.
    struct Measure {
        QString text;
        QFont font;
        QMargins margins;
        int margin = 0;
        int indent = 0;
        Qt::Alignment alignment;
        Qt::TextFormat format = Qt::AutoText;
        bool wraps = true;
        bool operator==(const Measure&) const = default;
    };
    Measure measure() const;
    struct Height {
        int width = -1;
        int height = 0;
    };
    mutable Measure measuredFor_;
    mutable std::array<Height, 4> heights_{};
    mutable size_t nextHeight_ = 0;
};

// Plain text that wraps onto as many lines as its width needs; never read as markup.
QLabel* wrappingLabel(const QString& text, QWidget* parent = nullptr);

// The lines a clamped text shows in a font at a width, and whether any of the text was left out.
struct ClampedLines {
    QStringList lines;
    bool elided = false;
};
// Outside text in at most `maxLines` lines at `width`, line ends laid out as spaces, the last line
// elided. A command is broken with QTextOption::WrapAnywhere, as a terminal breaks it: each line as
// full as it fits, never ended early after a "-" or "/" (it would read as another command).
ClampedLines clampedLines(const QString& text, const QFont& font, int width, int maxLines, Qt::TextElideMode elide,
                          QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere);

// Outside text as a tooltip: escaped, and marked as rich text so the escapes are read back. Shaped
// to lie within the screen: a run with no break in it that is wider than a tooltip's line may break
// between any two of its characters, and a text too long for a few lines keeps its beginning and
// end with "…" between. Every tooltip of outside text goes through here.
QString escapedTooltip(const QString& text);

// Where a line of `text` in `font` has its baseline and how far apart such lines are set, the
// fallback fonts its scripts are drawn in counted.
struct TextLineBox {
    int ascent = 0;
    int height = 0;
};
TextLineBox textLineBox(const QString& text, const QFont& font);

// Outside text in at most `maxLines` lines, always taking the height of all of them, the last
// line elided (at the tail or in the middle) at the width it has when drawn, so that the cut
// follows resizes and font changes. Drawn as plain text: markup in an agent's title is shown,
// never interpreted. Its accessible name is all of the text, and screen readers read it as a label.
class ClampedText final : public QWidget {
public:
    ClampedText(int maxLines, Qt::TextElideMode elide, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // The tooltip the text shows when it does not fit whole at the current width: all of it.
    // Empty when it fits; the pointer resting on it then shows the tooltip of what holds it (the
    // row it names). A tooltip set on the widget takes the place of this one.
    QString elidedTextTip() const;
    // The text's tone, looked up as it is drawn so that it follows the palette; the window text when none.
    void setTone(std::optional<TextTone> tone);
    // Where lines may break; at word boundaries unless told otherwise. A command breaks anywhere,
    // as a terminal breaks it: a line that ends after a "-" would read as another command.
    void setWrapMode(QTextOption::WrapMode mode);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The lines drawn at the current width.
    ClampedLines shownLines() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    int lineCount_;
    Qt::TextElideMode elide_;
    QTextOption::WrapMode wrap_ = QTextOption::WrapAtWordBoundaryOrAnywhere;
    QString text_;
    std::optional<TextTone> tone_;
    TextLineBox lineBox_;
};

// Outside text shown whole and selectable, so that a path or a name can be copied as it stands:
// it wraps at word boundaries and, inside a word longer than its line (a generated folder's name,
// a long tool name), where the line is full; its height follows its lines. A text holding a word
// longer than any line (hundreds of characters) breaks every line where it is full, as that word
// must: between words, Qt's layout of such a word grows with the square of its length. A QLabel
// wraps between words only and cuts such a word at its edge. Screen readers read it as a label, by its text. Like
// a label, it takes the keyboard focus (a Tab stop) only when the keys can select in it.
class SelectableText final : public QTextEdit {
public:
    explicit SelectableText(const QString& text = {}, QWidget* parent = nullptr);
    // Shown as plain text; the same text again keeps the reader's selection.
    void setText(const QString& text);
    QString text() const { return toPlainText(); }
    // Whether the keys select too (Shift and the arrows), as well as the mouse.
    void setKeyboardSelectable(bool selectable);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void remeasure();
    struct Height {
        int width = -1;
        int height = 0;
    };
    // Layouts ask the same questions several times in one pass; each answer lays out the text.
    mutable std::array<Height, 4> heights_{};
    mutable size_t nextHeight_ = 0;
    mutable std::optional<QSize> hint_;
};

// --- Keyboard order -----------------------------------------------------------------------------

// Makes Tab visit the stops in `blocks` block after block, in the order given (the order they are
// shown in); inside a block, in the order Tab visits them now. Qt's order is the order widgets were
// made, so a block built again, or a block added later, would otherwise be reached after the
// blocks shown below it.
void orderTabStops(const std::vector<QWidget*>& blocks);

// --- Windows ----------------------------------------------------------------------------------

// How a window of fixed width takes the height its content needs at that width.
enum class ContentHeight {
    fitted,   // exactly that tall, nothing to stretch
    atLeast,  // at least that tall; what stretches takes the rest of a taller window
};
// Keeps `window` (of fixed width) as tall as its content needs whenever the content changes. Qt
// counts a wrapped text as one line in a window's least height, so a message that appears or grows
// after the window was first laid out would be cut off. The window is never held taller than its
// screen's room for windows, frame included: the content that cannot be shown whole then belongs in
// a ScrollingBody, which gives up its height first. Once the window manager has framed it, and
// whenever its content makes it taller, it is moved as far as its frame needs to lie in that room.
void followContentHeight(QWidget& window, ContentHeight height);

// How tall followContentHeight holds a window at `geometry` whose content needs `contentHeight`, and
// where the window then stands, on a screen whose room for windows is `available`. The frame is the
// window manager's, or, before it has framed the window, guessed from the height of a line of text.
struct ContentFit {
    int height = 0;  // the least height (atLeast), or the height (fitted)
    QRect geometry;  // the window without its frame, the frame inside `available`
};
ContentFit fitToContent(ContentHeight height, const QRect& available, std::optional<QMargins> frame, int lineHeight,
                        const QRect& geometry, int contentHeight);

// The part of a sheet that scrolls when the sheet cannot be as tall as its content (outside text
// of any length, a large font on a small screen); what stays outside it (the buttons) stays in
// view. Its layout asks it for all of its content's height at its width, so a sheet with room shows
// the content whole and unscrolled. While the content does not fit, it is a Tab stop of its own
// that the keys scroll, marked as keyboard focus is everywhere else.
class ScrollingBody final : public QScrollArea {
public:
    explicit ScrollingBody(QWidget* content, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// A notice card as every page shows it: an attention tint, a warning symbol, a title, a message
// and the details; its `trailing` widget (an action) goes at the end of the title line.
QWidget* noticeCardWidget(const NoticeCard& card, QWidget* trailing = nullptr);

}  // namespace gavelink
