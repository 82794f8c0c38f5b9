#pragma once

#include <functional>
#include <optional>
#include <string>

namespace gavelink {

// Whether a window can be shown: an explicit Qt platform, a Wayland socket, or an X display that
// accepts a connection. Qt ends the process when it cannot reach the display it was pointed at, so
// the application asks before it starts Qt. `environment` reads a variable and `connectX` tries a
// display name; the process's own and a real connection by default.
bool displayAvailable(const std::function<std::optional<std::string>(const char*)>& environment = {},
                      const std::function<bool(const std::string&)>& connectX = {});

// Opens and closes a connection to the X display `name` through libxcb, loaded only for this.
bool canConnectToX(const std::string& name);

}  // namespace gavelink
