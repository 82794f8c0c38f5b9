#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/system_error.h"
#include "platform/uuid.h"

namespace gavelink {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> envPath(const char* name) {
    const char* v = std::getenv(name);
    if (v && *v == '/') return std::string(v);
    return std::nullopt;
}

}  // namespace

fs::path homeDirectory() {
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
    return fs::path("/");
}

fs::path applicationSupportDirectory() {
    if (auto v = envPath("XDG_DATA_HOME")) return fs::path(*v) / "Gavelink";
    return homeDirectory() / ".local" / "share" / "Gavelink";
}

fs::path configDirectory() {
    if (auto v = envPath("XDG_CONFIG_HOME")) return fs::path(*v) / "Gavelink";
    return homeDirectory() / ".config" / "Gavelink";
}

void ensureDirectory(const fs::path& dir, mode_t mode) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw std::system_error(ec, "create folder " + dir.string());
    if (::chmod(dir.c_str(), mode) != 0) throwErrno(errno, "chmod " + dir.string());
}

std::optional<std::string> readFileIfExists(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throwErrno(errno, "open " + path.string());
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            errno = saved;
            throwErrno(errno, "read " + path.string());
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

void writeFileAtomically(const fs::path& path, std::string_view bytes, mode_t mode) {
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    fs::path temp = dir / ("." + path.filename().string() + "." + randomUUIDString() + ".tmp");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) throwErrno(errno, "create " + temp.string());
    auto fail = [&](const std::string& what) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        throwErrno(saved, what);
    };
    // The umask may have narrowed the mode; secrets must never be wider than asked either.
    if (::fchmod(fd, mode) != 0) fail("chmod " + temp.string());
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write " + temp.string());
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) fail("sync " + temp.string());
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        throwErrno(saved, "close " + temp.string());
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        throwErrno(saved, "rename " + temp.string());
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace gavelink
