/*
 * Shows the state of two agents, Claude Code and Codex, as published by PagesUiState, and turns
 * the user's clicks into requests back to that state. The constructor builds the header buttons,
 * the notices, both cards and the Claude foreign-copy warning once, then connects
 * integrationsChanged to sync. sync only toggles visibility, check marks, enablement and texts
 * from fresh reports. It redraws the contents of the Codex trust notice, and only when its status,
 * language or palette changed. Checkboxes never change themselves: askOnClick restores the shown
 * state and forwards the wish, and the next publish moves the box. Configuration requests first
 * check readOnlyLocation; the repair sheet checks once, when it opens.
 */
#include "ui/pages/integrations_page.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/pages/pages_ui_state.h"
#include "ui/main/app_page.h"
#include "ui/main/widget_parts.h"
#include "ui/pages/page_parts.h"

namespace gavelink {

using page_parts::column;
using page_parts::divider;

namespace {

// Sets the box with its signals blocked, so showing a published value never emits toggled and is
// never mistaken for a user's choice.
void setChecked(QAbstractButton* button, bool checked) {
    const QSignalBlocker block(button);
    button->setChecked(checked);
}

// The control keeps showing the published value: a click is put back at once and only asks; the
// state's next publish moves the control.
void askOnClick(QAbstractButton* button, QObject* context, std::function<void(bool)> ask) {
    // clicked carries the state the click produced. For example, clicking an unchecked box gives
    // checked = true. The box is put back to false at once and ask(true) is sent, so the box only
    // turns on if the state publishes it.
    QObject::connect(button, &QAbstractButton::clicked, context, [button, ask = std::move(ask)](bool checked) {
        setChecked(button, !checked);
        ask(checked);
    });
}

// Only these two configurations count as half done; every other value hides the completion notices
// and buttons.
bool isIncomplete(ApprovalConfiguration configuration) {
    return configuration == ApprovalConfiguration::permissionOnly || configuration == ApprovalConfiguration::cleanupOnly;
}

}  // namespace

// --- rules ----------------------------------------------------------------------------------------

HookSelection claudeSelectionAfter(HookSelection shown, bool HookSelection::*flag, bool value) {
    // connected acts as the master switch: turning it on selects every hook and turning it off
    // clears them all. Any other flag changes only itself. For example, shown {connected,
    // questions} with approvals set to true gives {connected, questions, approvals}.
    if (flag == &HookSelection::connected) return value ? HookSelection::all() : HookSelection::none();
    shown.*flag = value;
    return shown;
}

// Keeps every choice the user sees and only adds approvals, so completing the setup reinstalls the
// same selection with approvals on.
HookSelection completedApprovalSetup(HookSelection shown) {
    shown.approvals = true;
    return shown;
}

// --- alerts -------------------------------------------------------------------------------------

PageAlert installIssueAlert(const AgentInstallIssue& issue, const PagesUiState& state) {
    // The title is the issue's localized title key with the agent name filled in as %1. The
    // message comes from whichever alternative the problem variant holds: a Failed description, or
    // a Manual reason with its snippet as expandable details. Any other alternative gets the
    // install-the-app message.
    PageAlert alert;
    alert.title = state.localized(issue.titleKey()).arg(QString::fromStdString(issue.agentName));
    alert.ok = state.localized("OK");
    if (const auto* failed = std::get_if<AgentInstallIssue::Failed>(&issue.problem)) {
        alert.message = QString::fromStdString(failed->description);
    } else if (const auto* manual = std::get_if<AgentInstallIssue::Manual>(&issue.problem)) {
        alert.message = QString::fromStdString(manual->reason);
        alert.details = QString::fromStdString(manual->snippet);
    } else {
        alert.message = state.localized("Install Gavelink and start the installed copy before connecting an agent.");
    }
    return alert;
}

AlertPresenter systemAlertPresenter() {
    // Builds a window-modal box that opens without blocking and deletes itself on close. Its only
    // button is both the default and the escape button, so Enter, Esc and a click all end it the
    // same way. Plain text keeps a title or message from being read as markup.
    return [](QWidget* parent, const PageAlert& alert, std::function<void()> dismissed) {
        auto* box = new QMessageBox(parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->setIcon(QMessageBox::Warning);
        box->setTextFormat(Qt::PlainText);
        box->setWindowTitle(alert.title);
        box->setText(alert.title);
        box->setInformativeText(alert.message);
        if (!alert.details.isEmpty()) box->setDetailedText(alert.details);
        QPushButton* ok = box->addButton(alert.ok, QMessageBox::RejectRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
        // Connected with the box as context, so the connection goes away with the box; dismissed
        // runs once, whichever way the box finished.
        QObject::connect(box, &QMessageBox::finished, box, [dismissed = std::move(dismissed)](int) { dismissed(); });
        box->open();
    };
}

// --- wait editor ---------------------------------------------------------------------------------

CodexApprovalWaitEditor::CodexApprovalWaitEditor(const PagesUiState& state, std::function<void(int)> write,
                                                 QWidget* parent)
    : QWidget(parent), write_(std::move(write)) {
    // One row with no margins: the label, the spin box and a stretch that keeps the field at its
    // natural width on the left.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* title = wrappingLabel(state.localized("Remote approval wait"), this);
    title->setWordWrap(false);
    row->addWidget(title);
    field_ = new QSpinBox(this);
    field_->setObjectName(QStringLiteral("codex-approval-wait"));
    field_->setAccessibleName(state.localized("Remote approval wait"));
    // The field cannot hold a value outside the settings' own minimum and maximum, so every value
    // written is already in range.
    field_->setRange(CodexIntegrationSettings::kMinWaitSeconds, CodexIntegrationSettings::kMaxWaitSeconds);
    field_->setSuffix(QLatin1Char(' ') + state.localized("seconds"));
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field_->setToolTip(state.localized("Changes apply to new requests."));
    // A number out of range left half typed goes back to the stored one and saves nothing.
    field_->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    // Without tracking, valueChanged comes once editing finishes or on a step, never per keystroke.
    field_->setKeyboardTracking(false);
    // Makes the label's mnemonic move the focus to the field it names.
    title->setBuddy(field_);
    row->addWidget(field_);
    row->addStretch(1);

    // Writes only a value that differs from the last published one. For example, with 30 stored,
    // typing 45 and pressing Enter writes 45. Stepping back to 30 before the publish arrives
    // writes nothing, because seconds_ is still 30.
    connect(field_, &QSpinBox::valueChanged, this, [this](int seconds) {
        if (seconds != seconds_) write_(seconds);
    });
}

void CodexApprovalWaitEditor::setSeconds(int seconds) {
    // Every publish comes here; only a new stored value replaces what the user is typing.
    if (seconds_ == seconds) return;
    // seconds_ is the value the valueChanged handler compares against; it is set before setValue,
    // and the field is silenced so the stored value is not echoed back through write_.
    seconds_ = seconds;
    const QSignalBlocker quiet(field_);
    field_->setValue(seconds);
}

// --- page ----------------------------------------------------------------------------------------

IntegrationsPage::IntegrationsPage(PagesUiState& state, AlertPresenter alerts, QWidget* parent)
    : QWidget(parent), state_(state), alerts_(std::move(alerts)) {
    // The page is a single AppPage filling this widget; the header actions, the notices and the
    // cards all go into it.
    setObjectName(QStringLiteral("integrations-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    page_ = new AppPage(text("Integrations"), false, this);
    outer->addWidget(page_);

    page_->headerActions()->setSpacing(8);
    refreshButton_ = new QPushButton(text("Refresh Status"), this);
    refreshButton_->setObjectName(QStringLiteral("refresh-integrations"));
    backupsButton_ = new QPushButton(text("Show Backups"), this);
    backupsButton_->setObjectName(QStringLiteral("show-configuration-backups"));
    page_->headerActions()->addWidget(refreshButton_);
    page_->headerActions()->addWidget(backupsButton_);
    // Refresh and Show Backups only ask the state; their results come back through
    // integrationsChanged like any other change.
    connect(refreshButton_, &QPushButton::clicked, this, [this] { state_.refreshIntegrations(); });
    connect(backupsButton_, &QPushButton::clicked, this, [this] { state_.openConfigurationBackups(); });

    // An empty container that showFolderNotOpened fills or clears during each sync.
    backupsNotice_ = new QWidget(this);
    column(backupsNotice_, 0);
    page_->content()->addWidget(backupsNotice_);
    // Shown only while the app runs from a read-only location, since every card is then disabled.
    diskImageNotice_ = symbolHeading(
        QStringLiteral("externaldrive.badge.exclamationmark"),
        text("Install Gavelink and start the installed copy before connecting an agent."), font(), TextTone::attention, this);
    diskImageNotice_->setObjectName(QStringLiteral("disk-image-notice"));
    page_->content()->addWidget(diskImageNotice_);
    // Order on the page: the Claude card, a divider, the Codex card, then the Claude foreign-copy
    // warning.
    page_->content()->addWidget(buildClaudeCard());
    page_->content()->addWidget(divider(this));
    page_->content()->addWidget(buildCodexCard());
    page_->content()->addWidget(buildClaudeForeignWarning());
    page_->content()->addStretch(1);

    // The first sync runs straight away, so the page never shows the default state of its freshly
    // built widgets.
    connect(&state_, &PagesUiState::integrationsChanged, this, &IntegrationsPage::sync);
    sync();
}

QString IntegrationsPage::text(std::string_view key) const { return state_.localized(key); }

// Builds a checkbox row, with an optional monospaced hook-event label after the box, and an
// indented caption underneath. The new box is handed back through the box reference. Callers
// append more rows under the caption through the group's layout.
QWidget* IntegrationsPage::optionGroup(QWidget* parent, QCheckBox*& box, const char* identifier,
                                       std::string_view title, const char* hook, std::string_view caption) {
    auto* group = new QWidget(parent);
    auto* layout = column(group, 6);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    box = new QCheckBox(text(title), group);
    box->setObjectName(QString::fromLatin1(identifier));
    // Both agents offer the same options; the description says whose option this is.
    const QString agent = std::string_view(identifier).starts_with("codex") ? QStringLiteral("Codex")
                                                                             : QStringLiteral("Claude Code");
    box->setAccessibleDescription(text("%1 · %2").arg(agent, text(caption)));
    line->addWidget(box);
    // A null hook leaves the row without an event label, as for the active session list.
    if (hook) {
        auto* event = wrappingLabel(QString::fromLatin1(hook), group);
        event->setWordWrap(false);
        event->setFont(monospacedCaptionFont(*this));
        setTextTone(*event, TextTone::secondary);
        line->addWidget(event, 0, Qt::AlignVCenter);
    }
    line->addStretch(1);
    layout->addLayout(line);
    auto* note = wrappingLabel(text(caption), group);
    note->setFont(calloutFont(*this));
    setTextTone(*note, TextTone::secondary);
    note->setContentsMargins(20, 0, 0, 0);
    layout->addWidget(note);
    return group;
}

// The card holds three blocks (unreadable, not found, installed), and syncClaude shows each one
// according to the reported state. The option boxes live inside the installed block.
QWidget* IntegrationsPage::buildClaudeCard() {
    claudeCard_ = new QWidget(this);
    claudeCard_->setObjectName(QStringLiteral("claude-card"));
    auto* layout = column(claudeCard_, 16);
    layout->addWidget(symbolHeading(QStringLiteral("terminal"), QStringLiteral("Claude Code"),
                                              page_parts::title2(font()), std::nullopt, claudeCard_));

    claudeUnreadable_ = new QWidget(claudeCard_);
    auto* unreadable = column(claudeUnreadable_, 8);
    auto* unreadableTitle = wrappingLabel(text("Claude Code settings could not be read."), claudeUnreadable_);
    setTextTone(*unreadableTitle, TextTone::attention);
    // Left empty here; syncClaude fills it with the reported reason on every sync.
    claudeUnreadableMessage_ = wrappingLabel(QString(), claudeUnreadable_);
    claudeUnreadableMessage_->setFont(calloutFont(*this));
    page_parts::selectable(claudeUnreadableMessage_);
    auto* unreadableNote = wrappingLabel(text("Gavelink will not overwrite settings it cannot safely read."),
                                             claudeUnreadable_);
    setTextTone(*unreadableNote, TextTone::secondary);
    unreadable->addWidget(unreadableTitle);
    unreadable->addWidget(claudeUnreadableMessage_);
    unreadable->addWidget(unreadableNote);
    layout->addWidget(claudeUnreadable_);

    auto* notFound = wrappingLabel(
        text("Claude Code was not found. Install and run Claude Code on this computer, then refresh."), claudeCard_);
    setTextTone(*notFound, TextTone::secondary);
    claudeNotFound_ = notFound;
    layout->addWidget(claudeNotFound_);

    // The connect box sits above a panel of option groups; syncClaude enables that panel only
    // while the agent is connected.
    claudeInstalled_ = new QWidget(claudeCard_);
    auto* installed = column(claudeInstalled_, 16);
    auto* connectBlock = new QWidget(claudeInstalled_);
    auto* connectLayout = column(connectBlock, 8);
    claudeConnect_ = new QCheckBox(text("Connect Claude Code"), connectBlock);
    claudeConnect_->setObjectName(QStringLiteral("claude-connect"));
    claudeConnect_->setFont(headlineFont(*this));
    auto* connectNote = wrappingLabel(text("Notify when Claude finishes a turn."), connectBlock);
    connectNote->setFont(calloutFont(*this));
    setTextTone(*connectNote, TextTone::secondary);
    connectLayout->addWidget(claudeConnect_);
    connectLayout->addWidget(connectNote);
    installed->addWidget(connectBlock);

    auto* holder = new QWidget(claudeInstalled_);
    auto* holderLayout = column(holder, 0, 24);
    auto* panel = new page_parts::RoundedPanel(holder);
    claudeOptions_ = panel;
    claudeOptions_->setObjectName(QStringLiteral("claude-options"));
    auto* options = column(claudeOptions_, 16);
    options->setContentsMargins(16, 16, 16, 16);
    options->addWidget(optionGroup(claudeOptions_, claudeQuestions_, "claude-questions", "Question and plan alerts",
                                   " PreToolUse", "Show questions and plans. Reply or confirm in Claude."));
    options->addWidget(divider(claudeOptions_));
    options->addWidget(optionGroup(claudeOptions_, claudeActivity_, "claude-activity", "Active session list", nullptr,
                                   "Show which sessions are still working."));
    options->addWidget(divider(claudeOptions_));
    auto* approvals = optionGroup(claudeOptions_, claudeApprovals_, "claude-approvals", "Remote permission approvals",
                                  " PermissionRequest", "Approve or deny permission requests on iPhone or Apple Watch.");
    // The notice and the Complete Approval Setup button go inside the approvals group, under its
    // caption, and are shown only while the approval configuration is incomplete.
    claudeApprovalNotice_ = wrappingLabel(QString(), approvals);
    claudeApprovalNotice_->setObjectName(QStringLiteral("claude-approval-notice"));
    claudeApprovalNotice_->setFont(calloutFont(*this));
    claudeApprovalNotice_->setContentsMargins(20, 0, 0, 0);
    setTextTone(*claudeApprovalNotice_, TextTone::attention);
    approvals->layout()->addWidget(claudeApprovalNotice_);
    claudeCompleteSetup_ = new QPushButton(text("Complete Approval Setup"), approvals);
    claudeCompleteSetup_->setObjectName(QStringLiteral("claude-complete-approval-setup"));
    auto* completeRow = new QHBoxLayout;
    completeRow->setContentsMargins(20, 0, 0, 0);
    completeRow->addWidget(claudeCompleteSetup_);
    completeRow->addStretch(1);
    static_cast<QVBoxLayout*>(approvals->layout())->addLayout(completeRow);
    options->addWidget(approvals);
    options->addWidget(divider(claudeOptions_));
    options->addWidget(optionGroup(claudeOptions_, claudeWaiting_, "claude-waiting", "Waiting alerts", " Notification",
                                   "Notify when input or confirmation is needed. Respond in Claude."));
    holderLayout->addWidget(claudeOptions_);
    installed->addWidget(holder);
    layout->addWidget(claudeInstalled_);

    // All five boxes go through askClaude with the member pointer of their flag, so each click is
    // turned into a whole new selection by claudeSelectionAfter.
    askOnClick(claudeConnect_, this, [this](bool on) { askClaude(&HookSelection::connected, on); });
    askOnClick(claudeQuestions_, this, [this](bool on) { askClaude(&HookSelection::questions, on); });
    askOnClick(claudeActivity_, this, [this](bool on) { askClaude(&HookSelection::activity, on); });
    askOnClick(claudeApprovals_, this, [this](bool on) { askClaude(&HookSelection::approvals, on); });
    askOnClick(claudeWaiting_, this, [this](bool on) { askClaude(&HookSelection::waiting, on); });
    // Reads the report again at click time rather than using the one from the last sync, and sends
    // nothing unless the agent is installed and the location is writable.
    connect(claudeCompleteSetup_, &QPushButton::clicked, this, [this] {
        const InstallReport report = state_.claude();
        if (report.state.isInstalled() && !state_.readOnlyLocation())
            state_.installClaude(completedApprovalSetup(report.state.installedSelection()), false);
    });
    return claudeCard_;
}

// Does nothing unless the agent is installed and the location is writable. Otherwise it installs
// the selection derived from the installed one, not from the boxes, which always show the
// published value anyway.
void IntegrationsPage::askClaude(bool HookSelection::*flag, bool value) {
    const InstallReport report = state_.claude();
    if (!report.state.isInstalled() || state_.readOnlyLocation()) return;
    state_.installClaude(claudeSelectionAfter(report.state.installedSelection(), flag, value), false);
}

// Copies the current settings, changes the one field and sends the whole settings back, so the
// other options and the wait keep their stored values.
void IntegrationsPage::askCodex(bool CodexIntegrationSettings::*field, bool value) {
    if (state_.readOnlyLocation()) return;
    CodexIntegrationSettings settings = state_.codexSettings();
    settings.*field = value;
    state_.updateCodexSettings(settings);
}

// Codex's choices are split: the connect box installs or removes hooks, while the option boxes and
// the wait edit the stored Codex settings.
QWidget* IntegrationsPage::buildCodexCard() {
    codexCard_ = new QWidget(this);
    codexCard_->setObjectName(QStringLiteral("codex-card"));
    auto* layout = column(codexCard_, 12);
    layout->addWidget(symbolHeading(QStringLiteral("chevron.left.forwardslash.chevron.right"),
                                              QStringLiteral("Codex"), page_parts::title2(font()), std::nullopt, codexCard_));

    auto* notFound = wrappingLabel(text("Codex was not found. Install and run Codex on this computer, then refresh."),
                                       codexCard_);
    setTextTone(*notFound, TextTone::secondary);
    codexNotFound_ = notFound;
    layout->addWidget(codexNotFound_);

    codexUnreadable_ = new QWidget(codexCard_);
    auto* unreadable = column(codexUnreadable_, 8);
    auto* unreadableTitle = wrappingLabel(text("Codex hooks could not be read."), codexUnreadable_);
    setTextTone(*unreadableTitle, TextTone::attention);
    codexUnreadableMessage_ = wrappingLabel(QString(), codexUnreadable_);
    codexUnreadableMessage_->setFont(calloutFont(*this));
    page_parts::selectable(codexUnreadableMessage_);
    unreadable->addWidget(unreadableTitle);
    unreadable->addWidget(codexUnreadableMessage_);
    layout->addWidget(codexUnreadable_);

    codexInstalled_ = new QWidget(codexCard_);
    auto* installed = column(codexInstalled_, 12);
    codexConnect_ = new QCheckBox(text("Connect Codex"), codexInstalled_);
    codexConnect_->setObjectName(QStringLiteral("codex-connect"));
    codexConnect_->setFont(headlineFont(*this));
    installed->addWidget(codexConnect_);

    auto* holder = new QWidget(codexInstalled_);
    auto* holderLayout = column(holder, 0, 24);
    codexOptions_ = new page_parts::RoundedPanel(holder);
    codexOptions_->setObjectName(QStringLiteral("codex-options"));
    auto* options = column(codexOptions_, 16);
    options->setContentsMargins(16, 16, 16, 16);
    options->addWidget(optionGroup(codexOptions_, codexResponseAlerts_, "codex-response-alerts", "Response alerts",
                                   " Stop", "Notify when Codex responds."));
    options->addWidget(divider(codexOptions_));
    options->addWidget(optionGroup(codexOptions_, codexActivity_, "codex-activity-tracking", "Active session list",
                                   nullptr, "Show which sessions are still working."));
    options->addWidget(divider(codexOptions_));
    auto* approvals = optionGroup(codexOptions_, codexRemoteApprovals_, "codex-remote-approvals",
                                  "Remote permission approvals", " PermissionRequest",
                                  "Approve or deny permission requests on iPhone or Apple Watch.");
    // The wait row sits inside the approvals group; syncCodex enables it only while remote
    // approvals are on.
    codexWaitRow_ = new QWidget(approvals);
    auto* waitLayout = column(codexWaitRow_, 6, 20);
    // Like askCodex, builds on freshly read settings and changes only the wait, so edits from
    // elsewhere are not overwritten with older values.
    waitEditor_ = new CodexApprovalWaitEditor(state_, [this](int seconds) {
        if (state_.readOnlyLocation()) return;
        CodexIntegrationSettings settings = state_.codexSettings();
        settings.setWaitSeconds(seconds);
        state_.updateCodexSettings(settings);
    }, codexWaitRow_);
    auto* waitHint = wrappingLabel(text("5–500 seconds. No native Codex prompt appears while waiting; unanswered requests return to Codex."),
                                       codexWaitRow_);
    waitHint->setFont(captionFont(*this));
    setTextTone(*waitHint, TextTone::secondary);
    waitLayout->addWidget(waitEditor_);
    waitLayout->addWidget(waitHint);
    approvals->layout()->addWidget(codexWaitRow_);
    options->addWidget(approvals);
    holderLayout->addWidget(codexOptions_);
    installed->addWidget(holder);

    // An empty panel; syncCodex draws its contents, or hides it, according to the hook trust
    // status.
    auto* trust = new page_parts::RoundedPanel(codexInstalled_);
    trustNotice_ = trust;
    trustNotice_->setObjectName(QStringLiteral("codex-hook-trust-notice"));
    auto* trustLayout = column(trustNotice_, 0);
    trustLayout->setContentsMargins(12, 12, 12, 12);
    installed->addWidget(trustNotice_);

    // Shown by syncCodex only for an incomplete approval configuration; its button reinstalls with
    // the hooks connected.
    codexIncomplete_ = new QWidget(codexInstalled_);
    auto* incomplete = column(codexIncomplete_, 8);
    auto* incompleteText = wrappingLabel(text("Codex hook setup is incomplete."), codexIncomplete_);
    setTextTone(*incompleteText, TextTone::attention);
    auto* complete = new QPushButton(text("Complete Codex Setup"), codexIncomplete_);
    complete->setObjectName(QStringLiteral("codex-complete-setup"));
    incomplete->addWidget(incompleteText);
    incomplete->addWidget(complete, 0, Qt::AlignLeft);
    installed->addWidget(codexIncomplete_);
    layout->addWidget(codexInstalled_);

    // Lists the commands Codex holds for another copy of the app; syncCodex hides the block when
    // there are none.
    codexForeign_ = new QWidget(codexCard_);
    auto* foreign = column(codexForeign_, 8);
    auto* foreignText = wrappingLabel(
        text("Codex also refers to another Gavelink copy. Review the commands before repairing its location."),
        codexForeign_);
    foreignText->setFont(calloutFont(*this));
    setTextTone(*foreignText, TextTone::attention);
    codexForeignCommands_ = wrappingLabel(QString(), codexForeign_);
    codexForeignCommands_->setObjectName(QStringLiteral("codex-foreign-commands"));
    codexForeignCommands_->setFont(monospacedCaptionFont(*this));
    page_parts::selectable(codexForeignCommands_);
    auto* repair = new QPushButton(text("Repair Codex Connection"), codexForeign_);
    repair->setObjectName(QStringLiteral("codex-repair"));
    foreign->addWidget(foreignText);
    foreign->addWidget(codexForeignCommands_);
    foreign->addWidget(repair, 0, Qt::AlignLeft);
    layout->addWidget(codexForeign_);

    // The connect box asks installCodex with the requested state; Complete and Repair below always
    // ask with true and differ only in the second argument.
    askOnClick(codexConnect_, this, [this](bool on) {
        if (!state_.readOnlyLocation()) state_.installCodex(on, false);
    });
    askOnClick(codexResponseAlerts_, this, [this](bool on) { askCodex(&CodexIntegrationSettings::responseAlerts, on); });
    askOnClick(codexActivity_, this, [this](bool on) { askCodex(&CodexIntegrationSettings::activityTracking, on); });
    askOnClick(codexRemoteApprovals_, this,
               [this](bool on) { askCodex(&CodexIntegrationSettings::remoteApprovals, on); });
    connect(complete, &QPushButton::clicked, this, [this] {
        if (!state_.readOnlyLocation()) state_.installCodex(true, false);
    });
    connect(repair, &QPushButton::clicked, this, [this] {
        if (!state_.readOnlyLocation()) state_.installCodex(true, true);
    });
    return codexCard_;
}

// Placed under the Codex card even though it concerns Claude Code; sync shows it only when
// Claude's report lists foreign commands.
QWidget* IntegrationsPage::buildClaudeForeignWarning() {
    claudeForeign_ = new QWidget(this);
    claudeForeign_->setObjectName(QStringLiteral("claude-foreign-warning"));
    auto* layout = column(claudeForeign_, 12);
    layout->addWidget(symbolHeading(QStringLiteral("exclamationmark.triangle"), text("Review app location"),
                                              headlineFont(*this), std::nullopt, claudeForeign_));
    auto* note = wrappingLabel(text("Claude Code also refers to Gavelink at another location. If you moved the app, repair the old entries. If you intentionally use two copies, keep both configurations."),
                                   claudeForeign_);
    setTextTone(*note, TextTone::secondary);
    layout->addWidget(note);
    reviewRepair_ = new QPushButton(text("Review and Repair…"), claudeForeign_);
    reviewRepair_->setObjectName(QStringLiteral("review-claude-repair"));
    layout->addWidget(reviewRepair_, 0, Qt::AlignLeft);
    connect(reviewRepair_, &QPushButton::clicked, this, &IntegrationsPage::openRepairSheet);
    return claudeForeign_;
}

// Returns early while repairSheet_ is set, so repeated clicks do not stack sheets, and never opens
// for a read-only location.
void IntegrationsPage::openRepairSheet() {
    if (repairSheet_ || state_.readOnlyLocation()) return;
    auto* sheet = new QDialog(this);
    repairSheet_ = sheet;
    sheet->setObjectName(QStringLiteral("claude-repair-sheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(text("Repair Claude Code connection"));
    sheet->setFixedWidth(600);
    auto* layout = column(sheet, 18);
    layout->setContentsMargins(26, 26, 26, 26);
    QFont bold = page_parts::title2(font());
    bold.setWeight(QFont::Bold);
    auto* title = wrappingLabel(text("Repair Claude Code connection"), sheet);
    title->setFont(bold);
    auto* explanation = wrappingLabel(text("Replace references to other Gavelink copies with this copy. Existing notification and approval choices are preserved."),
                                          sheet);
    setTextTone(*explanation, TextTone::secondary);
    auto* heading = wrappingLabel(text("Existing commands"), sheet);
    heading->setFont(headlineFont(*this));
    // The commands are read once, when the sheet opens; a later publish does not change the open
    // sheet.
    QStringList commands;
    for (const std::string& command : state_.claude().foreignCommands) commands << QString::fromStdString(command);
    auto* list = wrappingLabel(commands.join(QStringLiteral("\n\n")), sheet);
    list->setObjectName(QStringLiteral("claude-foreign-commands"));
    list->setFont(monospacedCalloutFont(*this));
    list->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    page_parts::selectable(list);
    auto* scroll = new QScrollArea(sheet);
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setMaximumHeight(160);
    // The minimum height is the list's height at the sheet's inner width (600 − 2 × 26 = 548) plus
    // 4, capped at the 160 maximum. For example, a list 100 px tall gives 104 with no scrolling,
    // while one 300 px tall gives 160 and scrolls.
    scroll->setMinimumHeight(std::min(160, list->heightForWidth(600 - 2 * 26) + 4));
    // A stop of its own, so that the keys can scroll a long list: named for what it holds.
    scroll->setAccessibleName(heading->text());
    auto* current = new DetailRow(text("Current app"), QString::fromStdString(state_.installation().url.string()), sheet);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(text("Cancel"), sheet);
    cancel->setObjectName(QStringLiteral("repair-cancel"));
    auto* repair = new QPushButton(text("Repair Connection"), sheet);
    repair->setObjectName(QStringLiteral("repair-connection"));
    repair->setDefault(true);
    setProminent(*repair);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(repair);
    // Title, explanation, heading, scrolling list and current location go in that order, with the
    // button row last.
    for (QWidget* w : std::initializer_list<QWidget*>{title, explanation, heading, scroll, current}) layout->addWidget(w);
    layout->addLayout(buttons);
    // Cancel rejects and the dialog deletes itself on close; nothing is sent.
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    // The sheet is the page's child: when the page goes, the sheet and this connection go with it.
    connect(repair, &QPushButton::clicked, this, [this, sheet] {
        // The repair request goes out before the sheet closes; its outcome arrives like any other
        // change, through integrationsChanged.
        state_.repairClaude();
        sheet->accept();
    });
    sheet->open();
}

// Runs on every integrationsChanged and rebuilds nothing but the trust notice's contents and what
// showFolderNotOpened manages. showIssue comes last, so an alert appears over a page already
// showing the new state.
void IntegrationsPage::sync() {
    const bool writable = !state_.readOnlyLocation();
    backupsButton_->setEnabled(state_.hasConfigurationBackups());
    backupsButton_->setToolTip(state_.hasConfigurationBackups() ? text("Open the agent configuration backups folder.")
                                                                : text("No configuration backups yet."));
    const auto unopened = state_.unopenedConfigurationBackups();
    // The helper gets the unopened folder, when there is one, and the palette's cache key as a
    // string, in the same way the trust notice keys its redraw below.
    page_parts::showFolderNotOpened(*backupsNotice_, backupsNoticeBuilt_,
                                    unopened ? std::optional(QString::fromStdString(*unopened)) : std::nullopt,
                                    QString::number(palette().cacheKey()), [this](std::string_view key) { return text(key); },
                                    QStringLiteral("integrations.notice.folder-not-opened"));
    diskImageNotice_->setVisible(!writable);
    // Claude's report is read once here and serves both its card and the foreign-copy warning, so
    // the two cannot disagree within one sync.
    const InstallReport claude = state_.claude();
    syncClaude(claude, writable);
    syncCodex(state_.codex(), writable);
    claudeForeign_->setVisible(!claude.foreignCommands.empty());
    // The warning is dimmed whole, heading included, like the cards it belongs with.
    claudeForeign_->setEnabled(writable);
    showIssue();
}

// A read-only location disables the whole card. The option panel is enabled only while connected,
// even when some option flags are still set.
void IntegrationsPage::syncClaude(const InstallReport& report, bool writable) {
    claudeCard_->setEnabled(writable);
    claudeUnreadable_->setVisible(report.state.isUnreadable());
    claudeUnreadableMessage_->setText(QString::fromStdString(report.state.unreadableMessage()));
    claudeNotFound_->setVisible(report.state.isAgentNotFound());
    claudeInstalled_->setVisible(report.state.isInstalled());
    const HookSelection shown = report.state.installedSelection();
    setChecked(claudeConnect_, shown.connected);
    setChecked(claudeQuestions_, shown.questions);
    setChecked(claudeActivity_, shown.activity);
    setChecked(claudeApprovals_, shown.approvals);
    setChecked(claudeWaiting_, shown.waiting);
    claudeOptions_->setEnabled(shown.connected);
    const bool incomplete = isIncomplete(report.approvalConfiguration);
    claudeApprovalNotice_->setVisible(incomplete);
    claudeCompleteSetup_->setVisible(incomplete);
    // The text is chosen by the configuration: permissionOnly gets the cleanup message, while
    // cleanupOnly, the other incomplete case, gets the general one. Other values hide the label
    // anyway.
    claudeApprovalNotice_->setText(report.approvalConfiguration == ApprovalConfiguration::permissionOnly
                                       ? text("Approvals work, but automatic cleanup for subagents is not configured.")
                                       : text("Remote approval setup is incomplete."));
}

// The connect box follows the installed hooks, but the option boxes and the wait follow the stored
// Codex settings, which can differ from what is installed.
void IntegrationsPage::syncCodex(const InstallReport& report, bool writable) {
    codexCard_->setEnabled(writable);
    codexNotFound_->setVisible(report.state.isAgentNotFound());
    codexUnreadable_->setVisible(report.state.isUnreadable());
    codexUnreadableMessage_->setText(QString::fromStdString(report.state.unreadableMessage()));
    codexInstalled_->setVisible(report.state.isInstalled());
    const HookSelection shown = report.state.installedSelection();
    setChecked(codexConnect_, shown.connected);
    codexOptions_->setEnabled(shown.connected);
    const CodexIntegrationSettings settings = state_.codexSettings();
    setChecked(codexResponseAlerts_, settings.responseAlerts);
    setChecked(codexActivity_, settings.activityTracking);
    setChecked(codexRemoteApprovals_, settings.remoteApprovals);
    // The wait can be edited only while remote approvals are on; its last value stays shown either
    // way.
    codexWaitRow_->setEnabled(settings.remoteApprovals);
    // Called on every sync; the editor replaces the field only when the stored value changed, so a
    // wait being typed survives unrelated publishes.
    waitEditor_->setSeconds(settings.waitSeconds());
    codexIncomplete_->setVisible(isIncomplete(report.approvalConfiguration));

    // Joined with single line breaks here, whereas the Claude repair sheet separates its commands
    // with a blank line.
    QStringList commands;
    for (const std::string& command : report.foreignCommands) commands << QString::fromStdString(command);
    codexForeign_->setVisible(!commands.isEmpty());
    codexForeignCommands_->setText(commands.join(QLatin1Char('\n')));

    // The notice is drawn anew for each status; its old content may hold the button being clicked.
    const CodexHookTrustStatus trust = state_.codexHookTrust();
    const auto title = codexHookTrustTitle(trust);
    // Drawn anew only when the status or the language changed, so its button keeps the focus.
    if (!trustBuilt_.changes({QString::number(static_cast<int>(trust)), text("Refresh"),
                              QString::number(palette().cacheKey())}))
        return;
    // Only child widgets are removed; the panel's layout stays and receives the new content. Each
    // old widget is hidden at once and deleted later.
    for (QObject* child : trustNotice_->children())
        if (auto* old = qobject_cast<QWidget*>(child)) {
            old->hide();
            old->deleteLater();
        }
    trustNotice_->setVisible(title.has_value());
    if (!title) return;
    // needsTrust, modified and disabled get the warning panel and triangle. Any other status that
    // has a title gets the info symbol in the secondary tone.
    const bool warn = trust == CodexHookTrustStatus::needsTrust || trust == CodexHookTrustStatus::modified ||
                      trust == CodexHookTrustStatus::disabled;
    static_cast<page_parts::RoundedPanel*>(trustNotice_)->setWarning(warn);
    auto* content = new QWidget(trustNotice_);
    auto* layout = column(content, 8);
    const QFont callout = calloutFont(*this);
    auto* heading = symbolHeading(warn ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("info.circle"),
                                  text(*title), calloutFont(*this, QFont::DemiBold),
                                  warn ? TextTone::attention : TextTone::secondary, content);
    heading->setObjectName(QStringLiteral("codex-hook-trust-title"));
    layout->addWidget(heading);
    if (const auto detail = codexHookTrustDetail(trust)) {
        auto* detailLabel = wrappingLabel(text(*detail), content);
        detailLabel->setFont(callout);
        setTextTone(*detailLabel, warn ? TextTone::attention : TextTone::secondary);
        layout->addWidget(detailLabel);
    }
    // No Refresh button while the status is still being checked.
    if (trust != CodexHookTrustStatus::checking) {
        auto* refresh = new QPushButton(text("Refresh"), content);
        refresh->setObjectName(QStringLiteral("codex-hook-trust-refresh"));
        connect(refresh, &QPushButton::clicked, this, [this] { state_.refreshIntegrations(); });
        layout->addWidget(refresh, 0, Qt::AlignLeft);
    }
    trustNotice_->layout()->addWidget(content);
    // The notice is drawn after the controls below it were made: Tab reaches it where it is shown.
    orderTabStops({codexOptions_, trustNotice_});
}

// Presents each issue id once. A later sync publishing the same id does nothing, and a new id
// alerts even if an earlier alert is still up. The QPointer keeps a dismissal after the page is
// gone from touching it.
void IntegrationsPage::showIssue() {
    const auto issue = state_.agentInstallIssue();
    if (!issue || issue->id == presentedIssueId_) return;
    presentedIssueId_ = issue->id;
    QPointer<IntegrationsPage> self(this);
    alerts_(this, installIssueAlert(*issue, state_), [self, id = issue->id] {
        // The section may have changed while the alert was up.
        if (self) self->state_.dismissAgentInstallIssue(id);
    });
}

}  // namespace gavelink
