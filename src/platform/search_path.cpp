#include "platform/search_path.h"

namespace gavelink {

std::vector<std::string> splitSearchPath(std::string_view text) {
    std::vector<std::string> folders;
    while (true) {
        const size_t colon = text.find(':');
        const std::string_view piece = text.substr(0, colon);
        if (!piece.empty()) folders.emplace_back(piece);
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    return folders;
}

}  // namespace gavelink
