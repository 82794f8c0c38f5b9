#include "ui/board/work_status_view.h"

#include <QApplication>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/board/work_status_cards.h"
#include "app/board/work_status_model.h"
#include "ui/board/work_status_presenters.h"
#include "ui/board/work_status_sessions_area.h"
#include "app/board/work_status_ui_state.h"
#include "ui/main/widget_parts.h"

namespace gavelink {

namespace {

using CardID = WorkStatusBoard::CardID;
constexpr int kMotionMs = 180;

// Takes a card out of the grid. Later: it may be the card whose button is being clicked.
void takeItems(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) delete item;  // the widgets stay, reparented later
}

}  // namespace

WorkStatusView::WorkStatusView(WorkStatusUiState& state, const AppLocalization& localization, Options options,
                               QWidget* parent)
    : QWidget(parent), state_(state), model_(state.workStatus()), l10n_(localization), options_(std::move(options)) {
    setObjectName(QStringLiteral("overview.work"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    header_ = new QWidget(this);
    auto* headerStack = new QVBoxLayout(header_);
    headerStack->setContentsMargins(0, 0, 0, 0);
    headerStack->setSpacing(8);
    headerTop_ = new QHBoxLayout;
    headerTop_->setSpacing(12);
    headerBottom_ = new QHBoxLayout;
    headerBottom_->setSpacing(12);
    headerStack->addLayout(headerTop_);
    headerStack->addLayout(headerBottom_);
    title_ = boardLabel(header_, 1, true);
    title_->setText(l10n_.text("Work status"));
    countsBox_ = new QWidget(header_);
    auto* counts = new QHBoxLayout(countsBox_);
    counts->setContentsMargins(0, 0, 0, 0);
    counts->setSpacing(12);
    pendingCount_ = boardLabel(countsBox_, -2);
    sessionCount_ = boardLabel(countsBox_, -2);
    for (QLabel* l : {pendingCount_, sessionCount_}) {
        setTextTone(*l, TextTone::secondary);
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        counts->addWidget(l);
    }
    countsBox_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    toggle_ = new QPushButton(header_);
    toggle_->setObjectName(QStringLiteral("overview.work.toggle"));
    toggle_->setFlat(true);
    toggle_->setFocusPolicy(Qt::TabFocus);
    toggle_->setFont(calloutFont(*toggle_));
    setTextTone(*toggle_, TextTone::link);
    connect(toggle_, &QPushButton::clicked, this, [this] {
        model_.editBoard([](WorkStatusBoard& board) {
            board.expanded = !board.expanded;
            board.layout(true);
        });
    });
    stack->addWidget(header_);

    banner_ = new QWidget(this);
    auto* bannerStack = new QVBoxLayout(banner_);
    bannerStack->setContentsMargins(0, 0, 0, 0);
    bannerStack->setSpacing(2);
    auto* issueRow = new QHBoxLayout;
    issueRow->setSpacing(6);
    bannerSymbol_ = new SymbolView(banner_);
    bannerSymbol_->setSymbol("exclamationmark.triangle", TextTone::attention);
    bannerIssue_ = boardWrappingLabel(banner_, -2);
    bannerIssue_->setObjectName(QStringLiteral("overview.work.read-issue"));
    setTextTone(*bannerIssue_, TextTone::attention);
    issueRow->addWidget(bannerSymbol_, 0, Qt::AlignTop);
    issueRow->addWidget(bannerIssue_, 1);
    bannerSince_ = boardLabel(banner_, -2);
    setTextTone(*bannerSince_, TextTone::secondary);
    bannerStack->addLayout(issueRow);
    bannerStack->addWidget(bannerSince_);
    stack->addWidget(banner_);

    grid_ = new QWidget(this);
    grid_->setObjectName(QStringLiteral("overview.work.grid"));
    stack->addWidget(grid_);
    sessionsArea_ = new WorkStatusSessionsArea(l10n_, this);
    stack->addWidget(sessionsArea_);
    stack->addStretch();

    clockTimer_ = new QTimer(this);
    clockTimer_->setInterval(1000);
    connect(clockTimer_, &QTimer::timeout, this, &WorkStatusView::tick);
    connect(&model_, &WorkStatusModel::boardChanged, this, &WorkStatusView::render);
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
    render();
    followPalette(*this, [this] { render(); });
}

WorkStatusView::~WorkStatusView() {
    // The cards go with the widget below; focus moving off them then is no news for the board.
    disconnect(focusWatch_);
}

void WorkStatusView::stateChanged() {
    render();
    if (const auto id = state_.approvalToReveal()) {
        state_.setApprovalToReveal(std::nullopt);
        pendingReveal_ = *id;
        revealPending();
    }
}

void WorkStatusView::tick() {
    const Date now = options_.clock();
    for (const auto& [id, widget] : cards_)
        if (auto* card = dynamic_cast<WorkSessionCard*>(widget.data())) card->setNow(now);
    sessionsArea_->setNow(now);
}

QWidget* WorkStatusView::cardWidget(const CardID& id) const {
    const auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : it->second.data();
}

void WorkStatusView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    probeWidth();
    placeHeader();
}

void WorkStatusView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_.updateBoardVisibility();
    const auto presented = state_.presentedApproval();
    model_.setReading(presented ? std::optional(presented->id) : std::nullopt);
    probeWidth();
    clockTimer_->start();
    stateChanged();
}

