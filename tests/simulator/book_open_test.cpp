// Opening the book: a new file is created and seeded, an existing one is
// kept, a file that is not a book is refused.
#include <sqlite3.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "book_fixture.h"

namespace verez::simtest {
namespace {

TEST(BookOpen, RefusesFilesThatAreNotBooks) {
  TempDir dir;
  const std::string text_file = dir.path() + "/notes.db";
  std::ofstream(text_file) << "these are not the pages of a book, and there are enough of them "
                              "to fill the header that SQLite reads first............";
  // What is refused is left as it was, to the byte.
  auto bytes = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string error;
  const std::string text_before = bytes(text_file);
  EXPECT_EQ(sim::Book::Open(text_file, {}, &error), nullptr);
  EXPECT_NE(error.find(text_file), std::string::npos) << error;
  EXPECT_EQ(bytes(text_file), text_before);

  const std::string other = dir.path() + "/other.db";
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const std::string other_before = bytes(other);
  error.clear();
  EXPECT_EQ(sim::Book::Open(other, {}, &error), nullptr);
  EXPECT_NE(error.find("not a verez-sim book"), std::string::npos) << error;
  EXPECT_EQ(bytes(other), other_before) << "the other program's database was changed";

  error.clear();
  EXPECT_EQ(sim::Book::Open(dir.path() + "/no/such/folder/book.db", {}, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

// A file that says it is a book of the current schema version but lacks a
// table or a column of it would be served, and then fail the requests
// that need what is missing: it is refused at the start instead, naming
// what is missing, and left as it was.
TEST(BookOpen, RefusesABookThatLacksPartOfItsSchema) {
  struct Case {
    const char *change;
    const char *missing;
  };
  const Case cases[] = {
      {"ALTER TABLE customers DROP COLUMN bank_account", "bank_account"},
      {"ALTER TABLE orders DROP COLUMN info", "info"},
      {"DROP TABLE trades", "trades"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.change);
    TempDir dir;
    const std::string path = dir.path() + "/book.db";
    std::string error;
    ASSERT_NE(sim::Book::Open(path, {}, &error), nullptr) << error;
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, c.change, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    std::ifstream in(path, std::ios::binary);
    const std::string before(std::istreambuf_iterator<char>(in), {});

    error.clear();
    EXPECT_EQ(sim::Book::Open(path, {}, &error), nullptr);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(c.missing), std::string::npos) << error;
    std::ifstream again(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), before);
  }
}

TEST(BookOpen, CreatesSeedsAndReopens) {
  TempDir dir;
  const std::string path = dir.path() + "/book.db";
  std::string error;
  {
    auto book = sim::Book::Open(path, {}, &error);
    ASSERT_NE(book, nullptr) << error;
  }
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  auto count = [&](const char *sql) {
    sqlite3_stmt *s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sql;
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
    const int n = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    return n;
  };
  EXPECT_EQ(count("SELECT count(*) FROM funds"), 20);
  EXPECT_EQ(count("PRAGMA user_version"), 1);
  // No password is stored in the clear, and no two salts are the same.
  EXPECT_EQ(count("SELECT count(*) FROM customers WHERE password_hash LIKE '%111111%'"), 0);
  EXPECT_EQ(count("SELECT count(DISTINCT salt) = count(*) FROM customers"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM customers WHERE length(password_hash) = 32"),
            count("SELECT count(*) FROM customers"));
  sqlite3_close(db);

  auto again = sim::Book::Open(path, {}, &error);
  ASSERT_NE(again, nullptr) << error;
  again.reset();

  // A book from a newer simulator is left alone.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  error.clear();
  EXPECT_EQ(sim::Book::Open(path, {}, &error), nullptr);
  EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

// Connections that open a new book at once (the store threads, a second
// simulator, `verez-sim settle`) wait for each other: one creates and
// seeds it, every other one opens the book it made.
TEST(BookOpen, ANewBookOpenedByManyAtOnceIsMadeOnce) {
  constexpr int kRounds = 20, kOpeners = 6;
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    const std::string path = dir.path() + "/book.db";
    std::vector<std::string> errors(kOpeners);
    std::vector<std::thread> openers;
    for (int i = 0; i < kOpeners; ++i)
      openers.emplace_back([&, i] {
        if (sim::Book::Open(path, {}, &errors[i]) == nullptr && errors[i].empty())
          errors[i] = "no book";
      });
    for (auto &t : openers) t.join();
    for (const std::string &e : errors) EXPECT_EQ(e, "") << "round " << round;
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM customers", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 7) << "round " << round;
    sqlite3_finalize(s);
    sqlite3_close(db);
    if (HasFailure()) break;
  }
}

// Another opener (a second simulator, `verez-sim settle`) that makes the
// book between two statements of this opening, wherever this one holds no
// transaction: the statement before which it runs is the n-th, for every n
// up to the opening's end.
namespace meanwhile {
std::string path;
sqlite3 *watched = nullptr;
int statements = 0, before = 0;
bool armed = false, ran = false;
std::string error;

// Runs before each statement of the watched connection, also those that
// a statement runs inside itself; the other opener only where no other
// statement of the connection is under way and none of its transactions
// is open, as it could only commit there.
bool Idle(sqlite3_stmt *starting) {
  if (!sqlite3_get_autocommit(watched)) return false;
  for (sqlite3_stmt *s = sqlite3_next_stmt(watched, nullptr); s != nullptr;
       s = sqlite3_next_stmt(watched, s))
    if (s != starting && sqlite3_stmt_busy(s)) return false;
  return true;
}

int Trace(unsigned, void *, void *statement, void *) {
  if (ran || !Idle(static_cast<sqlite3_stmt *>(statement)) || ++statements != before) return 0;
  ran = true;
  if (sim::Book::Open(path, {}, &error) == nullptr && error.empty()) error = "no book";
  return 0;
}

// Watches the first connection opened once armed: the opening's own.
int Watch(sqlite3 *db, const char **, const sqlite3_api_routines *) {
  if (!armed) return SQLITE_OK;
  armed = false;
  watched = db;
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, Trace, nullptr);
  return SQLITE_OK;
}
}  // namespace meanwhile

TEST(BookOpen, AnOpeningTakesTheBookThatAnotherOpenerMakesMeanwhile) {
  const auto watch = reinterpret_cast<void (*)()>(meanwhile::Watch);
  ASSERT_EQ(sqlite3_auto_extension(watch), SQLITE_OK);
  for (int before = 1; before <= 64; ++before) {
    SCOPED_TRACE("the other opener before statement " + std::to_string(before));
    TempDir dir;
    meanwhile::path = dir.path() + "/book.db";
    meanwhile::statements = 0;
    meanwhile::before = before;
    meanwhile::ran = false;
    meanwhile::error.clear();
    meanwhile::armed = true;
    std::string error;
    auto book = sim::Book::Open(meanwhile::path, {}, &error);
    meanwhile::armed = false;
    meanwhile::before = 0;  // what the book does from now on is not the opening
    const bool ran = meanwhile::ran;
    EXPECT_NE(book, nullptr) << error;
    EXPECT_EQ(meanwhile::error, "");
    book.reset();
    if (before == 1) {
      EXPECT_TRUE(ran) << "the other opener never ran";
    }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(meanwhile::path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM customers", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 7);
    sqlite3_finalize(s);
    sqlite3_close(db);
    if (!ran || HasFailure()) break;
  }
  sqlite3_cancel_auto_extension(watch);
}

TEST(BookOpen, DemoAccountsAreTheSeededCustomersWithTheirCash) {
  TempDir dir;
  std::string error;
  auto book = sim::Book::Open(dir.path() + "/book.db", {}, &error);
  ASSERT_NE(book, nullptr) << error;
  const nlohmann::json demo = nlohmann::json::parse(book->DemoAccountsJson());
  ASSERT_TRUE(demo.is_array());
  ASSERT_EQ(demo.size(), 7u);
  bool counter = false, direct = false;
  for (const auto &a : demo) {
    EXPECT_EQ(a.size(), 4u);
    for (const char *key : {"account", "password", "cash", "bank_account"})
      EXPECT_TRUE(a.contains(key) && a[key].is_string()) << key;
    counter = counter || a["account"].get<std::string>().starts_with('0');
    direct = direct || a["account"].get<std::string>().starts_with('1');
  }
  EXPECT_TRUE(counter && direct);
  EXPECT_EQ(demo[0]["account"], "000100000001");
  EXPECT_EQ(demo[0]["password"], "111111");
  EXPECT_EQ(demo[0]["cash"], "1000000.00");
  EXPECT_EQ(demo[0]["bank_account"], "6222000000000000011");

  // The cash is the book's, not the seed's.
  peer::Request r;
  r.function_number = 30000130;
  r.fields = {"110002", "100100000001", "A", "2500", "0", "", "JJSG", "", ""};
  ASSERT_EQ(book->Handle(r).outcome, "ok");
  EXPECT_EQ(nlohmann::json::parse(book->DemoAccountsJson())[3]["cash"], "997500.00");
}


// The book's file removed or replaced under a running simulator: what the
// simulator would go on writing lands in a file that is no longer the book
// (removed, it is gone once the simulator ends; its write-ahead log, left
// at the path, is then put onto whatever file comes there).  No request is
// answered as done from such a file; once the book is back at its path,
// requests are served again, and every order answered as done is in it.
TEST(BookOpen, AnswersNothingAsDoneWhileTheBookFileIsRemovedOrReplaced) {
  struct Case {
    const char *what;
    bool replaced;  // by a copy of the book; else removed
  };
  const Case cases[] = {{"removed", false}, {"replaced by a copy", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.path() + "/book.db";
    const std::string kept = dir.path() + "/kept.db";
    std::string error;
    auto book = sim::Book::Open(path, {}, &error);
    ASSERT_NE(book, nullptr) << error;
    peer::Request buy;
    buy.function_number = 30000130;
    buy.fields = {"110003", "100100000001", "A", "1.00", "0", "", "JJSG", "", ""};
    int done = 0;
    auto place = [&] {
      const sim::Answer a = book->Handle(buy);
      if (a.outcome == "ok") ++done;
      return a.outcome;
    };
    ASSERT_EQ(place(), "ok");

    ASSERT_EQ(::link(path.c_str(), kept.c_str()), 0);  // the book itself, to put back
    if (c.replaced) {
      std::filesystem::copy_file(kept, path + ".copy");
      ASSERT_EQ(std::rename((path + ".copy").c_str(), path.c_str()), 0);
    } else {
      ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    EXPECT_EQ(place().rfind("error 1099", 0), 0u) << "answered from a file that is not the book";

    ASSERT_EQ(std::rename(kept.c_str(), path.c_str()), 0);
    EXPECT_EQ(place(), "ok");
    book.reset();

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM orders WHERE account = '100100000001' "
                                     "AND fund = '110003'",
                                 -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), done);
    sqlite3_finalize(s);
    sqlite3_close(db);
  }
}

// Whatever the payload, every function number gets an answer: a text, a
// table or an error answer, never a crash or nothing.
TEST(BookOpen, EveryRequestGetsAnAnswerWhateverItsPayload) {
  TempDir dir;
  std::string error;
  auto book = sim::Book::Open(dir.path() + "/book.db", {}, &error);
  ASSERT_NE(book, nullptr) << error;
  std::vector<uint32_t> numbers = {40000001, 40000630, 40001010, 50000630, 40001020, 20101002,
                                   30000400, 30000999, 0, 0xFFFFFFFFu};
  for (uint32_t type : {110, 111, 112, 120, 130, 140, 142, 150, 160, 170, 190, 200, 210, 240,
                        250, 260, 270, 280, 290})
    numbers.push_back(30000000 + type);
  for (uint32_t code = 2900; code <= 2931; ++code) numbers.push_back(30000000 + code);
  for (uint32_t code : {3900, 3901, 3902, 3903, 4900, 4901, 4902, 4903}) numbers.push_back(30000000 + code);
  const std::string odd[] = {"", "\xb0\xa1\xff", "-1", std::string(300, '9'), "1.5e3"};
  for (uint32_t number : numbers) {
    for (std::size_t count = 0; count <= 12; ++count) {
      for (const std::string &value : odd) {
        peer::Request r;
        r.function_number = number;
        r.operation_mode = static_cast<uint8_t>(count % 3 == 2 ? 12 : 0);
        r.fields.assign(count, value);
        const sim::Answer a = book->Handle(r);
        ASSERT_FALSE(a.blocks.empty()) << number << " " << count;
        EXPECT_NE(a.blocks[0].flags & peer::kFirstBlock, 0) << number;
        EXPECT_FALSE(a.outcome.empty());
      }
    }
  }
}

}  // namespace
}  // namespace verez::simtest
