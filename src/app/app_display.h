#pragma once

#include <functional>
#include <optional>
#include <string>

namespace gavelink {

// Whether a window can be shown: an explicit Qt platform, a Wayland socket or an X display whose
// local socket exists. Qt ends the process when it cannot reach the display it was pointed at, so
// the application checks before it starts Qt. `environment` reads a variable; the process's own
// by default.
bool displayAvailable(const std::function<std::optional<std::string>(const char*)>& environment = {});

}  // namespace gavelink