void WorkStatusView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    clockTimer_->stop();
    state_.updateBoardVisibility();
}

void WorkStatusView::probeWidth() {
    if (width() == lastProbedWidth_) return;
    lastProbedWidth_ = width();
    model_.setColumns(columnsForWidth(width()));
}

void WorkStatusView::render() {
    if (rendering_) return;  // a change made while drawing is drawn by the pass that follows it
    // A hidden board is not drawn: the cards stay as they were until it shows again, and nothing is
    // built while the window that holds it is hiding or being torn down.
    if (!model_.visible()) return;
    rendering_ = true;
    const WorkStatusBoard& board = model_.board();
    const int built = constructions_;
    renderHeader(board);
    renderGrid(board);
    sessionsArea_->setBoard(board, options_.clock());
    // A card made now would be reached last: Tab goes through the cards row by row, as they stand.
    // The order is set again only when a card was made or the cards stand otherwise: most redraws
    // (a hover, the focus, one card's progress) move nothing, and a card's controls come with it.
    std::vector<QWidget*> blocks{header_};
    for (const CardID& id : board.visibleIDs())
        if (QWidget* card = cardWidget(id)) blocks.push_back(card);
    blocks.push_back(sessionsArea_);
    if (constructions_ != built || blocks != tabOrdered_ || window() != tabOrderedIn_) {
        orderTabStops(blocks);
        tabOrdered_ = std::move(blocks);
        tabOrderedIn_ = window();
    }
    rendering_ = false;
    revealPending();
}

void WorkStatusView::renderHeader(const WorkStatusBoard& board) {
    pendingCount_->setText(l10n_.text(pendingCountText(board)));
    sessionCount_->setText(l10n_.text(sessionCountText(board)));
    const auto toggle = toggleLabel(board);
    toggle_->setVisible(toggle.has_value());
    if (toggle) toggle_->setText(l10n_.text(*toggle));

    const auto issue = state_.approvalReadIssue();
    banner_->setVisible(issue.has_value());
    if (issue) {
        bannerIssue_->setText(l10n_.text(*issue));
        const auto since = state_.approvalReceivedAt();
        bannerSince_->setVisible(since.has_value());
        if (since) {
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(since->secondsSince1970() * 1000));
            bannerSince_->setText(
                l10n_.text("Previous approval data as of %1", {l10n_.shortTime(at.time())}));
        }
    }
    placeHeader();
}

// Wide: title, counts and toggle on one row; narrow: the title above a row with the rest.
void WorkStatusView::placeHeader() {
    const int spacing = 12;
    int needed = title_->sizeHint().width() + 8 + spacing + countsBox_->sizeHint().width();
    if (toggle_->isVisibleTo(this)) needed += spacing + toggle_->sizeHint().width();
    const bool wide = needed <= width();
    if (wide == headerWide_ && headerTop_->count() > 0) return;
    headerWide_ = wide;
    takeItems(headerTop_);
    takeItems(headerBottom_);
    headerTop_->addWidget(title_);
    if (wide) {
        headerTop_->addSpacing(8 - spacing > 0 ? 8 - spacing : 0);
        headerTop_->addStretch(1);
        headerTop_->addWidget(countsBox_);
        headerTop_->addWidget(toggle_);
    } else {
        headerTop_->addStretch(1);
        headerBottom_->addWidget(countsBox_);
        headerBottom_->addStretch(1);
        headerBottom_->addWidget(toggle_);
    }
}

