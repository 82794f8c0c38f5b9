/*
 * Builds the Settings page from a SettingsUiState: a General section with the language picker, a
 * version section, support links and a diagnostics section. The constructor only creates widgets
 * and connections. render() sets every text, visibility and selection from the current
 * localization and facts. It runs on the state's changed signal, on palette changes and after each
 * action on the page. Notice cards and diagnostics details are rebuilt only when a key list made
 * from what they would show differs from the last one. Commands the caller leaves empty get
 * desktop defaults.
 */
#include "ui/pages/settings_page.h"

#include "ui/menu/copy_text.h"

#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/main/main_presenters.h"
#include "ui/main/symbols.h"
#include "ui/main/widget_parts.h"
#include "ui/pages/page_parts.h"

namespace gavelink {

namespace {

// Gives `block` a vertical layout with no margins; later code reaches the layout again through
// block->layout().
QVBoxLayout* stackIn(QWidget* block, int spacing) {
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

// A theme icon drawn in one colour, so it stays visible on a dark palette.
QIcon tintedIcon(const QString& name, int size, const QColor& colour) {
    // The symbol theme is selected before the lookup so that fromTheme can find the name.
    useSymbolTheme();
    QPixmap pixmap = QIcon::fromTheme(name).pixmap(size, size);
    // A name the theme lacks gives an empty icon.
    if (pixmap.isNull()) return {};
    QPainter painter(&pixmap);
    // SourceIn keeps the icon's alpha and replaces its colour. For example, a grey glyph on
    // transparency becomes a glyph in `colour` with the same shape.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    painter.end();
    return QIcon(pixmap);
}

QPushButton* linkButton(QWidget& page) {
    auto* button = new QPushButton;
    page_parts::setLinkLook(*button);
    return button;
}

}  // namespace

AppSettingsView::AppSettingsView(SettingsUiState& state, SettingsCommands commands, SettingsBuildValues build,
                                 QWidget* parent)
    : AppPage(state.localization().text("Settings"), false, parent),
      state_(state),
      commands_(std::move(commands)),
      build_(std::move(build)) {
    setObjectName(QStringLiteral("page.settings"));
    // Only empty commands are replaced, so a caller such as a test can supply its own open and
    // copy actions.
    if (!commands_.openUrl) commands_.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!commands_.openFolder) commands_.openFolder = openFolderOnDesktop;
    if (!commands_.copyText)
        commands_.copyText = [](const QString& text) { return copyText(systemClipboard(), text); };

    // General
    auto* general = new QWidget;
    auto* generalStack = stackIn(general, 12);
    generalHeading_ = new QLabel;
    generalHeading_->setFont(headlineFont(*this));
    generalStack->addWidget(generalHeading_);
    auto* languageRow = new QHBoxLayout;
    languageTitle_ = new QLabel;
    languageRow->addWidget(languageTitle_);
    languageRow->addStretch(1);
    language_ = new QComboBox;
    language_->setObjectName(QStringLiteral("app-language"));
    language_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The picker has one item per kAllAppLanguages entry, and its index is the index into that
    // array. Items from 1 on get untranslated native names from kSelectableLanguages[i - 1], and
    // item 0 is named in render because its text is localized.
    for (size_t i = 0; i < kAllAppLanguages.size(); ++i) language_->addItem(QString(), static_cast<int>(i));
    for (size_t i = 0; i < kSelectableLanguages.size(); ++i)
        language_->setItemText(static_cast<int>(i) + 1, QString::fromUtf8(kSelectableLanguages[i].nativeName.data(),
                                                                          kSelectableLanguages[i].nativeName.size()));
    // activated fires only on a user's choice, not when render sets the index.
    connect(language_, &QComboBox::activated, this, &AppSettingsView::chooseLanguage);
    languageRow->addWidget(language_);
    // A combo box is named by its value on this desktop; the label tells what it chooses.
    languageTitle_->setBuddy(language_);
    generalStack->addLayout(languageRow);
    languageErrorLabel_ = new WrappingLabel;
    languageErrorLabel_->setObjectName(QStringLiteral("settings.language-error"));
    setTextTone(*languageErrorLabel_, TextTone::attention);
    generalStack->addWidget(languageErrorLabel_);

