#include "ui/main/widget_parts.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtMath>
#include <algorithm>
#include <array>
#include <memory>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "ui/main/language_font.h"
#include "ui/main/symbols.h"
#include "ui/main/window_placement.h"

namespace gavelink {

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

// --- Contrast ---

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

QColor mixed(const QColor& a, const QColor& b, double aWeight) {
    return QColor::fromRgbF(float(a.redF() * aWeight + b.redF() * (1 - aWeight)),
                            float(a.greenF() * aWeight + b.greenF() * (1 - aWeight)),
                            float(a.blueF() * aWeight + b.blueF() * (1 - aWeight)));
}

double leastContrast(const QColor& colour, const std::vector<QColor>& backgrounds) {
    double least = 21;
    for (const QColor& back : backgrounds) least = std::min(least, contrastRatio(colour, back));
    return least;
}

// `colour` with its HSL lightness walked one way until it reads on every background.
QColor walkedLightness(const QColor& colour, const std::vector<QColor>& backgrounds, double ratio, bool lighter) {
    float h, s, l, a;
    colour.getHslF(&h, &s, &l, &a);
    QColor out = colour;
    while (leastContrast(out, backgrounds) < ratio) {
        l = lighter ? l + 0.01f : l - 0.01f;
        if (l < 0 || l > 1) break;
        out = QColor::fromHslF(h, s, l);
    }
    return out;
}

}  // namespace

double relativeLuminance(const QColor& c) {
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

QColor composited(const QColor& front, const QColor& back) {
    const double a = front.alphaF();
    return QColor::fromRgbF(float(front.redF() * a + back.redF() * (1 - a)),
                            float(front.greenF() * a + back.greenF() * (1 - a)),
                            float(front.blueF() * a + back.blueF() * (1 - a)));
}

double contrastRatio(const QColor& front, const QColor& back) {
    const double one = relativeLuminance(composited(front, back)), other = relativeLuminance(back);
    return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}

QColor readableOn(QColor colour, const std::vector<QColor>& backgrounds, double ratio) {
    colour.setAlphaF(1);
    if (backgrounds.empty() || leastContrast(colour, backgrounds) >= ratio) return colour;
    // Away from the first (main) background first; the other way only when that way cannot reach it.
    const bool lighter = relativeLuminance(colour) >= relativeLuminance(backgrounds.front());
    const QColor one = walkedLightness(colour, backgrounds, ratio, lighter);
    if (leastContrast(one, backgrounds) >= ratio) return one;
    const QColor other = walkedLightness(colour, backgrounds, ratio, !lighter);
    return leastContrast(other, backgrounds) > leastContrast(one, backgrounds) ? other : one;
}

// --- Colours ---

namespace {

bool isDark(const QPalette& p) { return p.color(QPalette::Window).lightness() < 128; }

// A hue of the interface's own, worn with the saturation and lightness of the palette's accent so
// that it sits with the desktop's colours.
QColor accentWithHue(const QPalette& p, double hue) {
    float h, s, l, a;
    p.color(QPalette::Highlight).getHslF(&h, &s, &l, &a);
    return QColor::fromHslF(float(hue / 360.0), std::max(s, 0.75f), std::clamp(l, 0.35f, 0.6f));
}

constexpr double kAttentionHue = 32, kDestructiveHue = 4, kDoneHue = 135;

// The kit's colours walk their lightness in small steps until they read, and views ask for them
// for every label, button and card they make or paint: each answer is kept by the palette colours
// it is made from, so a theme change gives new ones. Bounded: those change only with the theme.
template <typename Key, typename Value, std::size_t Most>
class Remembered {
public:
    template <typename Compute>
    const Value& get(const Key& key, Compute compute) {
        if (const auto found = known_.find(key); found != known_.end()) return found->second;
        if (known_.size() >= Most) known_.clear();
        return known_.emplace(key, compute()).first->second;
    }

private:
    struct Hash {
        std::size_t operator()(const Key& key) const { return qHashRange(key.begin(), key.end()); }
    };
    std::unordered_map<Key, Value, Hash> known_;
};

enum class Derived { secondary, tertiary, attention, done, accentFill, link, destructive, focus };

template <typename Compute>
QColor remembered(Derived what, const QPalette& p, Compute compute) {
    static constexpr QPalette::ColorRole kSources[] = {QPalette::Window,          QPalette::WindowText,
                                                       QPalette::Highlight,       QPalette::HighlightedText,
                                                       QPalette::Link,            QPalette::Button};
    using Key = std::array<QRgb, std::size(kSources) + 1>;
    static Remembered<Key, QColor, 256> known;
    Key key;
    key[0] = QRgb(what);
    for (std::size_t i = 0; i < std::size(kSources); ++i) key[i + 1] = p.color(kSources[i]).rgba();
    return known.get(key, compute);
}

}  // namespace

QColor sidebarBackgroundColour(const QPalette& p) {
    const QColor window = p.color(QPalette::Window);
    return isDark(p) ? window.darker(115) : window.darker(104);
}

QColor tintColour(const QPalette& p, double opacity) { return withAlpha(p.color(QPalette::WindowText), opacity); }

QColor attentionTint(const QPalette& p) {
    return composited(withAlpha(accentWithHue(p, kAttentionHue), 0.08), p.color(QPalette::Window));
}

std::vector<QColor> kitBackgrounds(const QPalette& p) {
    const QColor window = p.color(QPalette::Window);
    return {window, sidebarBackgroundColour(p), composited(tintColour(p, 0.05), window), attentionTint(p)};
}

QColor secondaryColour(const QPalette& p) {
    return remembered(Derived::secondary, p, [&] {
        return readableOn(mixed(p.color(QPalette::WindowText), p.color(QPalette::Window), 0.62), kitBackgrounds(p));
    });
}

QColor tertiaryColour(const QPalette& p) {
    return remembered(Derived::tertiary, p, [&] {
        return readableOn(mixed(p.color(QPalette::WindowText), p.color(QPalette::Window), 0.35), kitBackgrounds(p),
                          kLargeContrast);
    });
}

QColor attentionColour(const QPalette& p) {
    return remembered(Derived::attention, p,
                      [&] { return readableOn(accentWithHue(p, kAttentionHue), kitBackgrounds(p)); });
}

QColor doneColour(const QPalette& p) {
    return remembered(Derived::done, p,
                      [&] { return readableOn(accentWithHue(p, kDoneHue), kitBackgrounds(p), kLargeContrast); });
}

QColor accentFill(const QPalette& p) {
    // Contrast is symmetric: the fill walks away from its text as a text would from its background.
    return remembered(Derived::accentFill, p,
                      [&] { return readableOn(p.color(QPalette::Highlight), {p.color(QPalette::HighlightedText)}); });
}

QColor placeholderColour(const QPalette& p) {
    const QColor field = p.color(QPalette::Base);
    const QColor own = composited(p.color(QPalette::PlaceholderText), field);
    if (contrastRatio(own, field) >= kTextContrast) return own;
    return readableOn(mixed(p.color(QPalette::Text), field, 0.62), {field});
}

QColor linkColour(const QPalette& p) {
    return remembered(Derived::link, p, [&] { return readableOn(p.color(QPalette::Link), kitBackgrounds(p)); });
}

QColor secondaryColour(const QWidget& w) { return secondaryColour(w.palette()); }
QColor tertiaryColour(const QWidget& w) { return tertiaryColour(w.palette()); }
QColor attentionColour(const QWidget& w) { return attentionColour(w.palette()); }
QColor sidebarBackgroundColour(const QWidget& w) { return sidebarBackgroundColour(w.palette()); }
QColor tintColour(const QWidget& w, double opacity) { return tintColour(w.palette(), opacity); }

QColor focusMarkColour(const QPalette& p) {
    return remembered(Derived::focus, p, [&] {
        std::vector<QColor> backgrounds = kitBackgrounds(p);
        // A row pressed while it holds the focus, and a card's orange fill on the board.
        const QColor window = p.color(QPalette::Window);
        backgrounds.push_back(composited(tintColour(p, 0.14), window));
        backgrounds.push_back(composited(withAlpha(attentionColour(p), 0.1), window));
        // In the 8 bits a channel is drawn with.
        return QColor(readableOn(p.color(QPalette::Highlight), backgrounds, kLargeContrast).rgb());
    });
}

bool showsFocusMark(const QWidget& widget) {
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusMark(QPainter& painter, const QRectF& rect, qreal radius, const QPalette& palette, bool separated) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    const qreal half = kFocusMarkWidth / 2;
    if (separated) {
        painter.setPen(QPen(palette.color(QPalette::Window), 1));
        painter.drawRoundedRect(rect.adjusted(kFocusMarkWidth + 0.5, kFocusMarkWidth + 0.5, -kFocusMarkWidth - 0.5,
                                              -kFocusMarkWidth - 0.5),
                                std::max<qreal>(0, radius - kFocusMarkWidth), std::max<qreal>(0, radius - kFocusMarkWidth));
    }
    painter.setPen(QPen(focusMarkColour(palette), kFocusMarkWidth));
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), radius, radius);
    painter.restore();
}

