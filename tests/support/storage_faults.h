#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "core/approvals/sqlite_db.h"

namespace gavelink::testing {

// Storage failures for tests, injected into the database itself so that no store needs a seam
// and the failure happens at the real statement (chmod does not help: the tests may run as root).

// Every INSERT, UPDATE and DELETE on `table` fails with SQLite's error "injected failure" until
// the triggers are dropped again. Works on any connection to the file (the store's own included),
// and inside a transaction the failing statement rolls back with the rest.
void injectWriteFailure(SQLiteDB& db, const std::string& table);
void clearWriteFailure(SQLiteDB& db, const std::string& table);

// A second connection that holds the file's write lock while it lives: every transaction of the
// store then fails at "BEGIN IMMEDIATE" ("database is locked") and its body never runs.
class WriteLockHolder {
public:
    explicit WriteLockHolder(const std::filesystem::path& database);
    ~WriteLockHolder();
    WriteLockHolder(const WriteLockHolder&) = delete;
    WriteLockHolder& operator=(const WriteLockHolder&) = delete;

private:
    std::unique_ptr<SQLiteDB> db_;
};

// Counts the transactions one connection commits, through its commit hook. Install it on the
// thread that uses the connection; it must outlive that use.
class CommitCounter {
public:
    void watch(SQLiteDB& db);
    int count() const { return commits_.load(); }
    void reset() { commits_ = 0; }

private:
    std::atomic<int> commits_{0};
};

}  // namespace gavelink::testing
