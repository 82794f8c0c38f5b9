#include "core/approvals/sqlite_db.h"

#include <sqlite3.h>

#include "platform/log.h"

namespace gavelink {

namespace {

// Finalizes on every path, so a failed statement never stays behind.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

}  // namespace

SQLiteDB::SQLiteDB(const std::string& path) {
    int rc = sqlite3_open(path.c_str(), &db_);
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SQLiteError(SQLiteError::Case::open, message);
    }
}

SQLiteDB::~SQLiteDB() { sqlite3_close(db_); }

bool SQLiteDB::inTransaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

std::string SQLiteDB::lastErrorMessage() const { return db_ ? sqlite3_errmsg(db_) : "no connection"; }

void SQLiteDB::exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw SQLiteError::exec(lastErrorMessage());
}

namespace {

void prepareAndBind(sqlite3* db, Statement& s, const std::string& sql, const std::vector<std::string>& args) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) throw SQLiteError::exec(sqlite3_errmsg(db));
    int index = 1;
    for (const auto& arg : args) {
        if (sqlite3_bind_text(s.stmt, index++, arg.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK)
            throw SQLiteError::exec(sqlite3_errmsg(db));  // read before the statement is finalized
    }
}

}  // namespace

void SQLiteDB::run(const std::string& sql, const std::vector<std::string>& args) {
    Statement s;
    prepareAndBind(db_, s, sql, args);
    if (sqlite3_step(s.stmt) != SQLITE_DONE) throw SQLiteError::exec(lastErrorMessage());
}

std::vector<std::string> SQLiteDB::query(const std::string& sql, const std::vector<std::string>& args) {
    Statement s;
    prepareAndBind(db_, s, sql, args);
    std::vector<std::string> rows;
    for (;;) {
        int rc = sqlite3_step(s.stmt);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(s.stmt, 0);
            if (!text) throw SQLiteError::exec("Unexpected NULL column");
            rows.emplace_back(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(s.stmt, 0)));
        } else if (rc == SQLITE_DONE) {
            return rows;
        } else {
            throw SQLiteError::exec(lastErrorMessage());
        }
    }
}

void SQLiteDB::rollbackQuietly() {
    if (sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
        logError("[SQLite] transaction rollback failed: " +
                 SQLiteError::describe(SQLiteError::Case::exec, lastErrorMessage()));
    }
}

}  // namespace gavelink
