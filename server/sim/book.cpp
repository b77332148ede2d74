// The SQLite book: opening, the request table and the answers.
#include "book.h"

#include <exception>

#include "gbk.h"
#include "schema.h"
#include "store.h"

namespace verez::sim {
namespace {

class SqliteBook final : public Book {
 public:
  SqliteBook(std::unique_ptr<Db> db, const BookOptions &options)
      : db_(std::move(db)), options_(options) {}

  Answer Handle(const peer::Request &request) override {
    (void)request;
    return Error(1001, "未知的功能号");
  }

  int Settle(std::string *error) override {
    (void)error;
    return 0;
  }

  std::string DemoAccountsJson() override { return "[]"; }

 private:
  Answer Error(int code, const std::string &utf8) {
    Answer a;
    a.blocks = peer::ErrorAnswer(std::to_string(code), gbk_.FromUtf8(utf8));
    a.outcome = "error " + std::to_string(code);
    return a;
  }

  std::unique_ptr<Db> db_;
  BookOptions options_;
  Gbk gbk_;
};

}  // namespace

std::unique_ptr<Book> Book::Open(const std::string &path, const BookOptions &options,
                                 std::string *error) {
  std::unique_ptr<Db> db = Db::Open(path, error);
  if (!db) return nullptr;
  try {
    db->Exec("PRAGMA journal_mode = WAL");
    // FULL: a commit is on disk before the answer that acknowledges it.
    db->Exec("PRAGMA synchronous = FULL");
    db->Exec("PRAGMA foreign_keys = ON");
    Migrate(*db);
  } catch (const std::exception &e) {
    *error = path + ": " + e.what();
    return nullptr;
  }
  return std::make_unique<SqliteBook>(std::move(db), options);
}

}  // namespace verez::sim
