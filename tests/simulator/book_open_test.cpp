// Opening the book: a new file is created and seeded, an existing one is
// kept, a file that is not a book is refused.
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "book_fixture.h"

namespace verez::simtest {
namespace {

TEST(BookOpen, RefusesFilesThatAreNotBooks) {
  TempDir dir;
  const std::string text_file = dir.path() + "/notes.db";
  std::ofstream(text_file) << "these are not the pages of a book, and there are enough of them "
                              "to fill the header that SQLite reads first............";
  std::string error;
  EXPECT_EQ(sim::Book::Open(text_file, {}, &error), nullptr);
  EXPECT_NE(error.find(text_file), std::string::npos) << error;

  const std::string other = dir.path() + "/other.db";
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  error.clear();
  EXPECT_EQ(sim::Book::Open(other, {}, &error), nullptr);
  EXPECT_NE(error.find("not a verez-sim book"), std::string::npos) << error;

  error.clear();
  EXPECT_EQ(sim::Book::Open(dir.path() + "/no/such/folder/book.db", {}, &error), nullptr);
  EXPECT_FALSE(error.empty());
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

}  // namespace
}  // namespace verez::simtest
