#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gavelink {

// The folders of a search path such as PATH, in order. Empty pieces are dropped: a shell would
// read them as the working folder, which is never where we look for a program.
std::vector<std::string> splitSearchPath(std::string_view text);

}  // namespace gavelink