    // Version and updates
    auto* versionSection = new QWidget;
    auto* versionStack = stackIn(versionSection, 10);
    versionHeading_ = new QLabel;
    versionHeading_->setFont(headlineFont(*this));
    versionStack->addWidget(versionHeading_);
    version_ = new DetailRow(QString(), QString());
    version_->setObjectName(QStringLiteral("settings.version"));
    versionStack->addWidget(version_);
    updatesNote_ = new WrappingLabel;
    updatesNote_->setFont(captionFont(*this));
    setTextTone(*updatesNote_, TextTone::secondary);
    versionStack->addWidget(updatesNote_);
    locationRow_ = new QWidget;
    locationRow_->setObjectName(QStringLiteral("settings.app-location"));
    auto* location = new QHBoxLayout(locationRow_);
    location->setContentsMargins(0, 0, 0, 0);
    locationText_ = new WrappingLabel;
    setTextTone(*locationText_, TextTone::attention);
    location->addWidget(locationText_, 1);
    showFolder_ = new QPushButton;
    showFolder_->setObjectName(QStringLiteral("show-in-file-manager"));
    // The folder shown is the one holding the installed file. folderShowing_ calls render
    // afterwards so that a notice can appear if the folder did not open.
    connect(showFolder_, &QPushButton::clicked, this, [this] {
        const QString folder = QFileInfo(QString::fromStdString(state_.facts().installationPath)).absolutePath();
        folderShowing_.show(commands_.openFolder, folder.toStdString(), [this] { render(); });
    });
    location->addWidget(showFolder_);
    versionStack->addWidget(locationRow_);
    folderNotice_ = new QWidget;
    stackIn(folderNotice_, 0);
    versionStack->addWidget(folderNotice_);

    // Support
    supportSection_ = new QWidget;
    auto* supportStack = stackIn(supportSection_, 10);
    supportHeading_ = new QLabel;
    supportHeading_->setFont(headlineFont(*this));
    supportStack->addWidget(supportHeading_);
    // Link names are used only for object names, taken modulo 4 so that more links reuse them.
    static const char* const kLinkNames[] = {"website", "support", "privacy", "terms"};
    const auto links = siteLinks(commands_.siteRoot, state_.localization().identifier());
    for (size_t i = 0; i < links.size(); ++i) {
        auto* button = linkButton(*this);
        button->setObjectName(QStringLiteral("settings.link.") + QString::fromLatin1(kLinkNames[i % 4]));
        // The index is captured, not the address, so that the language in use at the moment of the
        // click decides the address.
        connect(button, &QPushButton::clicked, this, [this, i] {
            // The address follows the language chosen now, not the one the page was built with.
            const auto now = siteLinks(commands_.siteRoot, state_.localization().identifier());
            if (i < now.size()) commands_.openUrl(now[i].url);
        });
        supportStack->addWidget(button, 0, Qt::AlignLeft);
        // Each button is kept with its title key so that render can set its text in the current
        // language.
        links_.emplace_back(button, links[i].titleKey);
    }

