/*
 * Hands the main window factories that build the overview's work status board and each section's
 * page only when the window asks for them, all over one shared application state. The board is
 * reached afterwards through a shared holder, so changes to approvals, the current section, the
 * language or the locale refresh whichever board exists at that moment and do nothing while there
 * is none. Call install once, after construction.
 */
#include "shell/app_window_content.h"

#include <QPointer>

#include "ui/board/reduced_motion.h"
#include "ui/board/work_status_view.h"
#include "ui/main/app_page.h"
#include "ui/main/main_window.h"
#include "ui/pages/devices_page.h"
#include "ui/pages/integrations_page.h"
#include "ui/pages/projects_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/settings_presenters.h"

namespace gavelink {

// The devices, pages and settings views all wrap this one state; the board's texts start in the
// language the settings hold right now.
AppWindowContent::AppWindowContent(AppState& state, std::optional<QUrl> siteRoot, QObject* parent)
    : QObject(parent),
      state_(state),
      siteRoot_(std::move(siteRoot)),
      devices_(state),
      pages_(state),
      settings_(state),
      boardLocalization_(AppLocalization::current(state.settings().language())) {}

void AppWindowContent::install(MainWindow& window) {
    // Read once per install; every board and devices page built later shares this answer.
    const bool reduceMotion = desktopAsksForReducedMotion();
    // The QPointer turns null once the board widget is destroyed, so the reveal callback and the
    // signal handlers skip a board that is gone.
    auto boardHolder = std::make_shared<QPointer<WorkStatusView>>();
    window.setBoardFactory([this, reduceMotion, boardHolder] {
        WorkStatusView::Options options;
        options.reduceMotion = reduceMotion;
        // A revealed card is brought to the middle of the page that scrolls the board.
        options.reveal = [boardHolder](const WorkStatusBoard::CardID& id) {
            WorkStatusView* view = *boardHolder;
            QWidget* card = view ? view->cardWidget(id) : nullptr;
            if (!card) return;
            // The nearest enclosing AppPage does the centring; a board outside any page leaves the
            // card where it is.
            for (QWidget* w = view->parentWidget(); w; w = w->parentWidget()) {
                if (auto* page = qobject_cast<AppPage*>(w)) {
                    page->centreOn(card);
                    return;
                }
            }
        };
        // Recording the board after it is built keeps the holder on the newest one.
        auto* view = new WorkStatusView(state_.approvals(), boardLocalization_, std::move(options));
        *boardHolder = view;
        return view;
    });
    auto follow = [this, boardHolder] {
        if (*boardHolder) (*boardHolder)->stateChanged();
    };
    connect(&state_.approvals(), &ApprovalsState::changed, this, follow);
    connect(&state_, &AppState::sectionChanged, this, follow);
    // The value is replaced in place because the board holds a reference to this member.
    auto relocalize = [this, boardHolder] {
        boardLocalization_ = AppLocalization::current(state_.settings().language());
        if (*boardHolder) (*boardHolder)->stateChanged();
    };
    connect(&state_.settings(), &SettingsState::languageChanged, this, relocalize);
    connect(&state_, &AppState::localeChanged, this, relocalize);

    window.setPageFactory(AppSection::devices, [this, reduceMotion] { return new DevicesPage(devices_, reduceMotion); });
    window.setPageFactory(AppSection::projects, [this] { return new ProjectsPage(pages_); });
    window.setPageFactory(AppSection::integrations, [this] { return new IntegrationsPage(pages_); });
    // Each settings page gets fresh commands with only the site root filled in.
    window.setPageFactory(AppSection::settings, [this] {
        SettingsCommands commands;
        commands.siteRoot = siteRoot_;
        return new AppSettingsView(settings_, std::move(commands), SettingsBuildValues::current());
    });
}

}  // namespace gavelink
