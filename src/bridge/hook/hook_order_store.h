#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/approvals/hook_order_stamp.h"
#include "core/approvals/sqlite_db.h"

namespace gavelink {

// The one-row table in "hook-order.sqlite" from which every hook process takes its order
// stamp: one stream shared by all hook processes of the user, one sequence that grows by one
// per stamp. Only hook processes open it.
class HookOrderStore {
public:
    // Opens (creating folder 0700 and file 0600 when missing) the store in `folder`, or in the
    // Application Support folder when none is given. Throws std::system_error or SQLiteError.
    static std::unique_ptr<HookOrderStore> open(const std::optional<std::filesystem::path>& folder = std::nullopt);

    // Where the store keeps its file: `folder`, or the Application Support folder.
    static std::filesystem::path filePath(const std::optional<std::filesystem::path>& folder = std::nullopt);

    // Puts a new store, with a new stream, in place of the file in one rename, so that a hook
    // opening the file at any moment finds either the old file or the whole new one. Callers
    // serialise replacements themselves (see `lockFilePath`). Throws std::system_error or
    // SQLiteError, leaving the old file where it was.
    static void replaceFile(const std::optional<std::filesystem::path>& folder = std::nullopt);
    // The sibling file on which hooks take an exclusive lock while they check and replace a
    // damaged store.
    static std::filesystem::path lockFilePath(const std::optional<std::filesystem::path>& folder = std::nullopt);

    SQLiteDB& db() { return *db_; }

    struct Stamp {
        HookOrderStamp stamp;
        // True when the stored row was unreadable and was replaced by a new stream.
        bool repaired = false;
    };
    // The next stamp. The caller runs it inside BEGIN IMMEDIATE ... COMMIT on `db()`, so the
    // read, the increment and the write happen under the file's write lock. Throws SQLiteError.
    Stamp next();

private:
    explicit HookOrderStore(std::shared_ptr<SQLiteDB> db) : db_(std::move(db)) {}
    std::shared_ptr<SQLiteDB> db_;
};

}  // namespace gavelink