void WorkStatusView::renderGrid(const WorkStatusBoard& board) {
    const std::vector<CardID> shown = board.visibleIDs();
    const std::set<std::string> inFlight = state_.approvalCommandsInFlight();
    const bool hasReadIssue = state_.approvalReadIssue().has_value();
    const Date now = options_.clock();
    const int columns = std::max(1, board.columns);

    std::unordered_map<CardID, QPointer<QWidget>> kept;
    kept.reserve(shown.size());
    std::vector<std::string> leftWhileHovered;
    struct Placed {
        std::size_t index;
        QWidget* widget;
        bool fresh;
    };
    std::vector<Placed> placed;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const CardID& id = shown[i];
        QWidget* widget = nullptr;
        bool fresh = false;
        if (auto it = cards_.find(id); it != cards_.end()) {
            widget = it->second.data();
            cards_.erase(it);
        }
        switch (id.kind) {
            case CardID::Kind::approval: {
                const Approval* approval = board.approval(id.value);
                if (!approval) {  // no record: an empty cell
                    widget = retire(widget);
                    break;
                }
                auto* card = static_cast<WorkApprovalCard*>(widget);
                if (!card) {
                    const std::string approvalId = id.value;
                    WorkApprovalCard::Actions actions;
                    actions.original = [this, approvalId] { openOriginal(approvalId); };
                    actions.decide = [this, approvalId](ApprovalDecision d) { decide(approvalId, d); };
                    actions.check = [this, approvalId] { check(approvalId); };
                    actions.dismiss = [this, approvalId] { dismiss(approvalId); };
                    actions.hovered = [this, approvalId](bool entered) { hover(approvalId, entered); };
                    card = new WorkApprovalCard(l10n_, std::move(actions), grid_);
                    fresh = true;
                }
                const auto progress = board.progress.find(id.value);
                card->setData(*approval,
                              progress == board.progress.end() ? std::nullopt : std::optional(progress->second),
                              board.canDecide(id.value) && !inFlight.count(id.value));
                widget = card;
                break;
            }
            case CardID::Kind::session: {
                const ActiveSession* session = board.session(id.value);
                if (!session) {
                    widget = retire(widget);
                    break;
                }
                auto* card = static_cast<WorkSessionCard*>(widget);
                if (!card) {
                    card = new WorkSessionCard(l10n_, grid_);
                    fresh = true;
                }
                card->setData(*session, board.isSessionActive(id.value), now);
                widget = card;
                break;
            }
            case CardID::Kind::emptyApprovals: {
                auto* card = static_cast<EmptyApprovalsCard*>(widget);
                if (!card) {
                    card = new EmptyApprovalsCard(l10n_, grid_);
                    fresh = true;
                }
                card->setState(board.approvalsReadable, hasReadIssue);
                widget = card;
                break;
            }
        }
        if (!widget) continue;
        placed.push_back({i, widget, fresh});
        kept.emplace(id, widget);
    }
    // Every row is as tall as the tallest card needs in this language and these fonts (at least
    // the grid's own height), so a card's text is never cut off and the rows stay even.
    int pitch = kCardHeight;
    for (const Placed& p : placed)
        if (auto* card = dynamic_cast<BoardCardFrame*>(p.widget)) pitch = std::max(pitch, card->neededHeight());
    for (const Placed& p : placed) {
        QWidget* widget = p.widget;
        const std::size_t i = p.index;
        widget->setFixedHeight(pitch);
        const QPoint slot((static_cast<int>(i) % columns) * (kCardWidth + kGridSpacing),
                          (static_cast<int>(i) / columns) * (pitch + kGridSpacing));
        if (p.fresh) {
            ++constructions_;
            widget->move(slot);
            widget->show();
            if (!options_.reduceMotion) {
                auto* effect = new QGraphicsOpacityEffect(widget);
                widget->setGraphicsEffect(effect);
                auto* fade = new QPropertyAnimation(effect, "opacity", widget);
                fade->setDuration(kMotionMs);
                fade->setStartValue(0.0);
                fade->setEndValue(1.0);
                connect(fade, &QPropertyAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
                fade->start(QAbstractAnimation::DeleteWhenStopped);
            }
        } else if (widget->pos() != slot) {
            if (options_.reduceMotion) {
                widget->move(slot);
            } else {
                auto* move = new QPropertyAnimation(widget, "pos", widget);
                move->setDuration(kMotionMs);
                move->setEasingCurve(QEasingCurve::InOutQuad);
                move->setEndValue(slot);
                move->start(QAbstractAnimation::DeleteWhenStopped);
            }
        }
    }
    // What is left has gone from the grid. A card that goes under the pointer gets no leave event,
    // so it leaves the hover set here or it would hold the board for good.
    for (auto& [id, widget] : cards_) {
        if (id.kind == CardID::Kind::approval && model_.hovered().count(id.value)) leftWhileHovered.push_back(id.value);
        retire(widget);
    }
    cards_ = std::move(kept);

    const int rows = (static_cast<int>(shown.size()) + columns - 1) / columns;
    grid_->setFixedHeight(rows == 0 ? 0 : rows * pitch + (rows - 1) * kGridSpacing);
    grid_->setMinimumWidth(kCardWidth);

    if (!leftWhileHovered.empty()) {
        std::set<std::string> hovered = model_.hovered();
        for (const auto& id : leftWhileHovered) hovered.erase(id);
        QTimer::singleShot(0, this, [this, hovered = std::move(hovered)]() mutable {
            model_.setHovered(std::move(hovered));
            model_.syncHold();
        });
    }
}