    // Diagnostics
    auto* diagnostics = new QWidget;
    diagnostics->setObjectName(QStringLiteral("settings.diagnostics"));
    auto* diagnosticsStack = stackIn(diagnostics, 10);
    auto* header = new QHBoxLayout;
    diagnosticsHeading_ = new QLabel;
    diagnosticsHeading_->setFont(headlineFont(*this));
    header->addWidget(diagnosticsHeading_);
    header->addStretch(1);
    refresh_ = new QPushButton;
    refresh_->setObjectName(QStringLiteral("refresh-diagnostics"));
    refresh_->setFlat(true);
    // The tint uses the ButtonText colour of the palette at build time.
    refresh_->setIcon(tintedIcon(QStringLiteral("view-refresh-symbolic"), 16, palette().color(QPalette::ButtonText)));
    // Both refreshes run; the page redraws when the state reports a change.
    connect(refresh_, &QPushButton::clicked, this, [this] {
        state_.refresh();
        state_.refreshIntegrations();
    });
    header->addWidget(refresh_);
    copy_ = new QPushButton;
    copy_->setObjectName(QStringLiteral("copy-diagnostics"));
    connect(copy_, &QPushButton::clicked, this, &AppSettingsView::copyDiagnostics);
    header->addWidget(copy_);
    diagnosticsStack->addLayout(header);
    notices_ = new QWidget;
    stackIn(notices_, 10);
    diagnosticsStack->addWidget(notices_);
    storageWarning_ = new WrappingLabel;
    storageWarning_->setObjectName(QStringLiteral("settings.notice.approval-storage"));
    storageWarning_->setFont(calloutFont(*this));
    setTextTone(*storageWarning_, TextTone::attention);
    diagnosticsStack->addWidget(storageWarning_);
    detailsToggle_ = new RowButton;
    detailsToggle_->setObjectName(QStringLiteral("toggle-diagnostics-details"));
    detailsToggle_->setCursor(Qt::PointingHandCursor);
    auto* toggleRow = new QHBoxLayout(detailsToggle_);
    toggleRow->setContentsMargins(0, 2, 4, 2);
    toggleRow->setSpacing(6);
    detailsChevron_ = new SymbolLabel;
    detailsToggleText_ = new QLabel;
    setTextTone(*detailsToggleText_, TextTone::secondary);
    toggleRow->addWidget(detailsChevron_);
    toggleRow->addWidget(detailsToggleText_);
    connect(detailsToggle_, &QAbstractButton::clicked, this, [this] {
        showDiagnostics_ = !showDiagnostics_;
        showPushConflict_ = false;  // the conflict record starts folded each time the list opens
        render();
    });
    diagnosticsStack->addWidget(detailsToggle_, 0, Qt::AlignLeft);
    details_ = new QWidget;
    details_->setObjectName(QStringLiteral("diagnostics-details"));
    details_->setFont(calloutFont(*this));
    auto* detailsStack = stackIn(details_, 8);
    // The details are indented 18 pixels under the toggle.
    detailsStack->setContentsMargins(18, 0, 0, 0);
    diagnosticsStack->addWidget(details_);

    content()->addWidget(general);
    content()->addWidget(page_parts::divider(nullptr));
    content()->addWidget(versionSection);
    content()->addWidget(page_parts::divider(nullptr));
    content()->addWidget(supportSection_);
    supportDivider_ = page_parts::divider(nullptr);
    content()->addWidget(supportDivider_);
    content()->addWidget(diagnostics);

