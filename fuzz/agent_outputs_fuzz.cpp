// What `claude agents --json`, a login shell and agent transcripts hand us is outside our
// control: reading it must never fail hard, and whatever is read must keep its promises.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/date.h"
#include "platform/login_environment.h"
#include "platform/text.h"
#include "sessions/claude_agents_entry.h"
#include "sessions/session_title_lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto entries = gavelink::ClaudeAgentsEntry::decodeListing(text);
        for (const auto& observation : gavelink::claudeSessionObservations(entries)) {
            if (observation.sessionId.empty() || observation.projectRoot) std::abort();
        }
    } catch (const gavelink::DecodingError&) {
    }
    if (auto variables = gavelink::LoginEnvironment::parse(text)) {
        for (const auto& [name, value] : *variables) {
            if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) std::abort();
            if (value.find('\0') != std::string::npos) std::abort();
        }
    }
    for (bool cut : {false, true}) {
        for (const auto& line : gavelink::splitTailLines(gavelink::TranscriptTail{std::string(text), cut})) {
            if (line.empty() || line.find('\n') != std::string::npos || !gavelink::isValidUTF8(line)) std::abort();
        }
    }
    return 0;
}
