/*
 * Runs the book's SQL over one SQLite connection and throws StoreError when a statement fails.
 * Db::Open sets up the connection, Db::Prepare hands out a cached Stmt already reset, and the
 * caller binds it, steps it and reads the current row. Transaction sends BEGIN and COMMIT through
 * the same cache. The connection is opened without SQLite's own mutex, so two threads must not use
 * one Db at the same time.
 */
#include "store.h"

#include <cstdlib>
#include <vector>

namespace verez::sim {
namespace {

[[noreturn]] void Fail(sqlite3 *db, const char *what) {
  throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db));
}

// dec(value, places): the SQL face of FormatDecimal, so that queries hand
// out amounts as the texts that go on the wire.
void SqlDec(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const std::string text = FormatDecimal(sqlite3_value_int64(argv[0]), sqlite3_value_int(argv[1]));
  sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// How long a store thread waits for another one's write transaction.
constexpr int kBusyTimeoutMs = 10000;

}  // namespace

Stmt &Stmt::Reset() {
  // The result is ignored because sqlite3_reset repeats the error of the last run, which Step has
  // already thrown. Bindings outlive a reset, so they are cleared separately.
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
  return *this;
}

Stmt &Stmt::Bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(s_, index, value) != SQLITE_OK) Fail(sqlite3_db_handle(s_), "bind");
  return *this;
}

// Parameters count from 1, result columns from 0. SQLite copies the bytes, so the view need not
// outlive the call.
Stmt &Stmt::Bind(int index, std::string_view text) {
  if (sqlite3_bind_text(s_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    Fail(sqlite3_db_handle(s_), "bind");
  return *this;
}

Stmt &Stmt::BindBlob(int index, std::string_view bytes) {
  if (sqlite3_bind_blob(s_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    Fail(sqlite3_db_handle(s_), "bind");
  return *this;
}

Stmt &Stmt::BindNull(int index) {
  if (sqlite3_bind_null(s_, index) != SQLITE_OK) Fail(sqlite3_db_handle(s_), "bind");
  return *this;
}

bool Stmt::Step() {
  const int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail(sqlite3_db_handle(s_), "step");
}

// The length is asked for after the value, since a conversion to text, say of an integer, can
// change it. NULL and empty text both come back as an empty string; IsNull tells them apart.
std::string Stmt::Text(int column) const {
  if (sqlite3_column_type(s_, column) == SQLITE_BLOB) {
    const void *b = sqlite3_column_blob(s_, column);
    return b == nullptr ? std::string()
                        : std::string(static_cast<const char *>(b),
                                      static_cast<std::size_t>(sqlite3_column_bytes(s_, column)));
  }
  const unsigned char *t = sqlite3_column_text(s_, column);
  if (t == nullptr) return {};
  return std::string(reinterpret_cast<const char *>(t),
                     static_cast<std::size_t>(sqlite3_column_bytes(s_, column)));
}

std::unique_ptr<Db> Db::Open(const std::string &path, std::string *error) {
  sqlite3 *db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    *error = "cannot open the book " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // A failed open usually still yields a handle, which holds the message and must be closed once
    // that is read.
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_create_function(db, "dec", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, SqlDec,
                          nullptr, nullptr);
  return std::unique_ptr<Db>(new Db(db));
}

// sqlite3_close refuses while a statement is not finalized, and the map would otherwise be
// destroyed only after this body.
Db::~Db() {
  statements_.clear();  // finalize before closing
  sqlite3_close(db_);
}

// The key is the exact SQL text, so asking for the same text again resets a statement that an
// earlier caller may still be stepping. References last as long as the Db, since the map holds
// pointers.
Stmt &Db::Prepare(std::string_view sql) {
  auto it = statements_.find(std::string(sql));
  if (it != statements_.end()) return it->second->Reset();
  sqlite3_stmt *s = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &s, nullptr) != SQLITE_OK)
    Fail(db_, "prepare");
  auto &slot = statements_[std::string(sql)];
  slot = std::make_unique<Stmt>(s);
  return *slot;
}

void Db::Exec(const char *sql) {
  char *message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw StoreError(text);
  }
}

void Db::ExecWhenFree(const char *sql) {
  constexpr int kPauseMs = 5;
  for (int waited = 0;; waited += kPauseMs) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    // Extended codes keep the primary one in the low byte: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff is 5,
    // SQLITE_BUSY. Only the pauses count as waiting, so it gives up after 2000 of them.
    if ((rc & 0xff) != SQLITE_BUSY || waited >= kBusyTimeoutMs) throw StoreError(sqlite3_errmsg(db_));
    sqlite3_sleep(kPauseMs);
  }
}

