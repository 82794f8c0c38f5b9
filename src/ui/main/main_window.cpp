/*
 * Builds the main window: a sidebar holding the brand, a list of sections and the service state, a
 * page host for the chosen section, both inside `FixedSidebarNavigation`, and the application and
 * help menus. The shared `MainWindowUiState` drives it: a section change rebuilds the page, a
 * language change retranslates, new facts repaint the service state and the overview, and a
 * presented approval opens or updates one approval sheet. Pages come from a registered factory,
 * the built-in overview or a titled placeholder, and each new page's least width is followed and
 * passed on through `leastWidthChanged`. Every page switch and every return of the application to
 * the foreground refreshes the state.
 */
#include "ui/main/main_window.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

#include "ui/main/app_page.h"
#include "ui/main/approval_sheet.h"
#include "ui/main/fixed_sidebar_navigation.h"
#include "ui/main/main_presenters.h"
#include "ui/main/overview_page.h"
#include "ui/main/symbols.h"
#include "ui/main/widget_parts.h"

namespace gavelink {

namespace {

// The pixmap holds `size * ratio` device pixels but lays out at `size`, so a 36 px icon at ratio 2
// is drawn on 72 pixels and stays sharp.
QPixmap brandIcon(int size, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0, QColor(0x4f, 0x6b, 0xff));
    fill.setColorAt(1, QColor(0x2c, 0x3f, 0xc9));
    painter.setBrush(fill);
    painter.setPen(Qt::NoPen);
    // The corner radius is 22% of the side, about 7.9 px for the 36 px icon.
    painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
    // A gavel head over its strike block.
    painter.setBrush(Qt::white);
    painter.save();
    // The head and handle are drawn around the translated point, so the rotation turns them about
    // it; save and restore keep the strike block below unrotated.
    painter.translate(size * 0.46, size * 0.42);
    painter.rotate(-40);
    painter.drawRoundedRect(QRectF(-size * 0.2, -size * 0.09, size * 0.4, size * 0.18), 2, 2);
    painter.drawRect(QRectF(-size * 0.035, size * 0.09, size * 0.07, size * 0.3));
    painter.restore();
    painter.drawRoundedRect(QRectF(size * 0.2, size * 0.74, size * 0.6, size * 0.08), 2, 2);
    return pixmap;
}

// Each entry pairs a title key with a page folder; the empty folder opens the site root.
constexpr std::pair<const char*, const char*> kHelpLinks[] = {
    {"Gavelink Support", "support"},
    {"Privacy Policy", "privacy"},
    {"Terms of Use", "terms"},
    {"Gavelink Website", ""},
};

}  // namespace

