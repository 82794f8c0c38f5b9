#include "integrations/agent_config_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "integrations/agent_config_backups.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system_error.h"
#include "platform/uuid.h"

namespace gavelink {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Deeper documents are refused rather than risk the stack while printing them.
constexpr int kMaxDepth = 512;

void appendIndent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

void appendScalar(std::string& out, const json& value) {
    // nlohmann leaves '/' alone and writes UTF-8 as it is, which is the form wanted here.
    out += value.dump(-1, ' ', false, json::error_handler_t::strict);
}

void appendValue(std::string& out, const json& value, int depth) {
    if (depth > kMaxDepth) throw std::runtime_error("JSON nested too deeply to write");
    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ",\n";
            first = false;
            appendIndent(out, depth + 1);
            appendScalar(out, json(it.key()));
            out += " : ";
            appendValue(out, it.value(), depth + 1);
        }
        out += "\n";
        appendIndent(out, depth);
        out += "}";
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ",\n";
            first = false;
            appendIndent(out, depth + 1);
            appendValue(out, element, depth + 1);
        }
        out += "\n";
        appendIndent(out, depth);
        out += "]";
    } else {
        appendScalar(out, value);
    }
}

// The file that a path finally names when it is a symbolic link (or a chain of them), so that
// the replacement lands on the real file and the link stays a link.
fs::path resolveLinks(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno == ENOENT) return p;
            throwErrno(errno, "stat " + p.string());
        }
        if (!S_ISLNK(st.st_mode)) return p;
        std::error_code ec;
        fs::path target = fs::read_symlink(p, ec);
        if (ec) throw std::system_error(ec, "read link " + p.string());
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    throwErrno(ELOOP, "resolve " + path.string());
}

// Removes the temporary file unless it was moved into place.
class TempFileGuard {
public:
    explicit TempFileGuard(fs::path path) : path_(std::move(path)) {}
    ~TempFileGuard() {
        if (!released_) ::unlink(path_.c_str());
    }
    void release() { released_ = true; }

private:
    fs::path path_;
    bool released_ = false;
};

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "write " + path.string());
        }
        written += static_cast<size_t>(n);
    }
}

}  // namespace

AgentConfigFile::AgentConfigFile(fs::path url, fs::path backupDirectory)
    : url_(std::move(url)), backupDirectory_(std::move(backupDirectory)), clock_(systemClock()) {}

std::optional<std::string> AgentConfigFile::readBytes() const { return readFileIfExists(url_); }

json AgentConfigFile::readObject() const {
    auto bytes = readBytes();
    if (!bytes) throwErrno(ENOENT, "open " + url_.string());
    return parseObject(*bytes);
}

json AgentConfigFile::parseObject(std::string_view bytes) const {
    if (bytes.empty()) return json::object();
    json parsed = json::parse(bytes);
    if (!parsed.is_object()) throw InstallError::unreadable(url_.filename().string() + " is not a JSON object");
    return parsed;
}

std::string AgentConfigFile::serialize(const json& object) {
    std::string out;
    appendValue(out, object, 0);
    out += "\n";
    return out;
}

fs::path AgentConfigFile::backup(std::string_view bytes) const {
    return AgentConfigBackups::store(backupDirectory_, url_.filename().string(), bytes, clock_());
}

ApplyResult AgentConfigFile::writeObject(const json& object, const std::optional<std::string>& previous) const {
    const std::string bytes = serialize(object);
    if (previous && *previous == bytes) return ApplyResult::unchanged();

    const fs::path target = resolveLinks(url_);

    // The file can hold the agent's credentials: it keeps its mode, and a new one is private.
    mode_t mode = 0600;
    if (struct stat st {}; ::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const fs::path temp = dir / (".gavelink-" + randomUUIDString() + ".tmp");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throwErrno(errno, "create " + temp.string());
    TempFileGuard guard(temp);
    try {
        if (::fchmod(fd, mode) != 0) throwErrno(errno, "chmod " + temp.string());
        writeAll(fd, bytes, temp);
        if (::fsync(fd) != 0) throwErrno(errno, "sync " + temp.string());
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) throwErrno(errno, "close " + temp.string());

    if (beforeReplace_) beforeReplace_();

    // Nothing may be lost: if someone wrote the file since it was read, this edit is void.
    if (readFileIfExists(target) != previous) {
        throw AgentConfigConflict(url_.filename().string() +
                                  " was changed by another program while Gavelink was updating it; try again");
    }
    // Backed up only now, once the write is sure to happen and `previous` is known to be what it
    // replaces: a write given up over a conflict leaves no copy of bytes it never replaced.
    std::optional<fs::path> backupPath;
    if (previous) backupPath = backup(*previous);
    if (::rename(temp.c_str(), target.c_str()) != 0) throwErrno(errno, "replace " + target.string());
    guard.release();

    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ApplyResult::written(backupPath);
}

ApplyResult AgentConfigFile::update(const Edit& edit) const {
    for (int attempt = 1;; ++attempt) {
        const std::optional<std::string> previous = readBytes();
        std::optional<json> current;
        if (previous) current = parseObject(*previous);
        std::optional<json> next = edit(current);
        if (!next) return ApplyResult::unchanged();
        try {
            return writeObject(*next, previous);
        } catch (const AgentConfigConflict&) {
            if (attempt >= kMaxAttempts) throw;
            logNotice("[Integrations] " + url_.string() + " changed during an update; redoing the edit");
        }
    }
}

}  // namespace gavelink
