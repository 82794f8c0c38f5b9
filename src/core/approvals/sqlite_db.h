#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

struct sqlite3;

namespace gavelink {

// The one error type of our SQLite use. `open`: the connection could not be opened; `exec`:
// anything after that (prepare, bind, step, a statement, or a fixed condition a caller found).
class SQLiteError : public std::runtime_error {
public:
    enum class Case { open, exec };

    SQLiteError(Case kind, std::string message)
        : std::runtime_error(describe(kind, message)), case_(kind), message_(std::move(message)) {}

    static SQLiteError exec(std::string message) { return SQLiteError(Case::exec, std::move(message)); }

    Case kind() const { return case_; }
    const std::string& message() const { return message_; }
    // How it is shown in logs: open("...") or exec("...").
    static std::string describe(Case kind, const std::string& message) {
        return std::string(kind == Case::open ? "open" : "exec") + "(\"" + message + "\")";
    }

private:
    Case case_;
    std::string message_;
};

// A thin wrapper around one SQLite connection: text-only binding, first-column text results,
// and immediate transactions. Used from one thread at a time; owners share it by shared_ptr.
class SQLiteDB {
public:
    // Opens (creating when missing) the database file. Throws SQLiteError(open).
    explicit SQLiteDB(const std::string& path);
    ~SQLiteDB();
    SQLiteDB(const SQLiteDB&) = delete;
    SQLiteDB& operator=(const SQLiteDB&) = delete;

    // The raw handle, for parameterless statements (pragmas, schema, explicit BEGIN/COMMIT).
    sqlite3* handle() const { return db_; }

    // One statement, stepped exactly once; it must not yield a row.
    void run(const std::string& sql, const std::vector<std::string>& args = {});
    // Column 0 of every row as text. SQL NULL fails with "Unexpected NULL column".
    std::vector<std::string> query(const std::string& sql, const std::vector<std::string>& args = {});
    // sqlite3_exec of a parameterless statement; failure is SQLiteError(exec).
    void exec(const std::string& sql);

    // BEGIN IMMEDIATE, the body, COMMIT; ROLLBACK on any failure (the body's or the commit's
    // error is the one raised, never the rollback's). Transactions do not nest.
    template <typename Body>
    auto transaction(Body&& body) -> std::invoke_result_t<Body> {
        using R = std::invoke_result_t<Body>;
        exec("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<R>) {
                body();
                exec("COMMIT");
                return;
            } else {
                R value = body();
                exec("COMMIT");
                return value;
            }
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }

    // Inside a transaction: runs the body so that its failure undoes its own statements only,
    // and passes the error on. After some faults of the file (full, I/O) SQLite has already
    // rolled back the whole transaction; `inTransaction` is then false and the caller must fail
    // the transaction too, since later statements would no longer be part of it.
    template <typename Body>
    void savepoint(Body&& body) {
        exec("SAVEPOINT entry");
        try {
            body();
            exec("RELEASE entry");
        } catch (...) {
            if (inTransaction()) {
                exec("ROLLBACK TO entry");
                exec("RELEASE entry");
            }
            throw;
        }
    }

    bool inTransaction() const;

    std::string lastErrorMessage() const;

private:
    void rollbackQuietly();

    sqlite3* db_ = nullptr;
};

}  // namespace gavelink