// The shown section starts from the state's selection, so the first page and the list's current
// row agree.
MainWindow::MainWindow(MainWindowUiState& state, MainWindowCommands commands, QWidget* parent)
    : QMainWindow(parent), state_(state), commands_(std::move(commands)), shownSection_(state.selectedSection()) {
    setObjectName(QStringLiteral("gavelink.main"));

    auto* sidebar = sidebar_ = new QWidget;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setAutoFillBackground(true);
    auto* sideStack = new QVBoxLayout(sidebar);
    sideStack->setContentsMargins(0, 0, 0, 0);
    sideStack->setSpacing(16);

    auto* brand = new QHBoxLayout;
    brand->setContentsMargins(18, 22, 18, 0);
    brand->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(brandIcon(36, devicePixelRatioF()));
    icon->setFixedSize(36, 36);
    brand->addWidget(icon);
    auto* name = new QLabel(QStringLiteral("Gavelink"));
    name->setFont(headlineFont(*this));
    brand->addWidget(name);
    brand->addStretch(1);
    sideStack->addLayout(brand);

    sections_ = new QListWidget;
    sections_->setObjectName(QStringLiteral("sidebar.sections"));
    sections_->setFrameShape(QFrame::NoFrame);
    sections_->setSelectionMode(QAbstractItemView::SingleSelection);
    sections_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sections_->setIconSize(QSize(16, 16));
    sections_->setSpacing(0);
    // Row numbers stand for section values both ways, a row as `kAllAppSections[row]` and a
    // section as its integer value, so that array must list the sections in their enumeration
    // order.
    for (AppSection section : kAllAppSections) {
        auto* item = new QListWidgetItem;
        item->setData(Qt::UserRole, static_cast<int>(section));
        sections_->addItem(item);
    }
    // The sidebar's colours, again whenever the theme changes.
    auto paintSidebar = [this, sidebar] {
        const QPalette window = QApplication::palette(this);
        QPalette sidebarPalette = sidebar->palette();
        sidebarPalette.setColor(QPalette::Window, sidebarBackgroundColour(window));
        sidebarPalette.setColor(QPalette::Base, sidebarBackgroundColour(window));
        sidebar->setPalette(sidebarPalette);
        sections_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; padding: 0 10px; }"
                                                "QListWidget::item { padding: 5px 6px; border-radius: 6px; }"
                                                "QListWidget::item:selected { background: %1; "
                                                "color: palette(highlighted-text); }")
                                     .arg(rgbaText(accentFill(window))));
        for (int row = 0; row < sections_->count(); ++row) {
            const QString symbol = QString::fromLatin1(symbolName(kAllAppSections[size_t(row)]));
            sections_->item(row)->setIcon(
                symbolIcon(symbol, 16, window.color(QPalette::WindowText), window.color(QPalette::HighlightedText)));
        }
    };
    paintSidebar();
    followPalette(*this, paintSidebar);
    sections_->setCurrentRow(static_cast<int>(shownSection_));
    connect(sections_, &QListWidget::currentRowChanged, this, [this](int row) {
        // The list always keeps one row: an emptied selection goes back to the shown section.
        if (row < 0) {
            sections_->setCurrentRow(static_cast<int>(shownSection_));
            return;
        }
        // Selecting only writes to the state; the page itself changes when `sectionChanged` comes
        // back into `showSection`.
        state_.setSelectedSection(kAllAppSections[size_t(row)]);
    });
    sideStack->addWidget(sections_, 1);

    auto* notice = new QVBoxLayout;
    notice->setContentsMargins(18, 18, 18, 18);
    notice->setSpacing(7);
    auto* noticeLine = new QHBoxLayout;
    noticeLine->setSpacing(6);
    serviceIcon_ = new SymbolLabel;
    // The state wraps in a large font or a long translation, its symbol beside the first line.
    serviceTitle_ = new WrappingLabel;
    serviceTitle_->setObjectName(QStringLiteral("sidebar.service"));
    serviceTitle_->setFont(captionFont(*this));
    setTextTone(*serviceTitle_, TextTone::secondary);
    // As tall as the title's first line, whose middle the symbol marks.
    serviceIcon_->setMinimumHeight(qCeil(QFontMetricsF(serviceTitle_->font()).height()));
    noticeLine->addWidget(serviceIcon_, 0, Qt::AlignTop);
    noticeLine->addWidget(serviceTitle_, 1);
    serviceHint_ = new WrappingLabel;
    serviceHint_->setFont(captionFont(*this));
    setTextTone(*serviceHint_, TextTone::secondary);
    notice->addLayout(noticeLine);
    notice->addWidget(serviceHint_);
    sideStack->addLayout(notice);

    pageHost_ = new QWidget;
    pageHost_->setAutoFillBackground(true);
    auto* pageLayout = new QVBoxLayout(pageHost_);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    // The navigation takes the sidebar and the page host as its two columns and holds the
    // hide/show toggle for the sidebar.
    navigation_ = new FixedSidebarNavigation(kSidebarWidth, sidebar, pageHost_);
    // No least size of its own: the window has one, which gives way on a small screen, and the
    // content gives way with it rather than running off the window.
    setCentralWidget(navigation_);

    appMenu_ = menuBar()->addMenu(QStringLiteral("Gavelink"));
    // No section opens the window as it was left, while Settings asks for its own section.
    open_ = appMenu_->addAction(QString(), this, [this] {
        if (commands_.openMainWindow) commands_.openMainWindow(std::nullopt);
    });
    open_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    settings_ = appMenu_->addAction(QString(), this, [this] {
        if (commands_.openMainWindow) commands_.openMainWindow(AppSection::settings);
    });
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    appMenu_->addSeparator();
    quit_ = appMenu_->addAction(QString(), this, [this] {
        if (commands_.quit) commands_.quit();
    });
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The help menu exists only with a site root; each action keeps its title key beside it so
    // `retranslate` can rename it.
    if (commands_.siteRoot) {
        helpMenu_ = menuBar()->addMenu(QString());
        for (const auto& [title, page] : kHelpLinks) {
            const QString pageName = QString::fromLatin1(page);
            // The locale is read at click time, so a language switch after the menu was built
            // still picks the matching pages.
            QAction* action = helpMenu_->addAction(QString(), this, [this, pageName] {
                if (commands_.openUrl)
                    commands_.openUrl(helpPageUrl(*commands_.siteRoot, state_.localization().identifier(), pageName));
            });
            helpActions_.emplace_back(action, title);
        }
    }

    connect(&state_, &MainWindowUiState::sectionChanged, this, [this] { showSection(state_.selectedSection()); });
    connect(&state_, &MainWindowUiState::presentedApprovalChanged, this, &MainWindow::syncSheet);
    connect(&state_, &MainWindowUiState::languageChanged, this, &MainWindow::retranslate);
    connect(&state_, &MainWindowUiState::factsChanged, this, [this] {
        renderServiceNotice();
        if (auto* overview = overviewPage()) overview->render();
    });
    // Coming back to the foreground refreshes the state, as a section switch does.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive) bringStateUpToDate();
    });

    // The first page must exist before its width is followed, its texts are set and any pending
    // sheet is shown.
    page_ = makePage(shownSection_);
    pageLayout->addWidget(page_);
    followPageWidth();
    retranslate();
    syncSheet();
}

