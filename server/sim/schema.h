// The book's schema, its numbered migrations and the seed of a new book.
#pragma once

#include <string>
#include <vector>

#include "store.h"

namespace verez::sim {

// PRAGMA application_id of a simulator book ("VZSB"): a database file
// without it is not ours and is refused.
inline constexpr int kApplicationId = 0x565A5342;

// Brings the book to the latest schema version (PRAGMA user_version),
// running the migrations it lacks, and seeds a new one; the book is kept
// in WAL mode.  Throws StoreError; refuses, without changing it, a file
// that is another program's database or comes from a newer simulator.
void Migrate(Db &db);

// A customer of the seed whose password is published for demonstration.
struct DemoCustomer {
  const char *account;
  const char *password;
  const char *name;          // UTF-8
  const char *kind;          // what the account shows, for the README and tests
  long long cash;            // cents
  const char *bank_account;
  const char *state;         // "0" normal, "1" frozen
};
const std::vector<DemoCustomer> &DemoCustomers();

// PBKDF2-HMAC-SHA256 of the password with the customer's salt.
std::string HashPassword(const std::string &password, const std::string &salt, int iterations);
inline constexpr int kPasswordIterations = 4096;

}  // namespace verez::sim
