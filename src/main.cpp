// Program entry: chooses the mode and nothing else. The hook mode stays lean (no Qt, no
// libcurl, no ICU); the application lives in a module loaded only when it is needed.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "bridge/hook/hook_command.h"

namespace {

std::string executableDirectory() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

int runApplication(int argc, char** argv) {
    const std::string dir = executableDirectory();
    const std::string candidates[] = {dir + "/libgavelink-app.so", dir + "/../lib/libgavelink-app.so"};
    std::string errors;
    for (const auto& path : candidates) {
        // Lazily bound: of the module's calls into Qt, those a start never makes are never looked up.
        void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!module) {
            errors += std::string("  ") + ::dlerror() + "\n";
            continue;
        }
        using Entry = int (*)(int, char**);
        auto entry = reinterpret_cast<Entry>(::dlsym(module, "gavelink_app_main"));
        if (!entry) {
            std::fprintf(stderr, "gavelink: %s has no entry point\n", path.c_str());
            return 1;
        }
        return entry(argc, argv);
    }
    std::fprintf(stderr, "gavelink: cannot load the application module:\n%s", errors.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--build-capabilities") {
        std::fputs("environment-switching=disabled\n", stdout);
        return 0;
    }
    if (!args.empty() && args[0] == "hook") return gavelink::runHookCommand(args);
    return runApplication(argc, argv);
}
