#include "integrations/agent_config_backups.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/files.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace gavelink {

namespace fs = std::filesystem;

namespace {

// Creates the folder and every missing parent as private folders; the folder itself is made
// private even when it was there before, since it is about to hold copies of secrets.
void makePrivateDirectories(const fs::path& dir) {
    std::vector<fs::path> missing;
    for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(p, ec)) || p == p.parent_path()) break;
        missing.push_back(p);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) throwErrno(errno, "create folder " + it->string());
    }
    ensureDirectory(dir, 0700);
}

// Writes a new file that must not exist yet. Returns false when the name is taken.
bool writeNewPrivateFile(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throwErrno(errno, "create " + path.string());
    }
    auto fail = [&](const std::string& what) {
        int saved = errno;
        ::close(fd);
        ::unlink(path.c_str());
        throwErrno(saved, what);
    };
    if (::fchmod(fd, 0600) != 0) fail("chmod " + path.string());
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write " + path.string());
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) fail("sync " + path.string());
    if (::close(fd) != 0) {
        int saved = errno;
        ::unlink(path.c_str());
        throwErrno(saved, "close " + path.string());
    }
    return true;
}

std::vector<std::string> listNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

AgentConfigBackups::AgentConfigBackups(std::optional<fs::path> root) : root_(root ? std::move(*root) : defaultRoot()) {}

fs::path AgentConfigBackups::defaultRoot() { return applicationSupportDirectory() / "settings-backups"; }

bool AgentConfigBackups::hasBackups() const {
    std::error_code ec;
    fs::directory_iterator agents(root_, ec);
    if (ec) return false;
    for (auto it = agents; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        const fs::path& folder = it->path();
        if (folder.filename().string().starts_with('.')) continue;
        std::error_code sec;
        if (!fs::is_directory(fs::symlink_status(folder, sec)) || sec) continue;
        std::error_code lec;
        fs::directory_iterator files(folder, lec);
        if (lec) continue;
        for (auto f = files; f != fs::directory_iterator(); f.increment(lec)) {
            if (lec) break;
            if (f->path().filename().string().starts_with('.')) continue;
            std::error_code fec;
            if (fs::is_regular_file(fs::symlink_status(f->path(), fec)) && !fec) return true;
        }
    }
    return false;
}

std::string AgentConfigBackups::timeStamp(Date now) {
    std::time_t t = static_cast<std::time_t>(std::floor(now.secondsSince1970()));
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return std::string(buf, n);
}

bool AgentConfigBackups::numericLess(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie])) ++ie;
            while (je < b.size() && isDigit(b[je])) ++je;
            std::string_view ra = a.substr(i, ie - i), rb = b.substr(j, je - j);
            while (ra.size() > 1 && ra.front() == '0') ra.remove_prefix(1);
            while (rb.size() > 1 && rb.front() == '0') rb.remove_prefix(1);
            if (ra.size() != rb.size()) return ra.size() < rb.size();
            if (ra != rb) return ra < rb;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    return a < b;  // equal under numeric order ("01" and "1"): fall back to plain order
}

fs::path AgentConfigBackups::store(const fs::path& directory, const std::string& fileName, std::string_view bytes,
                                   Date now) {
    makePrivateDirectories(directory);
    const std::string prefix = fileName + ".";
    const std::string base = prefix + timeStamp(now);

    std::vector<std::string> names;
    try {
        names = listNames(directory);
    } catch (const fs::filesystem_error& e) {
        throw std::system_error(e.code(), "list " + directory.string());
    }
    // Continue after the highest number taken in this second, not in the first gap, so that
    // the numbers keep counting in the order the copies were made.
    int64_t highest = 0;
    for (const auto& name : names) {
        if (name == base) {
            highest = std::max<int64_t>(highest, 1);
        } else if (name.starts_with(base + ".")) {
            long long number = 0;
            std::string_view rest = std::string_view(name).substr(base.size() + 1);
            // A stray huge number must not make the next one overflow.
            if (!rest.empty() && parseInt64(rest, number) && number < 1'000'000'000) highest = std::max<int64_t>(highest, number);
        }
    }
    int64_t n = highest + 1;
    fs::path candidate;
    for (;;) {
        candidate = directory / (n == 1 ? base : base + "." + std::to_string(n));
        if (writeNewPrivateFile(candidate, bytes)) break;
        ++n;
    }

    std::error_code ec;
    std::vector<std::string> kept;
    for (fs::directory_iterator it(directory, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.starts_with(prefix)) kept.push_back(std::move(name));
    }
    if (!ec && kept.size() > kKeptPerFile) {
        std::sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) { return numericLess(b, a); });
        for (size_t i = kKeptPerFile; i < kept.size(); ++i) {
            std::error_code rec;
            fs::remove(directory / kept[i], rec);
        }
    }
    return candidate;
}

}  // namespace gavelink
