#include "ui/menu/menu_panel.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "ui/main/symbols.h"
#include "ui/main/widget_parts.h"

namespace gavelink {

namespace {

// The panel's symbols share one column.
QLabel* rowSymbol(const char* symbol, TextTone tone, int size = 16) {
    QLabel* label = symbolLabel(symbol, size, tone);
    label->setFixedWidth(18);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setContentsMargins(0, 0, 0, 0);
    line->setStyleSheet(QStringLiteral("color: palette(mid); margin: 3px 10px;"));
    return line;
}

// The panel's keys: the Linux form of the command-key shortcuts of a menu.
const QKeySequence kOpenKeys(Qt::CTRL | Qt::Key_0);
const QKeySequence kSettingsKeys(Qt::CTRL | Qt::Key_Comma);
const QKeySequence kQuitKeys(Qt::CTRL | Qt::Key_Q);

// The keys as the desktop writes them, so the text a row shows is the shortcut that works.
QString shownKeys(const QKeySequence& keys) { return keys.toString(QKeySequence::NativeText); }

// A waiting command in at most two lines at the label's own width, broken as a terminal breaks
// it; the rest is elided. One command over several lines reads as one line here; the sheet shows
// it as written.
class CommandLabel final : public QLabel {
public:
    // Until the row lays it out, its lines are made for `estimatedWidth`.
    CommandLabel(const QString& command, int estimatedWidth) : command_(command.simplified()), width_(estimatedWidth) {
        // Its width is the row's to give; the lines follow it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        width_ = contentsRect().width();
        fit();
        QLabel::resizeEvent(event);
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange) fit();
        QLabel::changeEvent(event);
    }

private:
    void fit() {
        if (width_ <= 0) return;
        const QString shown = clampedLines(command_, font(), width_, 2, Qt::ElideRight, QTextOption::WrapAnywhere)
                                  .lines.join(QLatin1Char('\n'));
        if (shown != text()) setText(shown);
    }
    QString command_;
    int width_;
};

}  // namespace

MenuRow::MenuRow(QWidget* parent) : RowButton(parent) {
    // The row's own padding leaves the ring its room.
    setContentsMargins(0, 0, 0, 0);
    // A floor for a short row, never a cap: a row of two lines takes the height of both. Held as the
    // least height, as a layout that asks the height for the row's width (its text wraps) keeps it.
    setMinimumHeight(kMinimumHeight);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

void MenuRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double opacity = !isEnabled() ? 0 : isDown() ? 0.14 : underMouse() ? 0.07 : 0;
    const QRectF area = QRectF(rect());
    if (opacity > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tintColour(*this, opacity));
        painter.drawRoundedRect(area, 6, 6);
    }
    // Only focus the keyboard moved here is marked, as the desktop's styles do: the focus a window
    // hands its first row as it opens, or a click leaves behind, draws no ring.
    if (showsFocusMark(*this)) drawFocusMark(painter, area, 6, palette());
}

// In a menu, Return chooses the marked row as Space and a click do; a button takes only Space.
// Only a row the keyboard marked is chosen by a key: the focus a click left behind shows no ring,
// and a key must not choose a row nobody sees chosen.
void MenuRow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if ((enter || key == Qt::Key_Space || key == Qt::Key_Select) && !showsFocusMark(*this)) return event->ignore();
    // Up and down go through the rows as in a menu (a button would take Up to the next one).
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && plain) {
        event->accept();
        focusNextPrevChild(key == Qt::Key_Down);
        return;
    }
    if (!enter || !plain) return RowButton::keyPressEvent(event);
    event->accept();
    if (!event->isAutoRepeat()) click();
}

MenuPanel::MenuPanel(MenuPanelActions actions, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("gavelink.menu"));
    setFixedWidth(widthForFont(kWidth, font()));
    setAutoFillBackground(true);
    setFrameShape(QFrame::StyledPanel);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(8, 8, 8, 8);
    stack_->setSpacing(4);
    // Owned by the panel, not by its rows, so they outlive every rebuild; they act while the panel
    // is the window in front.
    new QShortcut(kOpenKeys, this, this, &MenuPanel::openApplication);
    new QShortcut(kSettingsKeys, this, this, &MenuPanel::openSettings);
    new QShortcut(kQuitKeys, this, this, &MenuPanel::quitApplication);
}

void MenuPanel::openApplication() {
    hide();
    actions_.openMainWindow(std::nullopt);
}

