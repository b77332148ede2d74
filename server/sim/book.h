// The simulator's book: the SQLite store behind every answer.
//
// The network side (sim/main.cpp and its connection loop) decodes request
// blocks with the server codec and hands each request, after the key
// exchange, to a Book on a store thread; the Book answers it from the
// database in one transaction and returns the answer blocks to send.
//
// One Book is one SQLite connection and is used by one thread at a time;
// each store thread opens its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace verez::sim {

struct BookOptions {
  // Polls of a multi-step bank transfer answered "pending" before its
  // outcome is given.
  int pending_polls = 2;
};

// What the book made of one request: the blocks to send (already split into
// runs and blocks, first-block flag set) and a short outcome for the
// request log ("ok", "rows 12", "error 1002", ...).
struct Answer {
  std::vector<peer::AnswerBlock> blocks;
  std::string outcome;
};

class Book {
 public:
  // Opens the database at path, creating and seeding it when the file is
  // new.  Null, with *error set to one line for the user, when it cannot
  // be opened or is not a simulator book.
  static std::unique_ptr<Book> Open(const std::string &path, const BookOptions &options,
                                    std::string *error);
  virtual ~Book() = default;

  // Answers one request (never the key exchange).  Never throws; a request
  // it cannot understand gets an error answer.
  virtual Answer Handle(const peer::Request &request) = 0;

  // Confirms every open order at the day's net asset value into trades and
  // holdings; the number of orders settled, or -1 with *error set.
  virtual int Settle(std::string *error) = 0;

  // The seeded demo customers as a JSON array of objects with the keys
  // account, password, cash, bank_account.
  virtual std::string DemoAccountsJson() = 0;
};

}  // namespace verez::sim
