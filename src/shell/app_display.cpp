#include "shell/app_display.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>

namespace gavelink {

bool canConnectToX(const std::string& name) {
    // The library the Qt platform plugin itself uses; absent, Qt could not show a window either.
    void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb) return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
    bool ok = false;
    if (connect && hasError && disconnect) {
        void* connection = connect(name.c_str(), nullptr);
        ok = connection && hasError(connection) == 0;
        if (connection) disconnect(connection);
    }
    ::dlclose(xcb);
    return ok;
}

bool displayAvailable(const std::function<std::optional<std::string>(const char*)>& environment,
                      const std::function<bool(const std::string&)>& connectX) {
    auto nonEmpty = [&](const char* name) -> std::optional<std::string> {
        std::optional<std::string> value;
        if (environment) {
            value = environment(name);
        } else if (const char* raw = std::getenv(name)) {
            value = raw;
        }
        return value && !value->empty() ? value : std::nullopt;
    };
    if (nonEmpty("QT_QPA_PLATFORM")) return true;
    std::error_code ec;
    if (auto wayland = nonEmpty("WAYLAND_DISPLAY")) {
        std::filesystem::path socket(*wayland);
        if (socket.is_relative()) socket = std::filesystem::path(nonEmpty("XDG_RUNTIME_DIR").value_or("")) / socket;
        if (std::filesystem::exists(socket, ec)) return true;
    }
    if (auto display = nonEmpty("DISPLAY")) return connectX ? connectX(*display) : canConnectToX(*display);
    return false;
}

}  // namespace gavelink
