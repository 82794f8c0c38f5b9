#include "bridge/hook/hook_order_store.h"

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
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
    sqlite3_busy_timeout(db->handle(), 200);
    // Every agent hook waits for its stamp, and four disk flushes per stamp were most of a hook's
    // time. Without them a commit still reaches the kernel before the stamp is sent, so a crash of
    // any process keeps the file whole and the stamps unique. Only a crash of the machine itself
    // may take back the latest stamps (the bridge then sees a reused order and skips that
    // clean-up) or, rarely, damage the file, which the hook command then replaces (a new stream).
    db->exec("PRAGMA synchronous = OFF");
    // Creating and deleting a journal around every stamp cost more than the stamp itself: the
    // journal stays, and a commit clears its header, which is just as safe.
    db->exec("PRAGMA journal_mode = PERSIST");
    return std::unique_ptr<HookOrderStore>(new HookOrderStore(std::move(db)));
}

namespace {

struct Row {
    std::string stream;  // canonical
    long long sequence = 0;
};

// The stored row when it is usable; nothing when it is missing or holds something else.
// Throws SQLiteError when the table cannot be read (a missing table included).
std::optional<Row> readRow(SQLiteDB& db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db.handle(), "SELECT stream, sequence FROM hook_order WHERE id=1", -1, &statement, nullptr) !=
        SQLITE_OK)
        throw SQLiteError::exec(db.lastErrorMessage());
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(statement, sqlite3_finalize);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) throw SQLiteError::exec(db.lastErrorMessage());
    auto text = [&](int column) -> std::optional<std::string_view> {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        if (!bytes) return std::nullopt;
        return std::string_view(bytes, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
    };
    Row row;
    auto stream = text(0);
    auto canonical = stream ? canonicalUUIDText(*stream) : std::nullopt;
    auto sequence = text(1);
    if (!canonical || !sequence || !parseInt64(*sequence, row.sequence) || row.sequence < 0 ||
        row.sequence >= 9223372036854775807LL)
        return std::nullopt;
    row.stream = std::move(*canonical);
    return row;
}

}  // namespace

HookOrderStore::Stamp HookOrderStore::next() {
    // The table and its row exist except in a new file: only then is the schema written.
    std::optional<Row> row;
    bool present = false;
    try {
        row = readRow(*db_);
        present = row.has_value();
    } catch (const SQLiteError&) {
        // No table yet; a file that is no database fails again just below, with its own words.
    }
    if (!present) {
        createRow(*db_);
        row = readRow(*db_);
    }

    Stamp result;
    if (!row) {
        // An unreadable row would otherwise stop ordering for good; start a new stream instead,
        // inside the caller's transaction.
        db_->run("UPDATE hook_order SET stream=?, sequence=0 WHERE id=1", {randomUUIDString()});
        row = readRow(*db_);
        if (!row) throw SQLiteError::exec("Invalid hook order store");
        result.repaired = true;
    }
    db_->run("UPDATE hook_order SET sequence=? WHERE id=1", {std::to_string(row->sequence + 1)});
    result.stamp = HookOrderStamp{1, row->stream, row->sequence + 1};
    return result;
}

}  // namespace gavelink
