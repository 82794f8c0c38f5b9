#include "sessions/session_title_lookup.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "platform/unicode.h"
#include "platform/utf8_repair.h"

namespace gavelink {

namespace {

bool isInside(std::string_view path, const std::string& root) {
    if (root.empty()) return false;
    const std::string prefix = root == "/" ? root : root + "/";
    return path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix;
}

ssize_t readAt(int fd, char* buffer, size_t count, off_t offset) {
    for (;;) {
        ssize_t n = ::pread(fd, buffer, count, offset);
        if (n >= 0 || errno != EINTR) return n;
    }
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::optional<std::string> titleFrom(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    std::string title = trimWhitespaceAndNewlines(value.get<std::string>());
    if (title.empty()) return std::nullopt;
    return graphemePrefix(title, kTitleMaxCharacters);
}

// Walks the tail's lines that contain `marker` and keeps the last title that `pick` finds.
template <typename Pick>
std::optional<std::string> lastTitle(const std::string& path, std::string_view marker, Pick pick) {
    auto tail = readTranscriptTail(path);
    if (!tail) return std::nullopt;
    std::optional<std::string> candidate;
    for (const auto& line : splitTailLines(*tail)) {
        if (line.find(marker) == std::string::npos) continue;
        auto object = nlohmann::json::parse(line, nullptr, false);
        if (!object.is_object()) continue;
        if (auto title = pick(object)) candidate = std::move(title);
    }
    return candidate;
}

bool memberEquals(const nlohmann::json& object, const char* key, const std::string& expected) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

}  // namespace

std::optional<TitleLookupThrottle::Entry> TitleLookupThrottle::admit(const Entry* current, Date now) const {
    if (current) {
        if (current->misses >= missLimit) return std::nullopt;
        if (now.secondsSince(current->lastAt) < interval) return std::nullopt;
    }
    return Entry{now, current ? current->misses : 0};
}

bool validatedClaudeTranscriptURL(std::string_view path, std::string_view home,
                                  const std::optional<std::string>& configDir) {
    const std::string standard = standardizedPath(path, home);
    if (standard.empty() || standard[0] != '/' || !standard.ends_with(".jsonl") ||
        standard.find("/../") != std::string::npos)
        return false;
    const std::string homeRoot = standardizedPath(std::string(home) + "/.claude", home);
    if (homeRoot[0] == '/' && isInside(standard, homeRoot)) return true;
    if (configDir && !configDir->empty() && (*configDir)[0] == '/')
        return isInside(standard, standardizedPath(*configDir, home));
    return false;
}

std::optional<TranscriptTail> readTranscriptTail(const std::string& path) {
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const off_t size = st.st_size;
    const off_t start = size >= static_cast<off_t>(kTitleTailBytes) ? size - static_cast<off_t>(kTitleTailBytes) : 0;

    TranscriptTail tail;
    if (start > 0) {
        // A cut right after a line feed leaves the first line whole.
        char before = 0;
        if (readAt(file.fd, &before, 1, start - 1) != 1) return std::nullopt;
        tail.startsMidLine = before != '\n';
    }
    tail.bytes.resize(kTitleTailBytes);
    size_t have = 0;
    while (have < kTitleTailBytes) {
        ssize_t n = readAt(file.fd, tail.bytes.data() + have, kTitleTailBytes - have, start + static_cast<off_t>(have));
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    tail.bytes.resize(have);
    if (tail.bytes.empty()) return std::nullopt;
    return tail;
}

std::vector<std::string> splitTailLines(const TranscriptTail& tail) {
    std::string_view bytes = tail.bytes;
    if (tail.startsMidLine) {
        const size_t feed = bytes.find('\n');
        bytes = feed == std::string_view::npos ? std::string_view() : bytes.substr(feed + 1);
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t feed = bytes.find('\n', start);
        if (feed == std::string_view::npos) feed = bytes.size();
        if (feed > start) lines.push_back(repairedUTF8(bytes.substr(start, feed - start)));
        start = feed + 1;
    }
    return lines;
}

std::optional<std::string> claudeSessionTitle(const std::string& transcriptPath, const std::string& sessionId,
                                              std::string_view home, const std::optional<std::string>& configDir) {
    if (sessionId.empty() || !validatedClaudeTranscriptURL(transcriptPath, home, configDir)) return std::nullopt;
    return lastTitle(standardizedPath(transcriptPath, home), "ai-title", [&](const nlohmann::json& object) -> std::optional<std::string> {
        if (!memberEquals(object, "type", "ai-title") || !memberEquals(object, "sessionId", sessionId)) return std::nullopt;
        auto title = object.find("aiTitle");
        return title == object.end() ? std::nullopt : titleFrom(*title);
    });
}

std::optional<std::string> codexThreadName(const std::string& sessionId, const std::string& indexFile) {
    if (sessionId.empty()) return std::nullopt;
    return lastTitle(indexFile, sessionId, [&](const nlohmann::json& object) -> std::optional<std::string> {
        if (!memberEquals(object, "id", sessionId)) return std::nullopt;
        auto name = object.find("thread_name");
        return name == object.end() ? std::nullopt : titleFrom(*name);
    });
}

}  // namespace gavelink
