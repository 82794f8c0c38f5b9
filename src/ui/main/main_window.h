#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <map>
#include <optional>

#include "ui/main/approval_sheet.h"
#include "app/pages/main_window_ui_state.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QVBoxLayout;

namespace gavelink {

class FixedSidebarNavigation;
class SymbolLabel;
class OverviewPage;

// The application's commands on the window's menu bar, so quitting and settings never depend on
// the tray.
struct MainWindowCommands {
    std::function<void(std::optional<AppSection>)> openMainWindow;  // no section keeps the current one
    std::function<void()> quit;
    std::optional<QUrl> siteRoot;  // the help entries appear only with a site root
    std::function<void(const QUrl&)> openUrl;
};

// The main window: the sidebar (brand, sections, service state) beside the selected section's page,
// and the full-request sheet for the approval the state presents. Everything shown comes from the
// state; a section change (and each activation of the application) brings the state up to date.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The sidebar's width at the desktops' usual font size; a larger font widens it.
    static constexpr int kSidebarWidth = 210;

    MainWindow(MainWindowUiState& state, MainWindowCommands commands, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The page a later screen builds for its section; a placeholder page with the section's title
    // until one is given.
    void setPageFactory(AppSection section, std::function<QWidget*()> make);
    // Builds the board for each overview page.
    void setBoardFactory(std::function<QWidget*()> make);

    QWidget* currentPage() const { return page_; }
    OverviewPage* overviewPage() const;
    ApprovalSheet* sheet() const { return sheet_; }
    FixedSidebarNavigation* navigation() const { return navigation_; }
    QListWidget* sectionList() const { return sections_; }

    // The least width at which the sidebar and the shown page fit side by side with nothing cut:
    // what the page's rows need at the current font and language.
    int leastWidth() const;

signals:
    void leastWidthChanged();

private:
    void followPageWidth();
    void showSection(AppSection section);
    void syncSheet();
    void retranslate();
    void renderServiceNotice();
    void bringStateUpToDate();
    QWidget* makePage(AppSection section);

    MainWindowUiState& state_;
    MainWindowCommands commands_;
    FixedSidebarNavigation* navigation_;
    QWidget* sidebar_;
    QListWidget* sections_;
    SymbolLabel* serviceIcon_;
    QLabel* serviceTitle_;
    QLabel* serviceHint_;
    QWidget* pageHost_;
    QWidget* page_ = nullptr;
    AppSection shownSection_;
    QPointer<ApprovalSheet> sheet_;
    std::map<AppSection, std::function<QWidget*()>> pageFactories_;
    std::function<QWidget*()> boardFactory_;
    QMenu* appMenu_;
    QMenu* helpMenu_ = nullptr;
    QAction* open_;
    QAction* settings_;
    QAction* quit_;
    std::vector<std::pair<QAction*, const char*>> helpActions_;
};

}  // namespace gavelink
