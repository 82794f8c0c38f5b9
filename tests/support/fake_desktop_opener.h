#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace gavelink::testing {

// A stand-in for xdg-open, alone in a folder of its own: it writes down the argument it was given,
// then runs `then` (shell commands: "exit 3", "sleep 1"). Nothing on the desktop opens.
class FakeDesktopOpener {
public:
    explicit FakeDesktopOpener(std::string_view then);

    std::filesystem::path program() const { return dir_.path() / "xdg-open"; }
    // This process's PATH with the opener's folder first.
    std::string searchPathFirst() const;
    // The argument of each run so far, in order.
    std::vector<std::string> calls() const;

private:
    TempDir dir_;
};

}  // namespace gavelink::testing