QString rgbaText(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QColor toneColour(TextTone tone, const QPalette& p) {
    switch (tone) {
    case TextTone::primary: return p.color(QPalette::WindowText);
    case TextTone::done: return doneColour(p);
    case TextTone::secondary: return secondaryColour(p);
    case TextTone::tertiary: return tertiaryColour(p);
    case TextTone::attention: return attentionColour(p);
    case TextTone::link: return linkColour(p);
    case TextTone::destructive:
        // On the button's face; setDestructive measures the face itself.
        return remembered(Derived::destructive, p, [&] {
            return readableOn(accentWithHue(p, kDestructiveHue), {p.color(QPalette::Button)}, kButtonTextContrast);
        });
    }
    return p.color(QPalette::WindowText);
}

namespace {
void paintText(QWidget& widget, const QColor& colour) {
    QPalette p = widget.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(group, role, colour);
    widget.setPalette(p);
}
}  // namespace

namespace {

// The palette a widget inherits, before the kit's own colours are laid on it.
QPalette inheritedPalette(const QWidget& widget) {
    return widget.parentWidget() ? widget.parentWidget()->palette() : QApplication::palette(&widget);
}

const char* const kToneProperty = "gavelink.textTone";
const char* const kProminentProperty = "gavelink.prominent";
const char* const kDestructiveProperty = "gavelink.destructive";
const char* const kPlaceholderProperty = "gavelink.placeholder";
const char* const kSymbolProperty = "gavelink.symbol";
const char* const kRestylingProperty = "gavelink.restyling";

bool isThemeEvent(QEvent::Type type) {
    return type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange || type == QEvent::ThemeChange ||
           type == QEvent::StyleChange || type == QEvent::ParentChange;
}

// What a drawn face depends on: the style, the face's size, whether it is the default and enabled
// button, and the colours the style draws it from.
using FaceKey = std::array<quintptr, 14>;

FaceKey faceKey(const QAbstractButton& button, const QPalette& palette) {
    const QSize size = button.sizeHint().expandedTo(QSize(80, 28));
    const auto* push = qobject_cast<const QPushButton*>(&button);
    FaceKey key{reinterpret_cast<quintptr>(button.style()), quintptr(size.width()), quintptr(size.height()),
                quintptr(push && push->isDefault()), quintptr(button.isEnabled())};
    std::size_t i = 5;
    for (auto role : {QPalette::Button, QPalette::ButtonText, QPalette::Window, QPalette::Light, QPalette::Dark,
                      QPalette::Mid, QPalette::Shadow, QPalette::Highlight, QPalette::HighlightedText})
        key[i++] = palette.color(role).rgba();
    return key;
}

std::vector<QColor> drawnButtonFaces(const QAbstractButton& button, const QPalette& palette) {
    // Drawing a face to sample it costs more than making the card that holds the button.
    static Remembered<FaceKey, std::vector<QColor>, 512> drawn;
    const FaceKey key = faceKey(button, palette);
    return drawn.get(key, [&] {
        const QSize size{int(key[1]), int(key[2])};
        QStyleOptionButton option;
        option.initFrom(&button);
        option.palette = palette;
        option.rect = QRect(QPoint(0, 0), size);
        option.text = button.text();
        if (key[3]) option.features |= QStyleOptionButton::DefaultButton;
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(palette.color(QPalette::Window));
        {
            QPainter painter(&image);
            button.style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, &button);
        }
        // The band the text is drawn across, at the middle of the face.
        std::vector<QColor> faces;
        const int x = image.width() / 2, h = image.height();
        for (int y = h / 3; y <= 2 * h / 3; y += std::max(1, h / 12)) faces.push_back(image.pixelColor(x, y));
        return faces;
    });
}

void applyProminent(QAbstractButton& button) {
    const QPalette base = inheritedPalette(button);
    const QColor text = base.color(QPalette::HighlightedText);
    QPalette p = base;
    p.setColor(QPalette::ButtonText, text);
    // The style lightens or shades the fill it is given; walk the fill until the face it draws
    // reads with the text. Each step measures a face, so the walk's end is kept for buttons alike.
    static Remembered<FaceKey, QColor, 512> fills;
    const QColor fill = fills.get(faceKey(button, base), [&] {
        QColor walked = base.color(QPalette::Highlight);
        float h, s, l, a;
        walked.getHslF(&h, &s, &l, &a);
        const bool darker = relativeLuminance(text) > 0.5;
        QPalette trial = p;
        QColor tried = walked;
        for (int step = 0; step < 60; ++step) {
            tried = walked;
            trial.setColor(QPalette::Button, tried);
            if (leastContrast(text, drawnButtonFaces(button, trial)) >= kButtonTextContrast) break;
            l = std::clamp(darker ? l - 0.01f : l + 0.01f, 0.f, 1.f);
            walked = QColor::fromHslF(h, s, l);
        }
        return tried;
    });
    p.setColor(QPalette::Button, fill);
    button.setPalette(p);
}

void applyDestructive(QAbstractButton& button) {
    QPalette p = inheritedPalette(button);
    paintText(button, readableOn(accentWithHue(p, kDestructiveHue), drawnButtonFaces(button, p), kButtonTextContrast));
}

void applyPlaceholder(QLineEdit& field) {
    const QColor colour = placeholderColour(inheritedPalette(field));
    QPalette p = field.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) p.setColor(group, QPalette::PlaceholderText, colour);
    field.setPalette(p);
}

