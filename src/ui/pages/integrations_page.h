#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "integrations/agent_config_installer.h"
#include "integrations/agent_install_issue.h"
#include "integrations/codex_hook_trust_status.h"
#include "integrations/codex_integration_settings.h"
#include "ui/main/widget_parts.h"

class QAbstractButton;
class QCheckBox;

class QLabel;
class QPushButton;
class QSpinBox;

namespace gavelink {

class AppPage;
class PagesUiState;

// --- rules the cards follow --------------------------------------------------------------------

// The selection asked for when one Claude Code control changes: the connect switch turns every
// group on or off together; any other flag changes alone.
HookSelection claudeSelectionAfter(HookSelection shown, bool HookSelection::*flag, bool value);
// The shown selection with approvals on, which writes both approval entries.
HookSelection completedApprovalSetup(HookSelection shown);

// --- alerts ------------------------------------------------------------------------------------

struct PageAlert {
    QString title;
    QString message;
    QString details;  // shown below the message when not empty (a snippet to copy)
    QString ok;
};
// The alert of an install issue, in the state's language; outside texts kept as they are.
PageAlert installIssueAlert(const AgentInstallIssue& issue, const PagesUiState& state);

// Shows an alert without blocking; `dismissed` runs once when it goes, however it goes.
using AlertPresenter = std::function<void(QWidget* parent, const PageAlert& alert, std::function<void()> dismissed)>;
// A window-modal message box that shows every text as plain text.
AlertPresenter systemAlertPresenter();

// --- the wait editor ---------------------------------------------------------------------------

// The seconds spin box. What the user types stays theirs until editing finishes (Return or
// leaving the field) or a step; it is replaced only when the stored seconds change.
class CodexApprovalWaitEditor final : public QWidget {
    Q_OBJECT
public:
    CodexApprovalWaitEditor(const PagesUiState& state, std::function<void(int)> write, QWidget* parent = nullptr);

    void setSeconds(int seconds);

    QSpinBox* field() const { return field_; }

private:
    std::function<void(int)> write_;
    QSpinBox* field_;
    std::optional<int> seconds_;
};

// --- the page ----------------------------------------------------------------------------------

// The "Integrations" page: the Claude Code and Codex cards, the repair of entries that run another
// copy of the program, and the install-issue alert.
class IntegrationsPage final : public QWidget {
    Q_OBJECT
public:
    IntegrationsPage(PagesUiState& state, AlertPresenter alerts = systemAlertPresenter(), QWidget* parent = nullptr);

    // The repair sheet while it is open.
    QDialog* repairSheet() const { return repairSheet_; }
    CodexApprovalWaitEditor* waitEditor() const { return waitEditor_; }
    void openRepairSheet();

private:
    void sync();
    void syncClaude(const InstallReport& report, bool writable);
    void syncCodex(const InstallReport& report, bool writable);
    void showIssue();
    QWidget* buildClaudeCard();
    QWidget* buildCodexCard();
    QWidget* buildClaudeForeignWarning();
    QWidget* optionGroup(QWidget* parent, QCheckBox*& box, const char* identifier, std::string_view title,
                         const char* hook, std::string_view caption);
    void askClaude(bool HookSelection::*flag, bool value);
    void askCodex(bool CodexIntegrationSettings::*field, bool value);
    QString text(std::string_view key) const;

    PagesUiState& state_;
    AlertPresenter alerts_;
    AppPage* page_;
    QPushButton* refreshButton_;
    QPushButton* backupsButton_;
    QWidget* backupsNotice_;
    BuiltFrom backupsNoticeBuilt_;
    QWidget* diskImageNotice_;

    QWidget* claudeCard_;
    QWidget* claudeUnreadable_;
    QLabel* claudeUnreadableMessage_;
    QWidget* claudeNotFound_;
    QWidget* claudeInstalled_;
    QCheckBox* claudeConnect_;
    QWidget* claudeOptions_;
    QCheckBox* claudeQuestions_;
    QCheckBox* claudeActivity_;
    QCheckBox* claudeApprovals_;
    QCheckBox* claudeWaiting_;
    QLabel* claudeApprovalNotice_;
    QPushButton* claudeCompleteSetup_;
    QWidget* claudeForeign_;
    QPushButton* reviewRepair_;

    QWidget* codexCard_;
    QWidget* codexUnreadable_;
    QLabel* codexUnreadableMessage_;
    QWidget* codexNotFound_;
    QWidget* codexInstalled_;
    QCheckBox* codexConnect_;
    QWidget* codexOptions_;
    QCheckBox* codexResponseAlerts_;
    QCheckBox* codexActivity_;
    QCheckBox* codexRemoteApprovals_;
    QWidget* codexWaitRow_;
    CodexApprovalWaitEditor* waitEditor_;
    QWidget* trustNotice_;
    BuiltFrom trustBuilt_;
    QWidget* codexIncomplete_;
    QWidget* codexForeign_;
    QLabel* codexForeignCommands_;

    QPointer<QDialog> repairSheet_;
    std::string presentedIssueId_;
};

}  // namespace gavelink