Transaction::Transaction(Db &db, bool write) : db_(db) {
  db_.Prepare(write ? "BEGIN IMMEDIATE" : "BEGIN").Run();
}

// Also runs after a COMMIT that threw, as open_ is still true then. ROLLBACK bypasses Prepare and
// Run because a throw during unwinding would end the process.
Transaction::~Transaction() {
  if (open_) {
    // A failed statement may already have ended the transaction.
    if (!sqlite3_get_autocommit(db_.raw())) sqlite3_exec(db_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Transaction::Commit() {
  // The book's file removed or replaced at its path (no file there, or
  // another one): this connection still has the old file open, so what it
  // commits would be lost with that file, and its write-ahead log, which
  // stays at the path, would be laid onto whatever file comes there.  The
  // request is refused and rolled back instead; once the book is back at
  // its path, requests commit again.
  int moved = 0;
  if (sqlite3_file_control(db_.raw(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0)
    throw StoreError("the book's file was removed from its path or replaced");
  db_.Prepare("COMMIT").Run();
  open_ = false;
}

std::optional<std::int64_t> ParseDecimal(std::string_view text, int places) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t whole = 0;
  std::size_t i = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Checked before the multiplication, so whole is at most 1000000000000009, which still fits 64
    // bits when scaled by up to 3 places.
    if (whole > 100000000000000LL) return std::nullopt;  // far beyond any amount here
    whole = whole * 10 + (text[i] - '0');
    digits = true;
  }
  std::int64_t fraction = 0;
  int taken = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      digits = true;
      if (taken < places) {
        fraction = fraction * 10 + (text[i] - '0');
        ++taken;
      } else if (text[i] != '0') {
        // Refused rather than rounded: with 2 places "1.239" fails and "1.230" gives 123.
        return std::nullopt;
      }
    }
  }
  // A lone sign or point fails here, as does "1x"; "5." and ".5" pass.
  if (!digits || i != text.size()) return std::nullopt;
  // "-0.5" with 2 places: fraction 5 becomes 50, and the sign, kept apart because whole is 0,
  // makes it -50.
  for (; taken < places; ++taken) fraction *= 10;
  std::int64_t scale = 1;
  for (int p = 0; p < places; ++p) scale *= 10;
  const std::int64_t value = whole * scale + fraction;
  return negative ? -value : value;
}

std::string FormatDecimal(__int128 value, int places) {
  if (places < 0) places = 0;
  const bool negative = value < 0;
  // Negated as unsigned because the lowest __int128 has no positive counterpart.
  unsigned __int128 magnitude = negative ? 0 - static_cast<unsigned __int128>(value)
                                         : static_cast<unsigned __int128>(value);
  // Digits from the last, at least one before the point.
  std::string digits;
  // Pads to places + 1 digits: -5 with 2 places collects 5, 0, 0.
  for (; magnitude > 0 || digits.size() <= static_cast<std::size_t>(places); magnitude /= 10)
    digits += static_cast<char>('0' + static_cast<int>(magnitude % 10));
  std::string out = negative ? "-" : "";
  for (std::size_t i = digits.size(); i-- > 0;) {
    out += digits[i];
    // Here i is the number of digits still to be written.
    if (places > 0 && i == static_cast<std::size_t>(places)) out += '.';
  }
  return out;
}

}  // namespace verez::sim