void applySymbol(SymbolLabel& label) {
    const QStringList parts = label.property(kSymbolProperty).toString().split(QLatin1Char('|'));
    if (parts.size() != 3) return;
    label.setSymbol(parts[0], parts[1].toInt(), toneColour(TextTone(parts[2].toInt()), label.palette()));
}

void restyle(QWidget& widget) {
    if (widget.property(kRestylingProperty).toBool()) return;
    widget.setProperty(kRestylingProperty, true);
    if (auto tone = widget.property(kToneProperty); tone.isValid())
        paintText(widget, toneColour(TextTone(tone.toInt()), inheritedPalette(widget)));
    if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
        if (button->property(kProminentProperty).toBool()) applyProminent(*button);
        if (button->property(kDestructiveProperty).toBool()) applyDestructive(*button);
    }
    if (auto* field = qobject_cast<QLineEdit*>(&widget); field && field->property(kPlaceholderProperty).toBool())
        applyPlaceholder(*field);
    if (auto* label = dynamic_cast<SymbolLabel*>(&widget); label && label->property(kSymbolProperty).isValid())
        applySymbol(*label);
    widget.setProperty(kRestylingProperty, false);
}

// Lays the kit's colours on a widget again whenever what they derive from changes.
class Restyler : public QObject {
public:
    static Restyler& instance() {
        static auto* restyler = new Restyler;
        return *restyler;
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (isThemeEvent(event->type()))
            if (auto* widget = qobject_cast<QWidget*>(watched)) restyle(*widget);
        return false;
    }
};

void keepStyled(QWidget& widget) {
    widget.removeEventFilter(&Restyler::instance());
    widget.installEventFilter(&Restyler::instance());
    restyle(widget);
}

// The font database asks fontconfig afresh on every call where the theme names no font of its own,
// which cost each card on the board more than the rest of its making; the answer changes only with
// the desktop's fonts, so it is kept until the application font or the theme changes.
struct ReadableSize {
    QFont applicationFont;
    qreal points = 0;
    bool known = false;
};
ReadableSize& readableSize() {
    static ReadableSize size;
    return size;
}

class PaletteFollower : public QObject {
public:
    PaletteFollower(QWidget& view, std::function<void()> refresh) : QObject(&view), refresh_(std::move(refresh)) {
        view.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        const auto type = event->type();
        if ((type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange || type == QEvent::ThemeChange ||
             type == QEvent::StyleChange) &&
            !refreshing_) {
            // A new theme can bring a new small font while the general one stays.
            if (type == QEvent::ThemeChange) readableSize().known = false;
            refreshing_ = true;
            refresh_();
            refreshing_ = false;
        }
        return false;
    }

private:
    std::function<void()> refresh_;
    bool refreshing_ = false;
};

}  // namespace

