#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "app/app_state.h"

namespace gavelink {

// What the program builds its one application state from: the real bridge over the user's data
// folder, the installers for the user's agents, the given windows and the system's answer for every
// other seam, so that no action of the shipped program falls on an empty one. The Codex trust
// monitor is left to the state, which builds it from the Codex installer's trust target.
// The push configuration of this start. When this computer can send no push at all (libcurl cannot
// be loaded), it says so once, in the log and on standard error: the service starts without pushes.
PushConfiguration startPushConfiguration();
// The same for a configuration already made, writing to `errors`.
PushConfiguration reportUnavailablePushes(PushConfiguration configuration, std::FILE* errors);

AppState::Dependencies applicationDependencies(std::shared_ptr<MainQueue> mainQueue,
                                               std::shared_ptr<UserDefaults> defaults,
                                               std::shared_ptr<AppWindows> windows,
                                               const std::string& executable);

}  // namespace gavelink
