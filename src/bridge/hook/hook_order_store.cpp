#include "bridge/hook/hook_order_store.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace gavelink {

std::filesystem::path HookOrderStore::filePath(const std::optional<std::filesystem::path>& folder) {
    return (folder ? *folder : applicationSupportDirectory()) / "hook-order.sqlite";
}

std::filesystem::path HookOrderStore::lockFilePath(const std::optional<std::filesystem::path>& folder) {
    return filePath(folder).string() + ".lock";
}

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS hook_order(id INTEGER PRIMARY KEY CHECK(id=1), stream TEXT NOT NULL, "
    "sequence INTEGER NOT NULL)";

void createRow(SQLiteDB& db) {
    db.exec(kCreateTable);
    db.run("INSERT OR IGNORE INTO hook_order VALUES(1,?,0)", {randomUUIDString()});
}

}  // namespace

void HookOrderStore::replaceFile(const std::optional<std::filesystem::path>& folder) {
    const std::filesystem::path file = filePath(folder);
    const std::filesystem::path temp = file.string() + "." + randomUUIDString() + ".tmp";
    int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "create " + temp.string());
    ::close(fd);
    try {
        {
            SQLiteDB db(temp.string());
            db.exec("PRAGMA synchronous = OFF");
            createRow(db);
        }
        // A journal left beside the damaged file must never be played back into the new one.
        ::unlink((file.string() + "-journal").c_str());
        if (::rename(temp.c_str(), file.c_str()) != 0)
            throw std::system_error(errno, std::generic_category(), "replace " + file.string());
    } catch (...) {
        ::unlink(temp.c_str());
        ::unlink((temp.string() + "-journal").c_str());
        throw;
    }
}

std::unique_ptr<HookOrderStore> HookOrderStore::open(const std::optional<std::filesystem::path>& folder) {
    const std::filesystem::path dir = folder ? *folder : applicationSupportDirectory();
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) ensureDirectory(dir, 0700);  // an existing folder keeps its mode
    const std::filesystem::path file = filePath(dir);
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "create " + file.string());
    }
    auto db = std::make_shared<SQLiteDB>(file.string());
    db->exec("PRAGMA busy_timeout = 200");
    // Every agent hook waits for its stamp, and four disk flushes per stamp were most of a hook's
    // time. Without them a commit still reaches the kernel before the stamp is sent, so a crash of
    // any process keeps the file whole and the stamps unique. Only a crash of the machine itself
    // may take back the latest stamps (the bridge then sees a reused order and skips that
    // clean-up) or, rarely, damage the file, after which hooks go unstamped until it is removed.
    db->exec("PRAGMA synchronous = OFF");
    return std::unique_ptr<HookOrderStore>(new HookOrderStore(std::move(db)));
}

HookOrderStore::Stamp HookOrderStore::next() {
    createRow(*db_);

    auto readRow = [&](std::string& stream, long long& sequence) {
        auto streams = db_->query("SELECT stream FROM hook_order WHERE id=1");
        if (streams.empty()) return false;
        auto canonical = canonicalUUIDText(streams.front());
        if (!canonical) return false;
        auto sequences = db_->query("SELECT sequence FROM hook_order WHERE id=1");
        if (sequences.empty() || !parseInt64(sequences.front(), sequence) || sequence < 0 ||
            sequence >= 9223372036854775807LL)
            return false;
        stream = *canonical;
        return true;
    };

    Stamp result;
    std::string stream;
    long long sequence = 0;
    if (!readRow(stream, sequence)) {
        // An unreadable row would otherwise stop ordering for good; start a new stream instead,
        // inside the caller's transaction.
        db_->run("UPDATE hook_order SET stream=?, sequence=0 WHERE id=1", {randomUUIDString()});
        if (!readRow(stream, sequence)) throw SQLiteError::exec("Invalid hook order store");
        result.repaired = true;
    }
    db_->run("UPDATE hook_order SET sequence=? WHERE id=1", {std::to_string(sequence + 1)});
    result.stamp = HookOrderStamp{1, stream, sequence + 1};
    return result;
}

}  // namespace gavelink
