// Opening the book: a new file is created and seeded, an existing one is
// kept, a file that is not a book is refused.
#include <sqlite3.h>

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

}  // namespace
}  // namespace verez::simtest
