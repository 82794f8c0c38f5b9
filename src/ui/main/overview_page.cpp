/*
 * Builds and refreshes the overview page from the window state: readiness notices, an optional
 * board, the connections list and the setup checklist, stacked in that order in the page's
 * content. render reads the localization and the overview facts once and passes them to one
 * renderer per block. Each renderer first builds a key from everything it would show and rebuilds
 * its widgets only when its BuiltFrom reports that key as changed. Row clicks only change the
 * state's selected section; the checklist toggle instead flips showSetup_ and renders again. A
 * palette change repaints the checklist's tint and renders, and a show the program itself causes
 * asks the state to refresh.
 */
#include "ui/main/overview_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ui/main/main_presenters.h"
#include "ui/main/symbols.h"
#include "ui/main/widget_parts.h"

namespace gavelink {

namespace {

// The layout is parented to the block, so block->layout() returns this same QVBoxLayout later,
// which the static_casts in the renderers rely on.
QVBoxLayout* stackIn(QWidget* block, int padding, int spacing) {
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(spacing);
    return stack;
}

}  // namespace

OverviewPage::OverviewPage(MainWindowUiState& state, QWidget* parent)
    : AppPage(state.localization().text("Overview"), true, parent), state_(state) {
    setObjectName(QStringLiteral("page.overview"));
    // Notices and board get no padding; the checklist gets 20 px padding on each side and 16 px
    // between its rows.
    notices_ = new QWidget;
    stackIn(notices_, 0, 12);
    boardArea_ = new QWidget;
    boardArea_->setObjectName(QStringLiteral("overview.board"));
    stackIn(boardArea_, 0, 0);
    connections_ = new QWidget;
    connections_->setObjectName(QStringLiteral("overview.connections"));
    stackIn(connections_, 0, 0);
    checklist_ = new QFrame;
    checklist_->setObjectName(QStringLiteral("overview.setup"));
    stackIn(checklist_, 20, 16);
    // Kept as a lambda because the tint follows the palette and is applied again on each palette
    // change; the selector escapes the dot in the object name so the style sheet matches only this
    // frame.
    auto paintChecklist = [this] {
        checklist_->setStyleSheet(QStringLiteral("QFrame#overview\\.setup { background: %1; border-radius: 10px; }")
                                      .arg(rgbaText(tintColour(*this, 0.035))));
    };
    paintChecklist();

    content()->addWidget(notices_);
    content()->addWidget(boardArea_);
    content()->addWidget(connections_);
    content()->addWidget(checklist_);
    // The area stays hidden until setBoardView hands it a widget.
    boardArea_->hide();
    render();
    // Repaints the tint, then renders, so each block compares its key against the new look.
    followPalette(*this, [this, paintChecklist] {
        paintChecklist();
        render();
    });
}

void OverviewPage::setBoardView(QWidget* board) {
    // Giving the current board again must not schedule it for deletion while it is still shown.
    if (board_ == board) return;
    // The old board is deleted once control returns to the event loop; a null board empties and
    // hides the area.
    if (board_) board_->deleteLater();
    board_ = board;
    if (board_) boardArea_->layout()->addWidget(board_);
    boardArea_->setVisible(board_ != nullptr);
    // A newly added widget goes to the end of the tab chain, so the stops are put back in shown
    // order.
    orderStops();
}

// The board comes after the blocks built before it, and a block built again after all the others:
// Tab is put back into the order the blocks are shown in.
void OverviewPage::orderStops() { orderTabStops({notices_, boardArea_, connections_, checklist_}); }

void OverviewPage::showEvent(QShowEvent* event) {
    AppPage::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window; only
    // shows the program causes, like switching to this page, refresh the state.
    if (!event->spontaneous()) state_.refresh();
}

void OverviewPage::render() {
    const AppLocalization localization = state_.localization();
    // All three blocks are drawn from this one reading of the facts.
    const OverviewFacts facts = state_.overviewFacts();
    setTitle(localization.text("Overview"));
    renderNotices(facts, localization);
    renderConnections(facts, localization);
    renderChecklist(facts, localization);
    // Any block rebuilt just now has new widgets at the end of the tab chain.
    orderStops();
}

void OverviewPage::renderNotices(const OverviewFacts& facts, const AppLocalization& localization) {
    const auto notices = facts.readiness.notices();
    // A hidden widget takes no room or spacing in the content's layout, so no notices leave no
    // gap.
    notices_->setVisible(!notices.empty());
    std::vector<NoticeCard> cards;
    // The look comes first, so a change of look or language rebuilds the cards even when the
    // notices are the same; two notices give a key of 1 + 2 × 4 strings.
    QStringList key{lookOf(*this, localization)};
    for (const auto& notice : notices) {
        cards.push_back(noticeCard(notice, localization));
        key << cards.back().shown();
    }
    // An unchanged key keeps the existing cards and their buttons as they are.
    if (!noticesBuilt_.changes(key)) return;
    auto* stack = notices_->layout();
    clearLayout(stack);
    for (const NoticeCard& card : cards) {
        auto* open = new QPushButton(localization.text("Open Settings to Copy Diagnostics"));
        open->setFlat(true);
        open->setCursor(Qt::PointingHandCursor);
        setTextTone(*open, TextTone::link);
        open->setObjectName(card.objectName + QStringLiteral(".settings"));
        open->setAccessibleDescription(card.title);
        // Whichever notice the card shows, its button opens Settings.
        connect(open, &QPushButton::clicked, this, [this] { state_.setSelectedSection(AppSection::settings); });
        stack->addWidget(noticeCardWidget(card, open));
    }
}

void OverviewPage::renderConnections(const OverviewFacts& facts, const AppLocalization& localization) {
    const auto rows = connectionRows(facts, localization);
    QStringList key{lookOf(*this, localization)};
    // Only what decides a row's widgets goes into the key (symbol, title, target section); values
    // and attention are left out so they can change in place below.
    for (const ConnectionRow& row : rows)
        key << QString::fromLatin1(row.symbol) << QString::fromLatin1(row.titleKey) << QString::fromLatin1(rawValue(row.opens));
    if (!connectionsBuilt_.changes(key)) {
        // The same rows: only their values and colours move, in place.
        for (size_t i = 0; i < rows.size() && i < connectionWidgets_.size(); ++i) {
            const ConnectionRow& row = rows[i];
            auto [button, value] = connectionWidgets_[i];
            if (value->text() != row.value) value->setText(row.value);
            // The "attention" property records the tone last set, so the tone is reset only when
            // it flips.
            if (value->property("attention").toBool() != row.attention) {
                setTextTone(*value, row.attention ? TextTone::attention : TextTone::secondary);
                value->setProperty("attention", row.attention);
            }
            if (button->accessibleDescription() != row.value) button->setAccessibleDescription(row.value);
        }
        return;
    }
    auto* stack = static_cast<QVBoxLayout*>(connections_->layout());
    clearLayout(stack);
    // The pairs point into the rows just cleared; emptied here so that pair i is rebuilt for row i
    // below.
    connectionWidgets_.clear();
    auto* heading = new QLabel(localization.text("Connections and configuration"));
    heading->setFont(headlineFont(*this));
    heading->setContentsMargins(0, 0, 0, 8);
    stack->addWidget(heading);
    for (size_t i = 0; i < rows.size(); ++i) {
        const ConnectionRow& row = rows[i];
        // Dividers go only between rows: three rows give two dividers.
        if (i > 0) {
            auto* divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(rgbaText(tintColour(*this, 0.12))));
            stack->addWidget(divider);
        }
        auto* button = new RowButton;
        button->setObjectName(QStringLiteral("overview.connection.") + QString::fromLatin1(rawValue(row.opens)));
        button->setCursor(Qt::PointingHandCursor);
        auto* line = new QHBoxLayout(button);
        // With the room the row keeps for its focus ring, 18 px above and below the words.
        line->setContentsMargins(0, 14, 0, 14);
        line->setSpacing(14);
        auto* icon = symbolLabel(row.symbol, 20, TextTone::primary);
        icon->setFixedWidth(24);
        icon->setAlignment(Qt::AlignCenter);
        line->addWidget(icon);
        line->addWidget(new QLabel(localization.text(row.titleKey)));
        line->addSpacing(20);
        auto* value = new WrappingLabel(row.value);
        // The value takes the width left after the icon, the title and the 20 px gap, and wraps
        // right-aligned within it.
        value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        value->setObjectName(QStringLiteral("value"));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setTextTone(*value, row.attention ? TextTone::attention : TextTone::secondary);
        value->setProperty("attention", row.attention);
        line->addWidget(value, 1);
        line->addWidget(symbolLabel("chevron.right", 12, TextTone::tertiary));
        button->setAccessibleName(localization.text(row.titleKey));
        button->setAccessibleDescription(row.value);
        // Pushed in row order, matching rows[i] in the in-place update above.
        connectionWidgets_.emplace_back(button, value);
        // Copied so that the lambda holds no reference into rows, which ends with this call.
        const AppSection target = row.opens;
        connect(button, &QAbstractButton::clicked, this, [this, target] { state_.setSelectedSection(target); });
        stack->addWidget(button);
    }
}

