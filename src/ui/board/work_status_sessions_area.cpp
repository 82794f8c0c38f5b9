/*
 * Fills the area under the board's card grid from each board snapshot: a caption for the cards the
 * collapsed grid hides, one note with an optional warning symbol, and a folding list of
 * unconfirmed sessions drawn as session cards. setBoard updates the texts and stores the
 * unconfirmed sessions, the time and the column count. Cards are rebuilt from that copy only while
 * the fold is open, and setShowUnconfirmed builds them when it opens. syncUnconfirmed reuses cards
 * by session id and deletes the rest, then layoutUnconfirmed places them in rows. setNow only
 * updates the cards that already exist.
 */
#include "ui/board/work_status_sessions_area.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/board/work_status_cards.h"
#include "ui/board/work_status_presenters.h"
#include "ui/main/widget_parts.h"

namespace gavelink {

namespace {

QLabel* captionLabel(QWidget* parent) {
    return boardWrappingLabel(parent, -2);
}

}  // namespace

WorkStatusSessionsArea::WorkStatusSessionsArea(const AppLocalization& localization, QWidget* parent)
    : QWidget(parent), l10n_(localization) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    hidden_ = captionLabel(this);
    hidden_->setObjectName(QStringLiteral("overview.work.hidden"));
    setTextTone(*hidden_, TextTone::secondary);
    stack->addWidget(hidden_);

    noteRow_ = new QWidget(this);
    auto* noteLayout = new QHBoxLayout(noteRow_);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    noteLayout->setSpacing(6);
    noteSymbol_ = new SymbolView(noteRow_);
    note_ = captionLabel(noteRow_);
    note_->setObjectName(QStringLiteral("overview.work.session-note"));
    noteLayout->addWidget(noteSymbol_, 0, Qt::AlignTop);
    noteLayout->addWidget(note_, 1);
    stack->addWidget(noteRow_);

    auto* unconfirmed = new QWidget(this);
    auto* unconfirmedStack = new QVBoxLayout(unconfirmed);
    unconfirmedStack->setContentsMargins(0, 0, 0, 0);
    unconfirmedStack->setSpacing(8);
    disclosure_ = new QToolButton(unconfirmed);
    disclosure_->setObjectName(QStringLiteral("overview.work.unconfirmed"));
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setAutoRaise(true);
    disclosure_->setCheckable(true);
    disclosure_->setArrowType(Qt::RightArrow);
    disclosure_->setFont(captionFont(*disclosure_));
    setTextTone(*disclosure_, TextTone::secondary);
    // Toggling the button and calling setShowUnconfirmed lead to each other. The isChecked guard
    // there stops the loop after one round.
    connect(disclosure_, &QToolButton::toggled, this, [this](bool on) { setShowUnconfirmed(on); });
    unconfirmedGrid_ = new QWidget(unconfirmed);
    unconfirmedGrid_->setVisible(false);
    unconfirmedStack->addWidget(disclosure_, 0, Qt::AlignLeft);
    unconfirmedStack->addWidget(unconfirmedGrid_);
    stack->addWidget(unconfirmed);
    // The button and the grid stay hidden until a board with unconfirmed sessions arrives.
    disclosure_->parentWidget()->setVisible(false);
}

void WorkStatusSessionsArea::setShowUnconfirmed(bool show) {
    showUnconfirmed_ = show;
    if (disclosure_->isChecked() != show) disclosure_->setChecked(show);
    disclosure_->setArrowType(show ? Qt::DownArrow : Qt::RightArrow);
    // The cards of a folded list are made when it opens: a board with many sessions no hook has
    // confirmed would otherwise build them all on every change for a list nobody sees.
    if (show) syncUnconfirmed();
    unconfirmedGrid_->setVisible(show);
}

