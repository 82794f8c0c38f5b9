#pragma once

#include <string>
#include <string_view>

namespace gavelink {

// The one path standardisation that the allow-list and the agent adapters share, so that a
// working directory and a listed folder compare equal when they name the same place by text:
// a leading "~" or "~user" is expanded to that home folder, empty and "." components go, ".." is
// resolved in absolute paths ("/.." stays "/"; relative paths keep theirs), and no trailing "/"
// remains except for the root itself. Purely textual: symbolic links are not followed.
std::string standardizedPath(std::string_view path);

// The same with an explicit home folder for "~" (tests; the function above uses the user's).
std::string standardizedPath(std::string_view path, std::string_view homeDirectory);

// The text after the last "/", trailing separators not counted; "/" for the root (however many
// separators name it), "" for "".
std::string lastPathComponent(std::string_view path);

}  // namespace gavelink