void MenuPanel::openSettings() {
    hide();
    actions_.openMainWindow(AppSection::settings);
}

void MenuPanel::quitApplication() {
    hide();
    actions_.quit();
}

void MenuPanel::setContent(const MenuPanelContent& content, const AppLocalization& localization) {
    // Most changes of the state leave the panel as it is; rebuilding it then would take the
    // pointer's highlight and the keyboard focus away from the row they are on.
    if (localization_ && content == content_ && localization.identifier() == localization_->identifier()) return;
    content_ = content;
    localization_.emplace(localization);
    rebuild();
}

void MenuPanel::popUp(const QRect& anchor) {
    anchor_ = anchor;
    at_ = anchor.isValid() ? anchor.bottomLeft() : QCursor::pos();
    fitToContent();
    place();
    show();
    activateWindow();
}

void MenuPanel::fitToContent() {
    stack_->activate();
    resize(width(), hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height());
    if (isVisible()) place();
}

void MenuPanel::place() {
    QPoint at = at_;
    // Kept on the screen that holds the anchor, above the icon when the tray sits at the bottom.
    if (QScreen* screen = QGuiApplication::screenAt(at) ? QGuiApplication::screenAt(at) : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        if (at.y() + height() > area.bottom()) at.setY((anchor_.isValid() ? anchor_.top() : at.y()) - height());
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
}

bool MenuPanel::event(QEvent* event) {
    const bool handled = QFrame::event(event);
    // The layout has just taken in rows that appeared or changed; the window follows it.
    if (event->type() == QEvent::LayoutRequest) fitToContent();
    // Another font size: the width follows it, and the rows are made again in the new sizes.
    if (event->type() == QEvent::FontChange) {
        setFixedWidth(widthForFont(kWidth, font()));
        rebuild();
    }
    return handled;
}

void MenuPanel::showEvent(QShowEvent* event) {
    // Each opening starts as a menu does, whatever the last one did: no keyboard navigation and no
    // row chosen. The focus rests on the panel itself, not on the row the last opening left it on,
    // until Tab, an arrow or the pointer marks a row.
    setAttribute(Qt::WA_KeyboardFocusChange, false);
    setFocus(Qt::PopupFocusReason);
    QFrame::showEvent(event);
    emit shown();
}

void MenuPanel::keyPressEvent(QKeyEvent* event) {
    // With no row marked yet, Down marks the first row and Up the last, as in a menu.
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        focusNextPrevChild(event->key() == Qt::Key_Down);
        return;
    }
    QFrame::keyPressEvent(event);
}

void MenuPanel::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // "Copied" lasts while the panel is open; the next opening offers the copy again.
    if (copied_) {
        copied_ = false;
        rebuild();
    }
    emit hidden();
}

MenuRow* MenuPanel::actionRow(const QString& title, const char* symbol, const QString& shortcut) {
    auto* row = new MenuRow;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 7, 10, 7);
    line->setSpacing(10);
    line->addWidget(rowSymbol(symbol, TextTone::secondary));
    line->addWidget(new WrappingLabel(title), 1);
    if (!shortcut.isEmpty()) {
        line->addSpacing(12);
        auto* keys = new QLabel(shortcut);
        keys->setFont(captionFont(*this));
        setTextTone(*keys, TextTone::secondary);
        line->addWidget(keys);
    }
    row->setAccessibleName(title);
    stack_->addWidget(row);
    return row;
}