MainWindow::~MainWindow() = default;

void MainWindow::setPageFactory(AppSection section, std::function<QWidget*()> make) {
    pageFactories_[section] = std::move(make);
}

void MainWindow::setBoardFactory(std::function<QWidget*()> make) {
    boardFactory_ = std::move(make);
    // Only the overview shown now gets a board here, and only if it has none; overviews built
    // later get one in `makePage`.
    if (auto* overview = overviewPage(); overview && boardFactory_ && !overview->boardView())
        overview->setBoardView(boardFactory_());
}

OverviewPage* MainWindow::overviewPage() const { return qobject_cast<OverviewPage*>(page_); }

namespace {

// Either the page itself or the first `AppPage` inside a composed page; a null page gives null.
AppPage* appPageOf(QWidget* page) {
    if (auto* own = qobject_cast<AppPage*>(page)) return own;
    return page ? page->findChild<AppPage*>() : nullptr;
}

}  // namespace

int MainWindow::leastWidth() const {
    const AppPage* page = appPageOf(page_);
    // The sidebar counts while hidden too: it can come back at any time.
    return sidebar_->minimumWidth() + (page ? page->leastWidth() : 0);
}

void MainWindow::followPageWidth() {
    // Each new page's changes are forwarded, and the signal is emitted at once because the page,
    // and with it the least width, has just changed.
    if (AppPage* page = appPageOf(page_)) connect(page, &AppPage::leastWidthChanged, this, &MainWindow::leastWidthChanged);
    emit leastWidthChanged();
}

QWidget* MainWindow::makePage(AppSection section) {
    // A registered factory wins, the overview's included; an empty function falls through to the
    // built-in pages.
    if (auto it = pageFactories_.find(section); it != pageFactories_.end() && it->second) return it->second();
    if (section == AppSection::overview) {
        auto* overview = new OverviewPage(state_);
        if (boardFactory_) overview->setBoardView(boardFactory_());
        return overview;
    }
    // A placeholder is titled from the section's key; `retranslate` renames it only when no
    // factory made the page.
    auto* placeholder = new AppPage(state_.localization().text(titleKey(section)), false);
    placeholder->setObjectName(QStringLiteral("page.") + QString::fromLatin1(rawValue(section)));
    return placeholder;
}