    connect(&state_, &SettingsUiState::changed, this, &AppSettingsView::render);
    render();
    // On a palette change the page redraws, so colours taken from the palette follow light and
    // dark themes.
    followPalette(*this, [this] { render(); });
}

void AppSettingsView::chooseLanguage(int index) {
    // Any index outside kAllAppLanguages is ignored.
    if (index < 0 || index >= static_cast<int>(kAllAppLanguages.size())) return;
    const AppLanguage chosen = kAllAppLanguages[static_cast<size_t>(index)];
    state_.setLanguage(chosen);
    // The stored language is read back. If saving failed it is still the old one, and the error
    // from the state, or a generic message, is kept for render.
    if (state_.language() == chosen) {
        languageError_.reset();
    } else {
        const auto error = state_.settingsError();
        languageError_ = error ? QString::fromStdString(*error)
                               : state_.localization().text("The setting could not be saved.");
    }
    // Also when the state published nothing: the picker shows the stored choice, not the attempt.
    render();
}

void AppSettingsView::copyDiagnostics() {
    // The report is of the bridge as it is now, not as the page last drew it.
    state_.refresh();
    // copied_ holds the result of the copy; while it is true, render labels the button "Copied".
    copied_ = commands_.copyText(QString::fromStdString(state_.diagnosticsReport()));
    render();
}

void AppSettingsView::render() {
    const AppLocalization l = state_.localization();
    const SettingsFacts facts = state_.facts();
    setTitle(l.text("Settings"));

    generalHeading_->setText(l.text("General"));
    languageTitle_->setText(l.text("Language"));
    language_->setAccessibleName(l.text("App language"));
    language_->setItemText(0, l.text("Follow System"));
    {
        // The picker's signals are blocked while it is set to the stored language.
        const QSignalBlocker blocker(language_);
        for (size_t i = 0; i < kAllAppLanguages.size(); ++i)
            if (kAllAppLanguages[i] == state_.language()) language_->setCurrentIndex(static_cast<int>(i));
    }
    languageErrorLabel_->setText(languageError_.value_or(QString()));
    languageErrorLabel_->setVisible(languageError_.has_value());

    versionHeading_->setText(l.text("Version and updates"));
    version_->setTitle(l.text("Version"));
    version_->valueLabel()->setText(versionText(build_, l));
    updatesNote_->setText(l.text("Automatic updates are not available yet. Quit before replacing the app."));
    locationRow_->setVisible(!facts.inApplicationsFolder);
    locationText_->setText(l.text("Install Gavelink into ~/.local/bin, /usr/local/bin or /usr/bin."));
    showFolder_->setText(l.text("Show in File Manager"));
    // The folder notice names the unopened folder only while the app is still outside an
    // applications folder; otherwise it gets nothing and shows nothing.
    const auto& unopened = folderShowing_.unopened();
    const auto unopenedFolder = unopened && !facts.inApplicationsFolder
                                    ? std::optional(QString::fromStdString(unopened->string()))
                                    : std::nullopt;
    page_parts::showFolderNotOpened(
        *folderNotice_, folderNoticeBuilt_, unopenedFolder, lookOf(*this, l),
        [&l](std::string_view key) { return l.text(key); }, QStringLiteral("settings.notice.folder-not-opened"));

    supportHeading_->setText(l.text("Support"));
    // The Support section and its divider are hidden when siteLinks gave no links.
    supportSection_->setVisible(!links_.empty());
    supportDivider_->setVisible(!links_.empty());
    for (const auto& [button, key] : links_) button->setText(l.text(key));

    diagnosticsHeading_->setText(l.text("Diagnostics"));
    refresh_->setText(l.text("Refresh"));
    copy_->setText(l.text(copied_ ? "Copied" : "Copy Diagnostic Information"));
    renderNotices(facts, l);
    storageWarning_->setText(l.text("Local record storage is unavailable. Check local storage access and retry."));
    storageWarning_->setVisible(facts.hasApprovalStorageIssue);
    detailsChevron_->setSymbol(QString::fromLatin1(showDiagnostics_ ? "chevron.down" : "chevron.right"), 12,
                               secondaryColour(*this));
    detailsToggleText_->setText(l.text(showDiagnostics_ ? "Hide details" : "View details"));
    detailsToggle_->setAccessibleName(detailsToggleText_->text());
    renderDetails(facts, l);
}

void AppSettingsView::renderNotices(const SettingsFacts& facts, const AppLocalization& l) {
    // The key holds the look and each card's shown text, so unchanged notices keep their widgets.
    const auto notices = facts.readiness.notices();
    notices_->setVisible(!notices.empty());
    std::vector<NoticeCard> cards;
    QStringList key{lookOf(*this, l)};
    for (const auto& notice : notices) {
        cards.push_back(noticeCard(notice, l, facts.readiness.port, QStringLiteral("settings.notice.")));
        key << cards.back().shown();
    }
    if (!noticesBuilt_.changes(key)) return;
    clearLayout(notices_->layout());
    for (const NoticeCard& card : cards) notices_->layout()->addWidget(noticeCardWidget(card));
}

void AppSettingsView::renderDetails(const SettingsFacts& facts, const AppLocalization& l) {
    details_->setVisible(showDiagnostics_);
    // Lines are only computed while the details are open; when they are closed the list is empty.
    const auto lines = showDiagnostics_ ? diagnosticsLines(facts, build_, l) : std::vector<DiagnosticsLine>{};
    // Both fold flags are part of the key, so opening or closing either part always counts as a
    // change.
    QStringList key{lookOf(*this, l), QString::number(showDiagnostics_), QString::number(showPushConflict_)};
    for (const auto& line : lines) key << QString::number(int(line.kind)) << line.title << line.value;
    if (showDiagnostics_ && facts.lastPushMismatch)
        for (const auto& line : pushConflictLines(*facts.lastPushMismatch, l)) key << line.title << line.value;
    // Rebuilt only when a line changed, so a selection or the focus in the list stays put.
    if (!detailsBuilt_.changes(key)) return;
    auto* stack = static_cast<QVBoxLayout*>(details_->layout());
    clearLayout(stack);
    // After clearing, closed details stay empty.
    if (!showDiagnostics_) return;
    // Adds one line of any kind to `into`; the conflict lines below reuse it with their own
    // layout.
    auto add = [&](const DiagnosticsLine& line, QVBoxLayout* into) {
        switch (line.kind) {
        case DiagnosticsLine::Kind::heading: {
            auto* heading = new QLabel(line.title);
            QFont font = headlineFont(*this);
            font.setWeight(QFont::Normal);
            heading->setFont(font);
            setTextTone(*heading, TextTone::secondary);
            into->addWidget(heading);
            break;
        }
        case DiagnosticsLine::Kind::row: {
            auto* row = new DetailRow(line.title, line.value);
            row->setAccessibleName(line.title);
            into->addWidget(row);
            break;
        }
        case DiagnosticsLine::Kind::divider:
            into->addSpacing(8);
            into->addWidget(page_parts::divider(nullptr));
            into->addSpacing(8);
            break;
        }
    };
    for (const auto& line : lines) add(line, stack);
    // The conflict toggle appears only when a last push mismatch is recorded.
    if (!facts.lastPushMismatch) return;

    auto* toggle = new RowButton;
    toggle->setObjectName(QStringLiteral("toggle-push-conflict"));
    toggle->setCursor(Qt::PointingHandCursor);
    auto* toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(0, 2, 4, 2);
    toggleRow->setSpacing(6);
    toggleRow->addWidget(symbolLabel(showPushConflict_ ? "chevron.down" : "chevron.right", 12, TextTone::secondary));
    auto* toggleText = new QLabel(l.text("Last push registration conflict"));
    setTextTone(*toggleText, TextTone::secondary);
    toggleRow->addWidget(toggleText);
    toggle->setAccessibleName(toggleText->text());
    // Flipping the flag changes the key, so render rebuilds the details with the conflict part
    // open or closed.
    connect(toggle, &QAbstractButton::clicked, this, [this] {
        showPushConflict_ = !showPushConflict_;
        render();
    });
    stack->addWidget(toggle, 0, Qt::AlignLeft);
    if (!showPushConflict_) return;
    auto* conflict = new QWidget;
    conflict->setObjectName(QStringLiteral("diagnostics-push-conflict"));
    auto* conflictStack = stackIn(conflict, 6);
    conflictStack->setContentsMargins(0, 6, 0, 0);
    // The same conflict lines that went into the key are drawn here, inside their own block with a
    // closing note.
    for (const auto& line : pushConflictLines(*facts.lastPushMismatch, l)) add(line, conflictStack);
    auto* note = new WrappingLabel(l.text("This historical record does not indicate the current notification status."));
    note->setFont(captionFont(*this));
    setTextTone(*note, TextTone::secondary);
    conflictStack->addWidget(note);
    stack->addWidget(conflict);
}

}  // namespace gavelink
