#pragma once

#include <cstdint>

namespace gavelink {

// Where the service listens and where the hook command posts, unless "GAVELINK_PORT" says
// otherwise. Both sides read it through this one function so that they never disagree.
inline constexpr uint16_t kDefaultServicePort = 37645;

// "GAVELINK_PORT" when it is a decimal 16-bit number (a leading "+" allowed), else the default.
uint16_t servicePortFromEnvironment();

}  // namespace gavelink