void WorkStatusView::decide(const std::string& id, ApprovalDecision decision) { model_.decide(state_, id, decision); }

void WorkStatusView::check(const std::string& id) { model_.check(state_, id); }

void WorkStatusView::dismiss(const std::string& id) {
    // The focus leaves the cards first: a focused card holds the board, and the dismissal would wait.
    keepFocusOff(grid_);
    focusMoved(nullptr);
    model_.editBoard([&](WorkStatusBoard& board) { board.dismiss(id); });
}

QWidget* WorkStatusView::retire(QWidget* card) {
    if (card) {
        keepFocusOff(card);
        card->hide();
        card->deleteLater();
    }
    return nullptr;
}

// A card that goes (or the grid, on a dismissal) takes no focus with it. Qt would hand the focus to the next control in the
// window, and the page would scroll there, away from where the user was looking or clicking (the
// next click at the same place would land on something else). The board's toggle, or the board
// itself, takes it instead, and the page stays where it is; Tab goes on from there.
void WorkStatusView::keepFocusOff(QWidget* leaving) {
    QWidget* focus = leaving->window()->focusWidget();
    if (!focus || (focus != leaving && !leaving->isAncestorOf(focus))) return;
    QWidget* heir = toggle_->isVisibleTo(this) ? static_cast<QWidget*>(toggle_) : this;
    heir->setFocus(Qt::OtherFocusReason);
}

void WorkStatusView::openOriginal(const std::string& id) {
    const Approval* approval = model_.board().approval(id);
    if (!approval) return;
    state_.setPresentedApproval(*approval);
    state_.syncBoardReading();
}

void WorkStatusView::hover(const std::string& id, bool entered) {
    if (rendering_ || !cards_.count(CardID::approval(id))) return;  // a card on its way out
    std::set<std::string> hovered = model_.hovered();
    const bool changed = entered ? hovered.insert(id).second : hovered.erase(id) > 0;
    if (!changed) return;
    model_.setHovered(std::move(hovered));
    model_.syncHold();
}

void WorkStatusView::focusMoved(QWidget* now) {
    std::optional<std::string> id;
    for (const auto& [cardId, widget] : cards_) {
        auto* card = dynamic_cast<WorkApprovalCard*>(widget.data());
        if (card && now && card->ownsControl(now)) {
            id = card->approvalId();
            break;
        }
    }
    if (id == focusedApproval_) return;
    focusedApproval_ = id;
    model_.setFocused(id);
    model_.syncHold();
}

// Brings the asked-for approval into view once its card exists; forgets the request when the
// approval is no longer open.
void WorkStatusView::revealPending() {
    if (!pendingReveal_ || rendering_) return;
    const std::string id = *pendingReveal_;
    const WorkStatusBoard& board = model_.board();
    if (board.approvals.count(id) || board.approvalCache.count(id)) {
        pendingReveal_.reset();
        model_.editBoard([&](WorkStatusBoard& b) { b.reveal(id); });
        // The grid has placed the card in the redraw above; the page keeps it in view as the page
        // and the window around it settle.
        if (options_.reveal && cardWidget(CardID::approval(id))) options_.reveal(CardID::approval(id));
        return;
    }
    if (const auto& latest = model_.approvals()) {
        for (const Approval& a : *latest) {
            if (a.id != id) continue;
            if (a.state != ApprovalState::pending && a.state != ApprovalState::delivered) pendingReveal_.reset();
            return;
        }
    }
}

}  // namespace gavelink