void OverviewPage::renderChecklist(const OverviewFacts& facts, const AppLocalization& localization) {
    // showSetup_ decides whether the list is open and which toggle it offers.
    const SetupChecklist list = setupChecklist(facts, showSetup_);
    // The key holds the look, the title, the toggle's text and symbol, and each step's title, done
    // flag and target.
    QStringList key{lookOf(*this, localization), QString::fromLatin1(list.titleKey)};
    if (list.toggle) key << QString::fromLatin1(list.toggle->first) << QString::fromLatin1(list.toggle->second);
    for (const SetupStep& step : list.steps)
        key << QString::fromLatin1(step.titleKey) << QString::number(step.done) << QString::fromLatin1(rawValue(step.opens));
    if (!checklistBuilt_.changes(key)) return;
    auto* stack = static_cast<QVBoxLayout*>(checklist_->layout());
    clearLayout(stack);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* title = new QLabel(localization.text(list.titleKey));
    title->setObjectName(QStringLiteral("overview.setup.title"));
    title->setFont(headlineFont(*this));
    header->addWidget(title);
    header->addStretch(1);
    if (list.toggle) {
        auto* toggle = new RowButton;
        toggle->setObjectName(QStringLiteral("toggle-setup-checklist"));
        toggle->setAccessibleName(localization.text(list.toggle->first));
        toggle->setAccessibleDescription(title->text());
        toggle->setCursor(Qt::PointingHandCursor);
        auto* face = new QHBoxLayout(toggle);
        face->setContentsMargins(0, 0, 0, 0);
        face->setSpacing(6);
        face->addStretch(1);
        auto* text = new QLabel(localization.text(list.toggle->first));
        text->setObjectName(QStringLiteral("text"));
        text->setFont(captionFont(*this));
        face->addWidget(text);
        face->addWidget(symbolLabel(list.toggle->second, 10, TextTone::primary));
        toggle->setMinimumWidth(80);
        // Flips the page's own flag, then renders the whole page so the checklist is judged again
        // with the new flag.
        connect(toggle, &QAbstractButton::clicked, this, [this] {
            showSetup_ = !showSetup_;
            render();
        });
        header->addWidget(toggle);
    }
    stack->addLayout(header);
    for (const SetupStep& step : list.steps) {
        auto* button = new RowButton;
        button->setObjectName(QStringLiteral("overview.setup.") + QString::fromLatin1(rawValue(step.opens)));
        button->setCursor(Qt::PointingHandCursor);
        button->setProperty("done", step.done);
        auto* line = new QHBoxLayout(button);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        // A filled check for a done step, an empty circle otherwise, both 16 px.
        line->addWidget(step.done ? symbolLabel("checkmark.circle.fill", 16, TextTone::done)
                                  : symbolLabel("circle", 16, TextTone::secondary));
        line->addWidget(new QLabel(localization.text(step.titleKey)));
        line->addStretch(1);
        line->addWidget(symbolLabel("chevron.right", 10, TextTone::secondary));
        button->setAccessibleName(localization.text(step.titleKey));
        // The tick says it to the eye only.
        button->setAccessibleDescription(localization.text(step.done ? "Done" : "Not done yet"));
        const AppSection target = step.opens;
        connect(button, &QAbstractButton::clicked, this, [this, target] { state_.setSelectedSection(target); });
        stack->addWidget(button);
    }
    // The hint about leaving setup appears only while there are steps to show.
    if (!list.steps.empty()) {
        auto* hint = new WrappingLabel(localization.text("You can leave setup at any time. To verify delivery, run a task with a connected agent in a selected project, then check your iPhone or Apple Watch."));
        setTextTone(*hint, TextTone::secondary);
        stack->addWidget(hint);
    }
}

}  // namespace gavelink