void setTextColour(QWidget& widget, const QColor& colour) {
    widget.setProperty(kToneProperty, QVariant());
    paintText(widget, colour);
}

void setTextTone(QWidget& widget, TextTone tone) {
    // The restyler keeps a widget in the tone it was given; giving it again is no change.
    if (widget.property(kToneProperty) == QVariant(int(tone))) return;
    widget.setProperty(kToneProperty, int(tone));
    keepStyled(widget);
}

void setProminent(QAbstractButton& button, bool prominent) {
    if (button.property(kProminentProperty).toBool() == prominent && prominent) return;
    button.setProperty(kProminentProperty, prominent);
    if (prominent) keepStyled(button);
    else button.setPalette(inheritedPalette(button));
}

void setDestructive(QAbstractButton& button) {
    button.setProperty(kDestructiveProperty, true);
    keepStyled(button);
}

void setReadablePlaceholder(QLineEdit& field) {
    field.setProperty(kPlaceholderProperty, true);
    keepStyled(field);
}

QColor drawnButtonFace(const QAbstractButton& button) {
    const std::vector<QColor> faces = drawnButtonFaces(button, button.palette());
    const QColor text = button.palette().color(QPalette::ButtonText);
    return *std::min_element(faces.begin(), faces.end(), [&](const QColor& a, const QColor& b) {
        return contrastRatio(text, a) < contrastRatio(text, b);
    });
}

void followPalette(QWidget& view, std::function<void()> refresh) { new PaletteFollower(view, std::move(refresh)); }

// --- Fonts ---

qreal smallestReadablePointSize() {
    ReadableSize& cached = readableSize();
    const QFont applicationFont = QGuiApplication::font();
    if (cached.known && cached.applicationFont == applicationFont) return cached.points;
    const qreal general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF();
    // A theme without a small font of its own answers with the font database's default, which
    // can be larger than the general font.
    const qreal smallest = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont).pointSizeF();
    const qreal points = smallest > 0 && (general <= 0 || smallest < general) ? smallest : general;
    cached = {applicationFont, points, true};
    return points;
}

QFont withReadableSize(QFont font, qreal pointSize) {
    if (font.pointSizeF() > 0) font.setPointSizeF(std::max(pointSize, smallestReadablePointSize()));
    return font;
}

int widthForFont(int usualWidth, const QFont& font) {
    constexpr int kUsualEm = 15;
    const int em = QFontInfo(font).pixelSize();
    return std::max(usualWidth, (usualWidth * em + kUsualEm / 2) / kUsualEm);
}

namespace {
constexpr double kCalloutScale = 0.94, kCaptionScale = 0.85;

// In the language's Han font as body text is: left to the font database, Han characters in a
// command or path would take the shapes the process's locale prefers.
QFont monospaced(const QWidget& widget, double scale) {
    return withReadableSize(languageFixedFont(), widget.font().pointSizeF() * scale);
}
}  // namespace

QFont headlineFont(const QWidget& widget) {
    QFont f = widget.font();
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont calloutFont(const QWidget& widget, QFont::Weight weight) {
    QFont f = withReadableSize(widget.font(), widget.font().pointSizeF() * kCalloutScale);
    f.setWeight(weight);
    return f;
}

QFont captionFont(const QWidget& widget) { return withReadableSize(widget.font(), widget.font().pointSizeF() * kCaptionScale); }

QFont monospacedFont(const QWidget& widget) { return monospaced(widget, 1.0); }
QFont monospacedCalloutFont(const QWidget& widget) { return monospaced(widget, kCalloutScale); }
QFont monospacedCaptionFont(const QWidget& widget) { return monospaced(widget, kCaptionScale); }

// --- Labels ---

SymbolLabel::SymbolLabel(QWidget* parent) : QLabel(parent) {}

void SymbolLabel::setSymbol(const QString& symbol, int size, const QColor& colour) {
    if (symbol == symbol_ && size == size_ && colour == colour_) return;
    symbol_ = symbol;
    size_ = size;
    colour_ = colour;
    // For the screen it is on as yet; QLabel's own pixmap gives the label its size.
    drawn_ = symbolPixmap(symbol, size, colour, devicePixelRatioF());
    setPixmap(drawn_);
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    // As QLabel paints its pixmap, with the symbol drawn for the pixels it lands on.
    QPainter painter(this);
    drawFrame(&painter);
    if (symbol_.isEmpty()) return;
    const qreal ratio = paintedPixelRatio(painter);
    if (drawn_.devicePixelRatio() != ratio) drawn_ = symbolPixmap(symbol_, size_, colour_, ratio);
    QPixmap shown = drawn_;
    if (!isEnabled()) {
        QStyleOption option;
        option.initFrom(this);
        shown = style()->generatedIconPixmap(QIcon::Disabled, shown, &option);
    }
    const int m = margin();
    style()->drawItemPixmap(&painter, contentsRect().adjusted(m, m, -m, -m),
                            QStyle::visualAlignment(layoutDirection(), alignment()), shown);
}

QLabel* symbolLabel(const char* symbol, int size, const QColor& colour) {
    auto* label = new SymbolLabel;
    label->setSymbol(QString::fromLatin1(symbol), size, colour);
    label->setAccessibleName(QString());  // decorative
    return label;
}

QLabel* symbolLabel(const char* symbol, int size, TextTone tone) {
    auto* label = new SymbolLabel;
    label->setAccessibleName(QString());  // decorative
    label->setProperty(kSymbolProperty, QStringLiteral("%1|%2|%3").arg(QString::fromLatin1(symbol)).arg(size).arg(int(tone)));
    keepStyled(*label);
    return label;
}

QWidget* symbolHeading(const QString& symbol, const QString& text, const QFont& font, std::optional<TextTone> tone,
                       QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* words = wrappingLabel(text, row);
    words->setFont(font);
    if (tone) setTextTone(*words, *tone);
    const int size = QFontMetrics(font).height();
    QLabel* icon = tone ? symbolLabel(symbol.toLatin1().constData(), size, *tone)
                        : symbolLabel(symbol.toLatin1().constData(), size, row->palette().color(QPalette::WindowText));
    icon->setParent(row);
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(words, 1);
    return row;
}

QString lookOf(const QWidget& view, const AppLocalization& localization) {
    return QString::number(view.palette().cacheKey()) + QLatin1Char('/') + QString::fromStdString(localization.identifier());
}

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
}

