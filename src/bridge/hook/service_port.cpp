#include "bridge/hook/service_port.h"

#include <cstdlib>

#include "platform/text.h"

namespace gavelink {

uint16_t servicePortFromEnvironment() {
    const char* text = std::getenv("GAVELINK_PORT");
    long long value = 0;
    if (!text || text[0] == '-' || !parseInt64(text, value) || value < 0 || value > 65535) return kDefaultServicePort;
    return static_cast<uint16_t>(value);
}

}  // namespace gavelink