void MainWindow::showSection(AppSection section) {
    // The blocker stops `currentRowChanged` from writing the section back into the state while the
    // row follows it.
    if (sections_->currentRow() != static_cast<int>(section)) {
        QSignalBlocker block(sections_);
        sections_->setCurrentRow(static_cast<int>(section));
    }
    if (section == shownSection_) return;
    shownSection_ = section;
    // A page starts over each time its section is chosen again.
    QWidget* old = page_;
    page_ = makePage(section);
    // `replaceWidget` hands back the old layout item, which is deleted here; the old page is
    // hidden and its deletion left to the event loop.
    delete pageHost_->layout()->replaceWidget(old, page_);
    old->hide();
    old->deleteLater();
    followPageWidth();
    bringStateUpToDate();
}

void MainWindow::bringStateUpToDate() {
    state_.refresh();
    state_.refreshIntegrations();
    state_.updateBoardVisibility();
}

void MainWindow::syncSheet() {
    const std::optional<Approval> approval = state_.presentedApproval();
    if (!approval) {
        if (sheet_) {
            // The pointer is cleared and the sheet disconnected from this window before closing,
            // so its `finished` handler cannot run and reset the state a second time.
            ApprovalSheet* closing = sheet_;
            sheet_ = nullptr;
            closing->disconnect(this);
            closing->close();
            closing->deleteLater();
        }
        return;
    }
    if (sheet_) {
        // A sheet already open shows the new approval in place rather than being reopened.
        sheet_->setApproval(*approval);
        return;
    }
    sheet_ = new ApprovalSheet(*approval, state_.localization(), this);
    // Closing the sheet by itself clears the approval in the state; the change that follows calls
    // `syncSheet` with no approval and no sheet, which does nothing.
    connect(sheet_, &QDialog::finished, this, [this] {
        if (!sheet_) return;
        ApprovalSheet* closed = sheet_;
        sheet_ = nullptr;
        closed->deleteLater();
        state_.setPresentedApproval(std::nullopt);
    });
    sheet_->open();
}

void MainWindow::renderServiceNotice() {
    // Each call reads the current localisation from the state, so a language switch is picked up
    // on the next render.
    const AppLocalization localization = state_.localization();
    const ServiceNotice notice = serviceNotice(state_.overviewFacts().port);
    serviceIcon_->setSymbol(QString::fromLatin1(notice.symbol), 10, secondaryColour(*this));
    // The symbol's name is also kept as a property of the label, readable without looking at the
    // drawn icon.
    serviceIcon_->setProperty("symbol", QString::fromLatin1(notice.symbol));
    serviceTitle_->setText(localization.text(notice.titleKey));
}

void MainWindow::retranslate() {
    const AppLocalization localization = state_.localization();
    for (int row = 0; row < sections_->count(); ++row)
        sections_->item(row)->setText(localization.text(titleKey(kAllAppSections[size_t(row)])));
    sections_->setAccessibleName(localization.text("Sidebar"));
    serviceHint_->setText(localization.text("Closing this window keeps Gavelink running."));
    renderServiceNotice();
    navigation_->retranslate(localization);
    open_->setText(localization.text("Open Gavelink"));
    settings_->setText(localization.text("Settings…"));
    quit_->setText(localization.text("Quit Gavelink"));
    if (helpMenu_) helpMenu_->setTitle(localization.text("Help"));
    for (auto& [action, title] : helpActions_) action->setText(localization.text(title));
    // The overview renders its own texts again; a placeholder gets a new title; pages made by a
    // factory are left as they are.
    if (auto* overview = overviewPage()) overview->render();
    else if (auto* page = qobject_cast<AppPage*>(page_); page && !pageFactories_.count(shownSection_))
        page->setTitle(localization.text(titleKey(shownSection_)));
    // An open sheet is retranslated in place, keeping the approval it shows.
    if (sheet_) sheet_->retranslate(localization);
}

}  // namespace gavelink