WrappingLabel::Measure WrappingLabel::measure() const {
    return {text(), font(), contentsMargins(), margin(), indent(), alignment(), textFormat(), wordWrap()};
}

int WrappingLabel::heightForWidth(int width) const {
    Measure now = measure();
    if (!(now == measuredFor_)) {
        measuredFor_ = std::move(now);
        heights_.fill({});
    }
    for (const Height& h : heights_)
        if (h.width == width) return h.height;
    const int height = QLabel::heightForWidth(width);
    heights_[nextHeight_] = {width, height};
    nextHeight_ = (nextHeight_ + 1) % heights_.size();
    return height;
}

void WrappingLabel::changeEvent(QEvent* event) {
    // A style or screen can change how the same font measures.
    heights_.fill({});
    QLabel::changeEvent(event);
}

QLabel* noticeDetailsLabel(const QString& text, const QString& objectName) {
    auto* label = new WrappingLabel(text);
    label->setObjectName(objectName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QLabel* wrappingLabel(const QString& text, QWidget* parent) { return new WrappingLabel(text, parent); }

ClampedLines clampedLines(const QString& text, const QFont& font, int width, int maxLines, Qt::TextElideMode elide,
                          QTextOption::WrapMode wrap) {
    const QFontMetrics fm(font);
    // Line ends in the text are laid out as spaces: the card shows a summary, not the layout.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    ClampedLines out;
    if (maxLines == 1 || elide == Qt::ElideMiddle) {
        out.lines << fm.elidedText(flat, elide, width);
        out.elided = out.lines.back() != flat;
        return out;
    }
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(wrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int line = 0; line < maxLines; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid()) break;
        textLine.setLineWidth(width);
        const QString rest = flat.mid(textLine.textStart());
        if (line == maxLines - 1) {
            out.lines << fm.elidedText(rest, Qt::ElideRight, width);
            out.elided = out.lines.back() != rest;
            break;
        }
        out.lines << rest.left(textLine.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

namespace {

// A text widget of the kit, read by screen readers as a label is: by its words, with no parts of
// its own to visit (a text view's viewport and scroll bars), and never as a field to type in.
class LabelAccessible final : public QAccessibleWidget {
public:
    explicit LabelAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            if (auto* selectable = dynamic_cast<const SelectableText*>(widget())) return selectable->text();
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

QAccessibleInterface* labelAccessible(const QString&, QObject* object) {
    if (dynamic_cast<ClampedText*>(object) || dynamic_cast<SelectableText*>(object))
        return new LabelAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

void readAsLabel() {
    static const bool installed = [] {
        QAccessible::installFactory(labelAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace

namespace {

// A text longer than this shows its first and last kTooltipEnd characters with "…" between: the
// end of a long path is what tells it apart, and its beginning says where it is. About a dozen lines
// of a tooltip at most, so that it fits a small screen, and laid out without a pause however large
// the text (nothing shortens a working folder before it gets here).
constexpr qsizetype kTooltipEnd = 240;

// The start of the user-perceived character that holds `at`, looked for close to it only.
qsizetype characterStart(const QString& text, qsizetype at) {
    const qsizetype from = std::max<qsizetype>(0, at - 16);
    const QString around = text.mid(from, std::min<qsizetype>(text.size(), at + 16) - from);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, around);
    characters.setPosition(at - from);
    if (characters.isAtBoundary()) return at;
    const qsizetype start = characters.toPreviousBoundary();
    return start < 0 ? at : from + start;
}

// `text` with a zero-width space between the characters of every run that has no break in it and
// is wider than a tooltip's widest line: Qt lays a tooltip out as rich text, broken only where words
// may break, and such a run (a generated folder name, a hash) made the tooltip as wide as itself,
// past the screen's edge. A run that fits keeps to itself, broken only at its own breaks.
QString breakableRuns(const QString& text) {
    const QFontMetricsF metrics(QToolTip::font());
    // The widest line Qt lets a rich text take before it wraps it (QTextDocument::adjustSize).
    const qreal widest = 80 * metrics.horizontalAdvance(QLatin1Char('x'));
    QString out;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    for (qsizetype end = lines.toNextBoundary(); end >= 0 && start < text.size(); end = lines.toNextBoundary()) {
        const QString run = text.mid(start, end - start);
        start = end;
        if (metrics.horizontalAdvance(run) <= widest) {
            out += run;
            continue;
        }
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, run);
        qsizetype from = 0;
        for (qsizetype to = characters.toNextBoundary(); to > 0; to = characters.toNextBoundary()) {
            if (from > 0) out += QChar(0x200B);
            out += QStringView(run).mid(from, to - from);
            from = to;
        }
    }
    return out;
}

}  // namespace

QString escapedTooltip(const QString& text) {
    QString shown = text;
    if (text.size() > 2 * kTooltipEnd + 1) {
        const qsizetype head = characterStart(text, kTooltipEnd);
        const qsizetype tail = characterStart(text, text.size() - kTooltipEnd);
        shown = text.left(head) + QChar(0x2026) + text.mid(tail);
    }
    return QStringLiteral("<qt>") + breakableRuns(shown).toHtmlEscaped() + QStringLiteral("</qt>");
}

ClampedText::ClampedText(int maxLines, Qt::TextElideMode elide, QWidget* parent)
    : QWidget(parent), lineCount_(maxLines), elide_(elide), lineBox_(textLineBox({}, font())) {
    readAsLabel();
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ClampedText::setTone(std::optional<TextTone> tone) {
    tone_ = tone;
    update();
}

TextLineBox textLineBox(const QString& text, const QFont& font) {
    const QFontMetrics fm(font);
    // A line is as tall as the tallest font it draws with: Han and kana come from a fallback font
    // whose ascent and descent can exceed the primary font's, and a line sized from the primary
    // font alone loses the descenders of g, p and y. QTextLayout picks the fonts as drawing does.
    QString sample = QStringLiteral("Agjpqy ") + text;
    sample.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    QTextLayout layout(sample, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    TextLineBox box{fm.ascent(), fm.lineSpacing()};
    if (line.isValid()) {
        box.ascent = std::max(box.ascent, qCeil(line.ascent()));
        const int descent = std::max(fm.descent(), qCeil(line.descent()));
        box.height = std::max(box.height, box.ascent + descent + std::max(0, fm.leading()));
    }
    return box;
}

void ClampedText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    const int height = lineBox_.height;
    lineBox_ = textLineBox(text_, font());
    if (lineBox_.height != height) updateGeometry();
    update();
}

QSize ClampedText::sizeHint() const { return {40, lineBox_.height * lineCount_}; }

void ClampedText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        lineBox_ = textLineBox(text_, font());
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void ClampedText::setWrapMode(QTextOption::WrapMode mode) {
    if (mode == wrap_) return;
    wrap_ = mode;
    update();
}

ClampedLines ClampedText::shownLines() const { return clampedLines(text_, font(), width(), lineCount_, elide_, wrap_); }

QString ClampedText::elidedTextTip() const { return shownLines().elided ? escapedTooltip(text_) : QString(); }

bool ClampedText::event(QEvent* event) {
    // Asked for when the pointer rests, so the answer follows the width the text has by then.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const QString tip = elidedTextTip();
        if (!tip.isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
            return true;
        }
        // Whole, it has nothing to add: what holds it (a row) may show its own tooltip.
        QToolTip::hideText();
    }
    return QWidget::event(event);
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(tone_ ? toneColour(*tone_, palette()) : palette().color(QPalette::WindowText));
    const QStringList lines = shownLines().lines;
    int y = 0;
    for (const QString& line : lines) {
        p.drawText(QPoint(0, y + lineBox_.ascent), line);
        y += lineBox_.height;
    }
}

SelectableText::SelectableText(const QString& text, QWidget* parent) : QTextEdit(parent) {
    readAsLabel();
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Drawn on what holds it, in the window's text colour, as a label is.
    viewport()->setAutoFillBackground(false);
    setTextTone(*this, TextTone::primary);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setKeyboardSelectable(false);
    setText(text);
}

namespace {

// Longer than any line the text is shown on, in any font it is drawn in.
constexpr qsizetype kWordWiderThanAnyLine = 256;

// Whether `text` holds a word (a run with nowhere to break) longer than kWordWiderThanAnyLine.
bool holdsWordWiderThanAnyLine(const QString& text) {
    if (text.size() <= kWordWiderThanAnyLine) return false;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype from = 0;
    for (qsizetype at = breaks.toNextBoundary(); at != -1; at = breaks.toNextBoundary()) {
        if (at - from > kWordWiderThanAnyLine) return true;
        from = at;
    }
    return false;
}

}  // namespace

void SelectableText::setText(const QString& text) {
    if (text == toPlainText()) return;
    // Breaking at word boundaries, Qt measures the rest of a word too long for its line again for
    // each line it fills: a folder name of a megabyte took minutes. A text holding a word longer
    // than any line breaks where the line is full, as that word breaks anyway, in one pass.
    const QTextOption::WrapMode wrap = holdsWordWiderThanAnyLine(text) ? QTextOption::WrapAnywhere
                                                                       : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wrap != wordWrapMode()) {
        clear();  // or the text shown now is laid out again in the other mode first
        setWordWrapMode(wrap);
    }
    setPlainText(text);
    remeasure();
}

void SelectableText::setKeyboardSelectable(bool selectable) {
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                       : Qt::TextSelectableByMouse);
    setFocusPolicy(selectable ? Qt::StrongFocus : Qt::ClickFocus);
}

int SelectableText::heightForWidth(int width) const {
    for (const Height& h : heights_)
        if (h.width == width) return h.height;
    // Laid out apart from the shown document, which keeps the width the widget has now.
    const std::unique_ptr<QTextDocument> measured(document()->clone());
    const int frame = 2 * frameWidth();
    measured->setTextWidth(std::max(1, width - frame));
    const int height = qCeil(measured->size().height()) + frame;
    heights_[nextHeight_] = {width, height};
    nextHeight_ = (nextHeight_ + 1) % heights_.size();
    return height;
}

QSize SelectableText::sizeHint() const {
    if (hint_) return *hint_;
    // As wide as its longest line, up to a line of prose; layouts narrow it to the room they have.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& line : text().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line) + 1);
    const int width = std::min(widest, 80 * metrics.averageCharWidth()) + 2 * frameWidth();
    hint_ = QSize(width, heightForWidth(width));
    return *hint_;
}

QSize SelectableText::minimumSizeHint() const {
    // Any width takes the text, which breaks where the line is full; a few characters still read.
    const QFontMetrics metrics(font());
    return {8 * metrics.averageCharWidth() + 2 * frameWidth(), metrics.lineSpacing() + 2 * frameWidth()};
}

void SelectableText::remeasure() {
    heights_.fill({});
    hint_.reset();
    updateGeometry();
}

void SelectableText::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    // The document takes the new font first; then the same text measures anew.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) remeasure();
}

void SelectableText::keyPressEvent(QKeyEvent* event) {
    // Copying and selecting all work once a click has put the focus here; other keys go on to
    // what holds it (Page Down scrolls the sheet), as they go past a label.
    if ((textInteractionFlags() & Qt::TextSelectableByKeyboard) || event == QKeySequence::Copy ||
        event == QKeySequence::SelectAll)
        QTextEdit::keyPressEvent(event);
    else
        event->ignore();
}

void SelectableText::wheelEvent(QWheelEvent* event) {
    // Nothing scrolls inside it, and a label does not zoom with Ctrl: the wheel goes to what holds it.
    event->ignore();
}

namespace {

// A card filled with the attention tint of the palette it is drawn with.
class NoticeCardFrame : public QFrame {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(attentionTint(palette()));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

}  // namespace

QWidget* noticeCardWidget(const NoticeCard& text, QWidget* trailing) {
    auto* card = new NoticeCardFrame;
    card->setObjectName(text.objectName);
    card->setAccessibleName(text.title);
    card->setAccessibleDescription(text.message + (text.details.isEmpty() ? QString() : QLatin1Char('\n') + text.details));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(symbolLabel("exclamationmark.triangle", 16, TextTone::attention), 0, Qt::AlignTop);
    auto* title = wrappingLabel(text.title);
    title->setObjectName(text.objectName + QStringLiteral(".title"));
    title->setFont(headlineFont(*card));
    setTextTone(*title, TextTone::attention);
    head->addWidget(title, 1);
    if (trailing) head->addWidget(trailing, 0, Qt::AlignTop);
    column->addLayout(head);
    auto* message = wrappingLabel(text.message);
    message->setObjectName(text.objectName + QStringLiteral(".message"));
    message->setFont(calloutFont(*card));
    column->addWidget(message);
    if (!text.details.isEmpty()) {
        auto* details = noticeDetailsLabel(text.details, text.objectName + QStringLiteral(".details"));
        details->setFont(calloutFont(*card));
        setTextTone(*details, TextTone::secondary);
        column->addWidget(details);
    }
    return card;
}

namespace {

bool takesTab(const QWidget* widget) { return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus; }

// A part of a widget that hands its focus to a child (the editor of a spin box) moves with it.
bool handsFocusInside(const QWidget* widget) {
    return widget->focusProxy() && widget->isAncestorOf(widget->focusProxy());
}

// The stops of one block, in the order Tab reaches them going on from the block itself.
struct BlockStops {
    std::vector<QWidget*> stops;
    std::size_t beforeBlock = 0;  // the first ones, met before the block on the walk: Tab reaches them last
    bool blockPassed = false;
};

}  // namespace

void orderTabStops(const std::vector<QWidget*>& blocks) {
    // The chain is walked once for all the blocks, each stop handed to the block that holds it: a
    // walk round the window for each block would cost the square of the cards on a full board.
    std::unordered_map<const QWidget*, std::size_t> blockAt;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i]) blockAt.try_emplace(blocks[i], i);
    std::vector<BlockStops> found(blocks.size());
    std::unordered_map<const QWidget*, std::size_t> focusAt;  // place among the widgets that take focus
    std::unordered_set<const QWidget*> walked;                // windows
    for (QWidget* start : blocks) {
        if (!start || !walked.insert(start->window()).second) continue;
        QWidget* w = start;
        do {
            if (w->focusPolicy() != Qt::NoFocus) focusAt.emplace(w, focusAt.size());
            if (const auto self = blockAt.find(w); self != blockAt.end()) found[self->second].blockPassed = true;
            if (takesTab(w) && !w->focusProxy()) {
                bool compound = false;
                for (const QWidget* c = w; !c->isWindow() && c->parentWidget(); c = c->parentWidget()) {
                    const QWidget* parent = c->parentWidget();
                    if (const auto owner = blockAt.find(parent); owner != blockAt.end()) {
                        if (compound) break;
                        BlockStops& block = found[owner->second];
                        block.stops.push_back(w);
                        if (!block.blockPassed) ++block.beforeBlock;
                        break;
                    }
                    compound = compound || handsFocusInside(parent);
                }
            }
            w = w->nextInFocusChain();
        } while (w && w != start);
    }
    std::vector<QWidget*> stops;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i] || blockAt.at(blocks[i]) != i) continue;
        if (takesTab(blocks[i])) stops.push_back(blocks[i]);
        BlockStops& block = found[i];
        std::rotate(block.stops.begin(), block.stops.begin() + static_cast<std::ptrdiff_t>(block.beforeBlock),
                    block.stops.end());
        stops.insert(stops.end(), block.stops.begin(), block.stops.end());
    }
    if (stops.size() < 2) return;
    // Already in order when each stop follows the one before it with nothing between them that takes
    // focus: a redraw that moved nothing costs one walk.
    const auto follows = [&](const QWidget* previous, const QWidget* next) {
        const auto a = focusAt.find(previous), b = focusAt.find(next);
        return a != focusAt.end() && b != focusAt.end() && b->second == (a->second + 1) % focusAt.size();
    };
    bool inOrder = true;
    for (std::size_t i = 1; i < stops.size() && inOrder; ++i) inOrder = follows(stops[i - 1], stops[i]);
    if (inOrder) return;
    // Each stop is put straight after the first one, the last stop first. Qt looks back from the
    // stop it moves over the widgets that take no focus; going forwards, each stop moved would
    // leave its card's labels in front of the next one, and that look would grow with the cards.
    for (std::size_t i = stops.size() - 1; i >= 1; --i) QWidget::setTabOrder(stops[0], stops[i]);
}

namespace {

// Fits its window to the content's height for the window's width. It runs after the window's
// layout has handled a layout request (the layout sees an event before the window's filters do).
class ContentHeightFilter final : public QObject {
public:
    ContentHeightFilter(QWidget& window, ContentHeight height) : QObject(&window), window_(window), height_(height) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_) return false;
        switch (event->type()) {
            case QEvent::Show:
                // Fitted with the frame guessed until the window manager has framed the window, then
                // fitted and placed once more in the real frame. Not placed yet: a dialog centres
                // itself over its parent after this.
                framePending_ = true;
                fit(false);
                break;
            case QEvent::LayoutRequest:
                fit(true);
                break;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowActivate:
                if (framePending_ && framed()) fit(true);
                break;
            default:
                break;
        }
        return false;
    }

private:
    std::optional<QMargins> framed() const {
        if (!window_.isVisible()) return std::nullopt;
        return frameAround(window_.geometry(), window_.frameGeometry());
    }

    void fit(bool mayPlace) {
        QLayout* layout = window_.layout();
        // A window made taller here is resized at once, and comes back here with that.
        if (!layout || fitting_) return;
        const QScopedValueRollback<bool> fitting(fitting_, true);
        layout->activate();
        // Once the last wrapping text is hidden the layout no longer depends on the width.
        const bool wraps = layout->hasHeightForWidth();
        const int width = window_.width();
        int content = 0;
        if (height_ == ContentHeight::fitted)
            content = wraps ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
        else
            content = wraps ? layout->totalMinimumHeightForWidth(width) : layout->totalMinimumSize().height();
        const QScreen* screen = window_.screen();
        const std::optional<QMargins> frame = framed();
        const ContentFit decided = screen ? fitToContent(height_, roomForWindows(*screen), frame,
                                                         window_.fontMetrics().height(), window_.geometry(), content)
                                          : ContentFit{content, window_.geometry()};
        const int before = window_.height();
        if (height_ == ContentHeight::fitted)
            window_.setFixedHeight(decided.height);
        else
            window_.setMinimumHeight(decided.height);
        const bool place = mayPlace && frame && screen && (framePending_ || window_.height() > before);
        if (!place) return;
        framePending_ = false;
        if (window_.geometry() != decided.geometry) window_.setGeometry(decided.geometry);
    }

    QWidget& window_;
    ContentHeight height_;
    // Shown and not yet placed in the window manager's frame.
    bool framePending_ = false;
    bool fitting_ = false;
};

}  // namespace

