#include "app/app_display.h"

#include <cstdlib>
#include <filesystem>

namespace gavelink {

bool displayAvailable(const std::function<std::optional<std::string>(const char*)>& environment) {
    auto get = [&](const char* name) -> std::optional<std::string> {
        if (environment) return environment(name);
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    auto nonEmpty = [&](const char* name) {
        auto value = get(name);
        return value && !value->empty() ? value : std::nullopt;
    };
    if (nonEmpty("QT_QPA_PLATFORM")) return true;
    std::error_code ec;
    if (auto wayland = nonEmpty("WAYLAND_DISPLAY")) {
        std::filesystem::path socket(*wayland);
        if (socket.is_relative()) socket = std::filesystem::path(nonEmpty("XDG_RUNTIME_DIR").value_or("")) / socket;
        if (std::filesystem::exists(socket, ec)) return true;
    }
    if (auto display = nonEmpty("DISPLAY")) {
        // ":N" or ":N.S" is the local socket of display N; a host name means a network display,
        // which only a connection attempt could check.
        if ((*display)[0] != ':') return true;
        const std::string number = display->substr(1, display->find('.') - 1);
        return std::filesystem::exists("/tmp/.X11-unix/X" + number, ec);
    }
    return false;
}

}  // namespace gavelink
