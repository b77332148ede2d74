// A small layer over SQLite for the book: one connection, its prepared
// statements kept and reused, transactions, and the decimal helpers that
// the schema's integer amounts need.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace verez::sim {

// A failed SQLite call inside a request; the book rolls the request back
// and answers with a store error.
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One prepared statement, reset before every use.  Parameters are always
// bound, never spliced into the SQL text.
class Stmt {
 public:
  explicit Stmt(sqlite3_stmt *s) : s_(s) {}
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;
  ~Stmt() { sqlite3_finalize(s_); }

  Stmt &Reset();  // clears the previous run and its bindings
  Stmt &Bind(int index, std::int64_t value);
  Stmt &Bind(int index, std::string_view text);
  Stmt &Bind(int index, const char *text) { return Bind(index, std::string_view(text)); }
  Stmt &Bind(int index, int value) { return Bind(index, static_cast<std::int64_t>(value)); }
  Stmt &BindBlob(int index, std::string_view bytes);
  Stmt &BindNull(int index);

  // Steps once: true for a row, false when done.
  bool Step();
  // Runs a statement that returns no rows.
  void Run() {
    while (Step()) {
    }
  }

  int Columns() const { return sqlite3_column_count(s_); }
  const char *Name(int column) const { return sqlite3_column_name(s_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(s_, column) == SQLITE_NULL; }
  std::int64_t Int(int column) const { return sqlite3_column_int64(s_, column); }
  std::string Text(int column) const;
  sqlite3_stmt *raw() const { return s_; }

 private:
  sqlite3_stmt *s_;
};

class Db {
 public:
  // Opens (creating when missing) the database file.  Null with *error set
  // when SQLite cannot open it.
  static std::unique_ptr<Db> Open(const std::string &path, std::string *error);
  ~Db();
  Db(const Db &) = delete;
  Db &operator=(const Db &) = delete;

  // The statement for this SQL text, prepared on first use and kept.
  Stmt &Prepare(std::string_view sql);
  // Runs one or more statements without parameters.
  void Exec(const char *sql);
  // Exec for a statement that SQLite runs without its busy handler (a
  // change of the journal mode): tried again while the database is
  // locked, for as long as the busy timeout waits elsewhere.
  void ExecWhenFree(const char *sql);
  std::int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
  int Changes() const { return sqlite3_changes(db_); }
  std::string Message() const { return sqlite3_errmsg(db_); }
  sqlite3 *raw() const { return db_; }

 private:
  explicit Db(sqlite3 *db) : db_(db) {}
  sqlite3 *db_;
  std::unordered_map<std::string, std::unique_ptr<Stmt>> statements_;
};

// A transaction that rolls back unless committed.  Writing requests begin
// IMMEDIATE, so that two store threads never both hold a read snapshot and
// then wait on each other to write; the busy timeout makes the second one
// wait its turn.
class Transaction {
 public:
  Transaction(Db &db, bool write);
  ~Transaction();
  void Commit();

 private:
  Db &db_;
  bool open_ = true;
};

// Decimal text <-> scaled integer: "1500.5" with 2 places is 150050.
// Leading and trailing spaces are allowed, a sign, digits and at most
// `places` decimals (further decimals must be zeros: "1000.000000" is
// 100000).  Empty text or anything else: nullopt.
std::optional<std::int64_t> ParseDecimal(std::string_view text, int places);
// 150050 with 2 places is "1500.50"; -5 with 2 places "-0.05".
std::string FormatDecimal(__int128 value, int places);

}  // namespace verez::sim