ContentFit fitToContent(ContentHeight height, const QRect& available, std::optional<QMargins> frame, int lineHeight,
                        const QRect& geometry, int contentHeight) {
    const QMargins edges = frame.value_or(guessedWindowFrame(lineHeight));
    const QSize least(geometry.width(), contentHeight);
    const QSize wanted = height == ContentHeight::fitted ? least : least.expandedTo(geometry.size());
    const WindowPlacement place =
        placeWindow(available, edges, least, wanted, geometry.topLeft() - QPoint(edges.left(), edges.top()));
    return {place.minimumSize.height(), place.geometry};
}

void followContentHeight(QWidget& window, ContentHeight height) { new ContentHeightFilter(window, height); }

ScrollingBody::ScrollingBody(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // As wide as the area, never wider: a word longer than a line (a tool's name) would otherwise
    // widen the whole content and push what sits at its trailing edge out of sight.
    content->setSizePolicy(QSizePolicy::Ignored, content->sizePolicy().verticalPolicy());
    setWidget(content);
    // The content's own changes (a longer title) reach the window's layout through this.
    content->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int most) { setFocusPolicy(most > 0 ? Qt::StrongFocus : Qt::NoFocus); });
}

bool ScrollingBody::hasHeightForWidth() const { return true; }

int ScrollingBody::heightForWidth(int width) const {
    const QWidget* content = widget();
    if (!content) return 0;
    const int frame = 2 * frameWidth();
    const int inner = std::max(0, width - frame);
    return frame + (content->hasHeightForWidth() ? content->heightForWidth(inner) : content->sizeHint().height());
}

