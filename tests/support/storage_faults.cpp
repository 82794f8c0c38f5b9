#include "support/storage_faults.h"

#include <sqlite3.h>

namespace gavelink::testing {

void injectWriteFailure(SQLiteDB& db, const std::string& table) {
    for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
        db.exec(std::string("CREATE TRIGGER IF NOT EXISTS injected_") + op + "_" + table + " BEFORE " + op + " ON " + table +
                " BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
    }
}

void clearWriteFailure(SQLiteDB& db, const std::string& table) {
    for (const char* op : {"INSERT", "UPDATE", "DELETE"})
        db.exec(std::string("DROP TRIGGER IF EXISTS injected_") + op + "_" + table);
}

WriteLockHolder::WriteLockHolder(const std::filesystem::path& database)
    : db_(std::make_unique<SQLiteDB>(database.string())) {
    db_->exec("BEGIN IMMEDIATE");
}

WriteLockHolder::~WriteLockHolder() {
    try {
        db_->exec("ROLLBACK");
    } catch (...) {
    }
}

void CommitCounter::watch(SQLiteDB& db) {
    sqlite3_commit_hook(
        db.handle(),
        [](void* counter) {
            ++*static_cast<std::atomic<int>*>(counter);
            return 0;  // go on with the commit
        },
        &commits_);
}

}  // namespace gavelink::testing
