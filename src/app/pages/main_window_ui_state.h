#pragma once

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>

#include "app/app_localization.h"
#include "app/app_readiness.h"
#include "app/app_section.h"
#include "core/approvals/approval.h"
#include "integrations/agent_config_installer.h"
#include "integrations/codex_hook_trust_status.h"

namespace gavelink {

// Everything the overview page reads, taken in one go so each presenter sees one consistent moment.
struct OverviewFacts {
    uint16_t port = 0;
    std::optional<std::string> lanAddress;
    size_t projectCount = 0;       // entries of the project list
    size_t pairingCount = 0;       // paired devices
    int pushRegisteredDevices = 0;
    InstallReport claude;
    InstallReport codex;
    CodexHookTrustStatus codexHookTrust = CodexHookTrustStatus::notConnected;
    bool inApplicationsFolder = false;
    AppReadiness readiness;  // taken afresh with the other facts
};

// What the main window and its pages read and change of the application state. The application
// answers with an adapter over its state; tests with a small fake. Each signal fires after the
// fields behind it changed.
class MainWindowUiState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual AppSection selectedSection() const = 0;
    // Emits sectionChanged only when the section differs.
    virtual void setSelectedSection(AppSection section) = 0;
    virtual std::optional<Approval> presentedApproval() const = 0;
    virtual void setPresentedApproval(std::optional<Approval> approval) = 0;
    // The localisation of the chosen language.
    virtual AppLocalization localization() const = 0;
    virtual OverviewFacts overviewFacts() const = 0;

    virtual void refresh() = 0;
    virtual void refreshIntegrations() = 0;
    virtual void updateBoardVisibility() = 0;

signals:
    void sectionChanged();
    void presentedApprovalChanged();
    void languageChanged();
    void factsChanged();  // port, address, pairings, projects, agent reports, trust, readiness
};

}  // namespace gavelink