QSize ScrollingBody::sizeHint() const {
    const QSize content = widget() ? widget()->sizeHint() : QSize();
    return {content.width(), heightForWidth(width() > 0 ? width() : content.width())};
}

QSize ScrollingBody::minimumSizeHint() const {
    // Held to the screen, the body keeps a few lines at the least, scrolled.
    const int least = 3 * fontMetrics().lineSpacing();
    const QSize content = widget() ? widget()->minimumSizeHint() : QSize();
    return {content.width(), std::min(least, sizeHint().height())};
}

bool ScrollingBody::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        // The window's layout asks for the new height; the area fits the content to it afresh
        // even where its own size stays (held to the screen).
        updateGeometry();
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }
    if (watched == parentWidget() && event->type() == QEvent::Paint && showsFocusMark(*this)) {
        // Around the body, in the room the sheet leaves about it: drawn over the body, the ring
        // would cover the first letters of its lines.
        QPainter painter(parentWidget());
        const qreal gap = kFocusMarkWidth + 2;
        drawFocusMark(painter, QRectF(geometry()).adjusted(-gap, -gap, gap, gap), 4, palette());
    }
    return QScrollArea::eventFilter(watched, event);
}

void ScrollingBody::focusInEvent(QFocusEvent* event) {
    if (parentWidget()) {
        parentWidget()->removeEventFilter(this);
        parentWidget()->installEventFilter(this);
        parentWidget()->update();
    }
    QScrollArea::focusInEvent(event);
}

void ScrollingBody::focusOutEvent(QFocusEvent* event) {
    if (parentWidget()) parentWidget()->update();
    QScrollArea::focusOutEvent(event);
}

}  // namespace gavelink
