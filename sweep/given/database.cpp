/*
 * Wraps SQLite's C API. A Database owns one connection, opened by path with symbolic links
 * refused, and hands out Statements that each own one prepared statement on it. A Statement binds
 * its parameters, then either runs once (no rows) or steps row by row, and is left reset so it can
 * be bound and used again. Every failing result code becomes a DatabaseError carrying SQLite's own
 * message, with the busy family split out as DatabaseBusy so that a caller can wait and retry.
 */
#include "given/database.h"

#include <sys/stat.h>

#include <utility>

namespace sweep {

Database::Database(const std::string &path, Access access) {
  struct stat info {};
  // lstat rather than stat, so that a link is seen as itself; the open below also passes
  // SQLITE_OPEN_NOFOLLOW.
  const bool there = lstat(path.c_str(), &info) == 0;
  if (there && S_ISLNK(info.st_mode)) {
    throw DatabaseError("a symbolic link: name the file itself");
  }
  // A write creates a missing file, but a read refuses it here with a plainer reason than the open
  // would give.
  if (access == Access::read && !there) {
    throw DatabaseError("no such file");
  }
  const int flags = access == Access::read
                        ? SQLITE_OPEN_READONLY
                        : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  const int code = sqlite3_open_v2(path.c_str(), &handle_,
                                   flags | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (code != SQLITE_OK) {
    // A failed sqlite3_open_v2 may still hand back a connection, which holds the better message
    // and must be closed; without one, only the code's generic text is left.
    const std::string why =
        handle_ != nullptr ? sqlite3_errmsg(handle_) : sqlite3_errstr(code);
    sqlite3_close(handle_);
    handle_ = nullptr;
    throw DatabaseError(why);
  }
  // A read-write open can succeed yet give a read-only connection, for example on a file without
  // write permission, so it is checked and refused for Access::write.
  if (access == Access::write && sqlite3_db_readonly(handle_, "main") == 1) {
    sqlite3_close(handle_);
    handle_ = nullptr;
    throw DatabaseError("it can only be read");
  }
  // With extended codes on, check receives codes such as the busy variants and masks them back to
  // their primary code.
  sqlite3_extended_result_codes(handle_, 1);
}

Database::~Database() { sqlite3_close(handle_); }

std::string Database::error() const { return sqlite3_errmsg(handle_); }

void Database::run(const std::string &sql) {
  if (sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    throw DatabaseError(error());
  }
}

// Autocommit is off only inside a transaction; with none open, a ROLLBACK would itself fail.
void Database::roll_back() noexcept {
  if (sqlite3_get_autocommit(handle_) == 0) {
    sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

std::int64_t Database::number(const std::string &sql) {
  Statement statement(handle_, sql);
  // A query that yields no row gives 0.
  return statement.next() ? statement.integer(0) : 0;
}

Statement Database::prepare(const std::string &sql) {
  return Statement(handle_, sql);
}

std::int64_t Database::last_row() const {
  return sqlite3_last_insert_rowid(handle_);
}

Statement::Statement(sqlite3 *database, const std::string &sql)
    : database_(database) {
  check(sqlite3_prepare_v2(database, sql.c_str(), static_cast<int>(sql.size()),
                           &statement_, nullptr));
}

Statement::Statement(Statement &&other) noexcept
    : database_(other.database_),
      statement_(std::exchange(other.statement_, nullptr)) {}

Statement::~Statement() { sqlite3_finalize(statement_); }

void Statement::check(int code) const {
  // The low byte is the primary code, so every extended busy code counts as busy.
  if ((code & 0xff) == SQLITE_BUSY) {
    throw DatabaseBusy(sqlite3_errmsg(database_));
  }
  if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE) {
    throw DatabaseError(sqlite3_errmsg(database_));
  }
}

Statement &Statement::bind(int index, std::int64_t value) {
  check(sqlite3_bind_int64(statement_, index, value));
  return *this;
}

Statement &Statement::bind(int index, const std::string &value) {
  check(sqlite3_bind_text(statement_, index, value.data(),
                          static_cast<int>(value.size()), SQLITE_TRANSIENT));
  return *this;
}

Statement &Statement::bind(int index, std::optional<double> value) {
  check(value ? sqlite3_bind_double(statement_, index, *value)
              : sqlite3_bind_null(statement_, index));
  return *this;
}

// Reset and cleared before the code is checked, so even a failed step leaves the statement ready
// to be bound again.
void Statement::run() {
  const int code = sqlite3_step(statement_);
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  check(code);
}

bool Statement::next() {
  const int code = sqlite3_step(statement_);
  check(code);
  // On SQLITE_ROW nothing is reset, so the columns stay readable until the next step; a caller
  // that stops early leaves it mid-way.
  if (code == SQLITE_DONE) {
    // Ready to be bound and run again.
    sqlite3_reset(statement_);
  }
  return code == SQLITE_ROW;
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::optional<double> Statement::real(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) {
    return std::nullopt;
  }
  return sqlite3_column_double(statement_, column);
}

std::string Statement::text(int column) const {
  // Read as a blob with its byte count so that embedded NUL bytes survive; NULL or an empty value
  // gives an empty string.
  const void *value = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return value != nullptr ? std::string(static_cast<const char *>(value),
                                        static_cast<std::size_t>(size))
                          : std::string();
}

} // namespace sweep
