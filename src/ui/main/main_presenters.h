#pragma once

// What the main window and the overview page show, decided without a display: each function takes
// plain facts and the localisation and returns texts, states and targets for the widgets.
#include <QString>
#include <QUrl>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_localization.h"
#include "app/app_readiness.h"
#include "app/app_section.h"
#include "app/pages/main_window_ui_state.h"
#include "ui/main/notice_card.h"

namespace gavelink {

// "Claude Code" for "claude", "Codex" for "codex", any other agent string as it stands.
std::string agentDisplayName(const std::string& agent);

// The sidebar's one-line service state: a catalogue key and a symbol.
struct ServiceNotice {
    const char* titleKey;
    const char* symbol;
    bool operator==(const ServiceNotice& other) const {
        return std::string_view(titleKey) == other.titleKey && std::string_view(symbol) == other.symbol;
    }
};
ServiceNotice serviceNotice(uint16_t port);

// The notice's details, translated, joined as the language joins sentences.
QString noticeDetails(const AppReadiness::OverviewNotice& notice, const AppLocalization& localization);
// The reasons' sentences; given the service's port, a port mismatch names both ports.
QString noticeMessage(const AppReadiness::OverviewNotice& notice, std::optional<uint16_t> port,
                      const AppLocalization& localization);
// The notice's card, named `namePrefix` and the notice's id; given the service's port, a port
// mismatch names both ports.
NoticeCard noticeCard(const AppReadiness::OverviewNotice& notice, const AppLocalization& localization,
                      std::optional<uint16_t> port = std::nullopt,
                      const QString& namePrefix = QStringLiteral("overview.notice."));

struct IntegrationSummary {
    QString text;
    bool attention = false;
    bool operator==(const IntegrationSummary&) const = default;
};
IntegrationSummary integrationSummary(const InstallReport& claude, const InstallReport& codex,
                                      CodexHookTrustStatus trust, const AppLocalization& localization);

struct ConnectionRow {
    const char* symbol;
    const char* titleKey;
    QString value;
    bool attention = false;
    AppSection opens;
};
std::vector<ConnectionRow> connectionRows(const OverviewFacts& facts, const AppLocalization& localization);

struct SetupStep {
    const char* titleKey;
    bool done = false;
    AppSection opens;
    bool operator==(const SetupStep&) const = default;
};
struct SetupChecklist {
    const char* titleKey;
    // The expand/collapse button, only once setup is complete: its text key and chevron symbol.
    std::optional<std::pair<const char*, const char*>> toggle;
    std::vector<SetupStep> steps;  // empty while folded away
};
bool setupComplete(const OverviewFacts& facts);
SetupChecklist setupChecklist(const OverviewFacts& facts, bool showSetup);

// The help pages of the site: "support", "privacy", "terms" as folders under the root, or the root
// itself for an empty page; a Chinese interface language uses the root's "zh-cn/" variant.
QUrl helpPageUrl(const QUrl& siteRoot, const std::string& localeIdentifier, const QString& page);

}  // namespace gavelink
