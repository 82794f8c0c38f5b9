/*
 * Turns plain facts about readiness, install reports and ports into the texts, flags and section
 * targets that the sidebar and overview widgets show, without touching a widget. Catalogue keys
 * are English sentences passed to `localization.text`, which also fills their placeholders.
 * `noticeCard` is built from `noticeMessage` and `noticeDetails`, `connectionRows` uses
 * `integrationSummary` for its agent row, and `setupChecklist` first asks `setupComplete`. No
 * state is kept between calls, so any function can be called again whenever the facts or the
 * language change.
 */
#include "ui/main/main_presenters.h"

namespace gavelink {

namespace {

// The selection is read only after the state reports the agent installed, and the agent counts
// only when that selection is marked connected.
bool isConnected(const InstallReport& report) {
    return report.state.isInstalled() && report.state.installedSelection().connected;
}

// Permission alone or cleanup alone is what `integrationSummary` reports as setup incomplete and
// flags for attention, ahead of whether the agent is connected.
bool isPartial(const InstallReport& report) {
    return report.approvalConfiguration == ApprovalConfiguration::permissionOnly ||
           report.approvalConfiguration == ApprovalConfiguration::cleanupOnly;
}

// `withPorts`: the sentence names the two ports (where the settings show the numbers).
const char* reasonKey(AppReadiness::OverviewNotice::Reason reason, bool withPorts) {
    using Reason = AppReadiness::OverviewNotice::Reason;
    // Returns the catalogue key itself; the port key's %1 and %2 are filled by `noticeMessage`
    // only when a port is known.
    switch (reason) {
    case Reason::serviceUnavailable: return "The computer service is not running.";
    case Reason::portMismatch:
        return withPorts ? "Current port: %1. Default Hook port: %2. Confirm the agent uses the same port."
                         : "The service port differs from the default Hook port. Confirm the agent uses the same port.";
    case Reason::relayDisabled: return "Remote notifications are disabled by the launch environment.";
    case Reason::relayUnconfigured: return "The push service is not configured.";
    case Reason::relayInvalid: return "The push service configuration is invalid.";
    case Reason::relayUnavailable: return "The push service cannot be reached: libcurl could not be loaded.";
    case Reason::pushStorage: return "Notification storage could not be read.";
    case Reason::preferencesSetAside: return "Gavelink could not read its preferences and uses its default settings.";
    }
    return "";
}

// A null result for any status the switch does not list lets the caller show the agent's plain
// name, untranslated.
const char* codexTrustKey(CodexHookTrustStatus trust) {
    switch (trust) {
    case CodexHookTrustStatus::needsTrust: return "Codex awaiting trust";
    case CodexHookTrustStatus::modified: return "Codex awaiting renewed trust";
    case CodexHookTrustStatus::disabled: return "Codex hooks disabled";
    case CodexHookTrustStatus::unavailable: return "Codex trust unknown";
    default: return nullptr;  // "Codex", the agent's own name
    }
}

}  // namespace

std::string agentDisplayName(const std::string& agent) {
    if (agent == "claude") return "Claude Code";
    if (agent == "codex") return "Codex";
    return agent;
}

// Port 0 means no listening service; any other port, 4242 for example, reads as running.
ServiceNotice serviceNotice(uint16_t port) {
    if (port != 0) return {"Running in background", "circle.fill"};
    return {"Service unavailable", "exclamationmark.circle"};
}

QString noticeDetails(const AppReadiness::OverviewNotice& notice, const AppLocalization& localization) {
    QStringList sentences;
    for (const auto& detail : notice.details) sentences << localization.text(detail);
    return joinedSentences(sentences);
}

QString noticeMessage(const AppReadiness::OverviewNotice& notice, std::optional<uint16_t> port,
                      const AppLocalization& localization) {
    QStringList sentences;
    // Sentences keep the order of the notice's reasons; the port mismatch is the only reason whose
    // key takes arguments, the current port and `kDefaultHookPort`.
    for (auto reason : notice.reasons) {
        const char* key = reasonKey(reason, port.has_value());
        if (reason == AppReadiness::OverviewNotice::Reason::portMismatch && port)
            sentences << localization.text(key, {QString::number(*port), QString::number(kDefaultHookPort)});
        else
            sentences << localization.text(key);
    }
    // A notifications notice always ends with this sentence, after every reason.
    if (notice.id == AppReadiness::OverviewNotice::Kind::notifications)
        sentences << localization.text("Local connections may still work.");
    return joinedSentences(sentences);
}

NoticeCard noticeCard(const AppReadiness::OverviewNotice& notice, const AppLocalization& localization,
                      std::optional<uint16_t> port, const QString& namePrefix) {
    // The card's name is the prefix plus the notice id's raw value, so the default prefix gives
    // "overview.notice." followed by that id.
    return {namePrefix + QString::fromLatin1(rawValue(notice.id)), localization.text(notice.title()),
            noticeMessage(notice, port, localization), noticeDetails(notice, localization)};
}

IntegrationSummary integrationSummary(const InstallReport& claude, const InstallReport& codex,
                                      CodexHookTrustStatus trust, const AppLocalization& localization) {
    // Parts follow a fixed order: Claude, then Codex, then at most one status part from the chain
    // below.
    QStringList parts;
    if (isPartial(claude)) parts << localization.text("Claude Code setup incomplete");
    else if (isConnected(claude)) parts << QStringLiteral("Claude Code");
    if (isPartial(codex)) parts << localization.text("Codex setup incomplete");
    else if (isConnected(codex)) {
        const char* key = codexTrustKey(trust);
        parts << (key ? localization.text(key) : QStringLiteral("Codex"));
    }
    // Foreign commands win over unreadable settings, and "None enabled" appears only when neither
    // agent added a part, so a partial or connected agent suppresses it.
    if (!claude.foreignCommands.empty() || !codex.foreignCommands.empty())
        parts << localization.text("Review app location");
    else if (claude.state.isUnreadable() || codex.state.isUnreadable())
        parts << localization.text("Settings unreadable");
    else if (parts.isEmpty())
        parts << localization.text("None enabled");

    // Attention comes from the Codex trust status even when the text shows only connected agents;
    // an unavailable trust status alone does not raise it.
    bool attention;
    if (trust == CodexHookTrustStatus::needsTrust || trust == CodexHookTrustStatus::modified ||
        trust == CodexHookTrustStatus::disabled)
        attention = true;
    else if (claude.state.isUnreadable() || !claude.foreignCommands.empty() || isPartial(claude))
        attention = true;
    else
        attention = codex.state.isUnreadable() || isPartial(codex) || !codex.foreignCommands.empty();
    // Two connected agents with Codex awaiting trust give "Claude Code · Codex awaiting trust",
    // with attention set.
    return {parts.join(QStringLiteral(" · ")), attention};
}

std::vector<ConnectionRow> connectionRows(const OverviewFacts& facts, const AppLocalization& localization) {
    QString service;
    // Port 0 gives "Unavailable"; a known LAN address gives address, colon and port; otherwise the
    // port is shown alone.
    if (facts.port == 0) service = localization.text("Unavailable");
    else if (facts.lanAddress) service = QString::fromStdString(*facts.lanAddress) + QLatin1Char(':') + QString::number(facts.port);
    else service = localization.text("Address unavailable · Port: %1", {QString::number(facts.port)});

    const auto& r = facts.readiness;
    // Push is flagged only once a device is paired and either storage has an issue or no device
    // has registered; nothing paired is never flagged.
    const bool pushAttention = r.pairedDevices != 0 && (r.hasPushStorageIssue || r.pushRegistrations == 0);
    const auto summary = integrationSummary(facts.claude, facts.codex, facts.codexHookTrust, localization);
    // Four rows in a fixed order, each naming the section that a click on it opens.
    return {
        {"laptopcomputer", "Computer service", service, false, AppSection::settings},
        {"iphone", "iPhone notifications", localization.text(pushSummary(PushRegistrationState::of(r))),
         pushAttention, AppSection::devices},
        {"link", "Agent integrations", summary.text, summary.attention, AppSection::integrations},
        {"folder", "Projects",
         localization.text(UiText{"Listening to {0, plural, one {# project} other {# projects}}",
                                  {static_cast<int64_t>(facts.projectCount)}}),
         false, AppSection::projects},
    };
}

// Every one of these must hold: the app in the applications folder, a paired device, a push
// registration, a project, and at least one connected agent.
bool setupComplete(const OverviewFacts& facts) {
    const auto& r = facts.readiness;
    return facts.inApplicationsFolder && r.pairedDevices != 0 && r.pushRegistrations != 0 && r.projectCount != 0 &&
           (isConnected(r.claude) || isConnected(r.codex));
}

SetupChecklist setupChecklist(const OverviewFacts& facts, bool showSetup) {
    const bool complete = setupComplete(facts);
    SetupChecklist list;
    // "Setup complete" shows only while the list is folded; unfolded, the title stays "First-time
    // setup".
    list.titleKey = complete && !showSetup ? "Setup complete" : "First-time setup";
    if (complete) {
        // A complete setup gets the expand/collapse button; while folded, the list returns without
        // steps.
        list.toggle = showSetup ? std::pair{"Collapse", "chevron.up"} : std::pair{"Expand", "chevron.down"};
        if (!showSetup) return list;
    }
    // Steps come in the order of the sidebar sections they open, each marked done from the facts.
    list.steps = {
        {"Install Gavelink", facts.inApplicationsFolder, AppSection::settings},
        {"Pair an iPhone", facts.pairingCount != 0 && facts.pushRegisteredDevices > 0, AppSection::devices},
        {"Connect an agent", isConnected(facts.claude) || isConnected(facts.codex), AppSection::integrations},
        {"Choose your first project", facts.projectCount != 0, AppSection::projects},
    };
    return list;
}

QUrl helpPageUrl(const QUrl& siteRoot, const std::string& localeIdentifier, const QString& page) {
    QUrl root = siteRoot;
    QString path = root.path();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    // `rfind` at position 0 tests for a "zh" prefix, so "zh-Hans" and "zh-Hant" both get "zh-cn/":
    // a root path "/help" with "zh-Hant" and page "privacy" gives "/help/zh-cn/privacy/", and with
    // "en" and an empty page it gives "/help/".
    if (localeIdentifier.rfind("zh", 0) == 0) path += QStringLiteral("zh-cn/");
    if (!page.isEmpty()) path += page + QLatin1Char('/');
    root.setPath(path);
    return root;
}

}  // namespace gavelink
