// A thin hold on SQLite's C API: a database open for reading and writing,
// and its statements, each ended with its owner. Every failure is a
// DatabaseError with SQLite's own one-line reason.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace sweep {

struct DatabaseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Another connection holds what a statement needed, and SQLite's wait for
// it did not apply or ran out.
struct DatabaseBusy : DatabaseError {
  using DatabaseError::DatabaseError;
};

class Statement;

// Whether a database is opened to be written (and made when it is not
// there), or only read.
enum class Access { write, read };

class Database {
public:
  // Opens PATH; throws DatabaseError, also when it is to be written and
  // could be opened only for reading, or is to be read and is not there.
  explicit Database(const std::string &path, Access access = Access::write);
  Database(const Database &) = delete;
  Database &operator=(const Database &) = delete;
  ~Database();

  // Runs SQL, one or more statements with no result.
  void run(const std::string &sql);
  // Ends the transaction open, if one is, undone; never throws, so that
  // the failure that led here is the one told.
  void roll_back() noexcept;
  // The first column of SQL's first row, an integer (a pragma's value).
  std::int64_t number(const std::string &sql);
  Statement prepare(const std::string &sql);
  [[nodiscard]] std::int64_t last_row() const;
  [[nodiscard]] std::string error() const;

private:
  sqlite3 *handle_ = nullptr;
};

class Statement {
public:
  Statement(sqlite3 *database, const std::string &sql);
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  Statement(Statement &&other) noexcept;
  Statement &operator=(Statement &&) = delete;
  ~Statement();

  // Binds the Nth parameter, from 1; a missing value binds NULL.
  Statement &bind(int index, std::int64_t value);
  Statement &bind(int index, const std::string &value);
  Statement &bind(int index, std::optional<double> value);
  // Runs a statement that returns no rows, then makes it ready again.
  void run();
  // Steps to the next row: false at the end, where it is made ready to be
  // bound and run again.
  bool next();
  [[nodiscard]] std::int64_t integer(int column) const;
  [[nodiscard]] std::optional<double> real(int column) const;
  [[nodiscard]] std::string text(int column) const;

private:
  void check(int code) const;
  sqlite3 *database_;
  sqlite3_stmt *statement_ = nullptr;
};

} // namespace sweep