void MenuPanel::rebuild() {
    if (!localization_) return;
    const AppLocalization& l = *localization_;
    clearLayout(stack_);

    auto* title = new QLabel(QStringLiteral("Gavelink"));
    title->setFont(headlineFont(*this));
    title->setContentsMargins(10, 10, 10, 10);
    stack_->addWidget(title);
    stack_->addWidget(divider());

    using Requests = MenuPanelContent::Requests;
    if (content_.requests != Requests::waiting) {
        const bool unavailable = content_.requests == Requests::unavailable;
        auto* block = new QWidget;
        auto* line = new QHBoxLayout(block);
        line->setContentsMargins(10, 10, 10, 10);
        line->setSpacing(8);
        const TextTone tone = unavailable ? TextTone::attention : TextTone::secondary;
        line->addWidget(rowSymbol(unavailable ? "exclamationmark.triangle" : "tray", tone));
        auto* text = new WrappingLabel(l.text(unavailable ? "Pending approvals unavailable" : "No requests waiting"));
        setTextTone(*text, tone);
        line->addWidget(text, 1);
        block->setObjectName(QString::fromLatin1(unavailable ? "menu.unavailable" : "menu.none"));
        stack_->addWidget(block);
    } else {
        auto* header = new WrappingLabel(content_.header);
        QFont font = captionFont(*this);
        font.setWeight(QFont::DemiBold);
        header->setFont(font);
        setTextTone(*header, TextTone::secondary);
        header->setContentsMargins(10, 6, 10, 0);
        header->setObjectName(QStringLiteral("menu.header"));
        stack_->addWidget(header);
        for (const MenuRequestRow& request : content_.rows) {
            auto* row = new MenuRow;
            row->setObjectName(QStringLiteral("menu.request"));
            row->setToolTip(l.text("Review Request"));
            row->setAccessibleName(l.text("Review Request"));
            row->setAccessibleDescription(request.accessibleValue);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(10, 7, 10, 7);
            line->setSpacing(10);
            line->addWidget(rowSymbol("terminal", TextTone::secondary));
            auto* texts = new QVBoxLayout;
            texts->setSpacing(4);
            // A project name too long for the panel ends in "…" and shows whole as its tooltip.
            auto* project = new ClampedText(1, Qt::ElideRight);
            project->setText(request.project);
            project->setObjectName(QStringLiteral("menu.request.project"));
            QFont medium = this->font();
            medium.setWeight(QFont::Medium);
            project->setFont(medium);
            texts->addWidget(project);
            // Until the row has laid it out: the panel's width less margins, symbol, chevron and gaps.
            auto* detail = new CommandLabel(request.detail, width() - 16 - 20 - 18 - 10 - 10 - 12 - 16);
            detail->setTextFormat(Qt::PlainText);
            detail->setFont(monospacedFont(*this));
            setTextTone(*detail, TextTone::secondary);
            texts->addWidget(detail);
            line->addLayout(texts, 1);
            line->addWidget(rowSymbol("chevron.right", TextTone::tertiary, 12));
            const std::string id = request.approvalId;
            connect(row, &QAbstractButton::clicked, this, [this, id] {
                hide();
                actions_.openMainWindow(AppSection::overview);
                actions_.reveal(id);
            });
            stack_->addWidget(row);
        }
        if (content_.viewAll) {
            connect(actionRow(l.text("View All Requests"), "list.bullet", {}), &QAbstractButton::clicked, this, [this] {
                hide();
                actions_.openMainWindow(AppSection::overview);
            });
        }
    }
    if (content_.sessions) {
        connect(actionRow(*content_.sessions, "waveform.path.ecg", {}), &QAbstractButton::clicked, this, [this] {
            hide();
            actions_.openMainWindow(AppSection::overview);
        });
    }
    stack_->addWidget(divider());
    auto* open = actionRow(l.text("Open Gavelink"), "macwindow", shownKeys(kOpenKeys));
    open->setObjectName(QStringLiteral("menu.open"));
    connect(open, &QAbstractButton::clicked, this, &MenuPanel::openApplication);
    auto* settings = actionRow(l.text("Settings…"), "gearshape", shownKeys(kSettingsKeys));
    settings->setObjectName(QStringLiteral("menu.settings"));
    connect(settings, &QAbstractButton::clicked, this, &MenuPanel::openSettings);
    auto* copy = actionRow(l.text(copied_ ? "Copied" : "Copy Diagnostic Information"),
                           copied_ ? "checkmark" : "doc.on.doc", {});
    copy->setObjectName(QStringLiteral("menu.copy"));
    connect(copy, &QAbstractButton::clicked, this, [this] {
        copied_ = actions_.copyDiagnostics();
        rebuild();
    });
    stack_->addWidget(divider());
    auto* quit = actionRow(l.text("Quit Gavelink"), "power", shownKeys(kQuitKeys));
    quit->setObjectName(QStringLiteral("menu.quit"));
    connect(quit, &QAbstractButton::clicked, this, &MenuPanel::quitApplication);
    // Rows added to a panel that is already open appear only when shown; until then its layout
    // would leave them out and the panel would keep the height of what it showed before.
    if (isVisible()) {
        for (int i = 0; i < stack_->count(); ++i)
            if (QWidget* widget = stack_->itemAt(i)->widget()) widget->show();
    }
    // The width is the font's; the height follows the content.
    fitToContent();
}

}  // namespace gavelink