void WorkStatusSessionsArea::setBoard(const WorkStatusBoard& board, Date now) {
    const auto hidden = hiddenLine(board);
    hidden_->setVisible(hidden.has_value());
    if (hidden) hidden_->setText(l10n_.text(*hidden));

    const auto note = sessionNote(board);
    noteRow_->setVisible(note.has_value());
    if (note) {
        note_->setText(l10n_.text(note->text));
        noteSymbol_->setVisible(note->warning);
        const TextTone tone = note->warning ? TextTone::attention : TextTone::secondary;
        setTextTone(*note_, tone);
        // The symbol gets the label's tone even while it is hidden, so it matches whenever a
        // warning note shows it.
        noteSymbol_->setSymbol("exclamationmark.triangle", tone);
    }

    // The count text is set even when the fold is hidden, so it is already current when the fold
    // reappears.
    disclosure_->parentWidget()->setVisible(!board.unconfirmed.empty());
    disclosure_->setText(l10n_.text("Unconfirmed sessions: %1", {QString::number(board.unconfirmed.size())}));

    unconfirmed_ = board.unconfirmed;
    unconfirmedNow_ = now;
    columns_ = board.columns;
    // The stored copies let a later opening of the fold build its cards without waiting for a new
    // board.
    if (showUnconfirmed_) syncUnconfirmed();
}

void WorkStatusSessionsArea::syncUnconfirmed() {
    const Date now = unconfirmedNow_;
    std::map<std::string, WorkSessionCard*> kept;
    unconfirmedOrder_.clear();
    for (const ActiveSession& session : unconfirmed_) {
        const std::string key = session.id();
        // A repeated session id keeps only its first position, so one card never takes two slots.
        if (kept.count(key)) continue;
        WorkSessionCard* card = nullptr;
        if (auto it = unconfirmedCards_.find(key); it != unconfirmedCards_.end()) {
            card = it->second;
            // Moving the card out of the old map leaves only stale cards there once the loop ends.
            unconfirmedCards_.erase(it);
        } else {
            card = new WorkSessionCard(l10n_, unconfirmedGrid_);
            card->show();
        }
        card->setData(session, true, now);
        kept.emplace(key, card);
        unconfirmedOrder_.push_back(key);
    }
    // For example, with old cards {a, b, c} and new sessions [b, a], cards b and a are reused in
    // that order and c is deleted here.
    for (auto& [key, card] : unconfirmedCards_) delete card;
    unconfirmedCards_ = std::move(kept);
    layoutUnconfirmed();
}

void WorkStatusSessionsArea::setNow(Date now) {
    unconfirmedNow_ = now;
    // A folded list has no cards, so only the stored time changes until it opens.
    for (auto& [key, card] : unconfirmedCards_) card->setNow(now);
}

void WorkStatusSessionsArea::layoutUnconfirmed() {
    // The board may give zero columns, so at least one is used.
    const int columns = std::max(1, columns_);
    // Rows as tall as the tallest card needs, as on the board's own grid.
    int pitch = kCardHeight;
    for (const auto& [key, card] : unconfirmedCards_) pitch = std::max(pitch, card->neededHeight());
    for (std::size_t i = 0; i < unconfirmedOrder_.size(); ++i) {
        const int row = static_cast<int>(i) / columns, column = static_cast<int>(i) % columns;
        WorkSessionCard* card = unconfirmedCards_.at(unconfirmedOrder_[i]);
        card->setFixedHeight(pitch);
        // The 8-pixel top offset leaves room under the button. Columns step by 292 pixels, a card
        // width plus the spacing.
        card->move(column * (kCardWidth + kGridSpacing), 8 + row * (pitch + kGridSpacing));
    }
    const int rows = (static_cast<int>(unconfirmedOrder_.size()) + columns - 1) / columns;
    // For example, 5 cards in 2 columns make 3 rows. If no card needs more than 192, the height is
    // 8 + 3×192 + 2×12 = 608.
    unconfirmedGrid_->setFixedHeight(rows == 0 ? 0 : 8 + rows * pitch + (rows - 1) * kGridSpacing);
}

}  // namespace gavelink
