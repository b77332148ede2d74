// Sums that would go beyond what the book's 64-bit integers count: units of
// a holding or a position, a redemption's proceeds, the orders awaiting
// their funds.  SQLite carries integer arithmetic that overflows on in
// floating point, so such a sum must be refused, or its order void, never
// stored rounded; and every other figure stays to the cent.  The books are
// edited (cash, units, net asset values far beyond the seeds) to reach the
// limits in a few requests.
#include <sqlite3.h>

#include <functional>
#include <limits>

#include "book_fixture.h"

namespace verez::simtest {
namespace {

constexpr const char *kCounter = "000100000001";  // password 111111
constexpr const char *kHolder = "000100000002";   // password 222222, holdings to redeem
constexpr const char *kDirect = "100100000001";   // password 111111
constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();

// An integer of any size in digits, as SQLite shows one.
std::string Digits(__int128 value) {
  const bool negative = value < 0;
  if (negative) value = -value;
  std::string digits;
  for (; value > 0 || digits.empty(); value /= 10) digits.insert(digits.begin(), char('0' + value % 10));
  return negative ? "-" + digits : digits;
}
// Cents as the book's answers write them: "-1500.50".
std::string Cents(__int128 value) {
  std::string digits = Digits(value < 0 ? -value : value);
  digits.insert(0, std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0'));
  digits.insert(digits.size() - 2, ".");
  return value < 0 ? "-" + digits : digits;
}

class RangeTest : public BookTest {
 protected:
  // Changes the book behind the simulator's back, as an operator would.
  void Edit(const std::string &sql) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db) << ": " << sql;
    sqlite3_close(db);
  }
  // The first value the query reads, as SQLite shows it: an integer in
  // digits, a floating-point number with its exponent.
  std::string Sql(const std::string &sql) {
    sqlite3 *db = nullptr;
    std::string out = "(none)";
    EXPECT_EQ(sqlite3_open(db_path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    if (sqlite3_step(s) == SQLITE_ROW) {
      out = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
      if (sqlite3_column_type(s, 0) == SQLITE_FLOAT) out += " (floating point)";
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
  }
  std::string CashSql(const std::string &account) {
    return "SELECT cash FROM customers WHERE account = '" + account + "'";
  }
  std::string UnitsSql(const std::string &account, const std::string &fund,
                       const char *column = "units") {
    return std::string("SELECT ") + column + " FROM holdings WHERE account = '" + account +
           "' AND fund = '" + fund + "'";
  }
  // A request straight to the book: its error code (0 for an answer) and
  // the fields of its first block.
  std::pair<std::string, std::vector<std::string>> Ask(std::uint32_t function,
                                                        std::vector<std::string> fields) {
    peer::Request r;
    r.function_number = function;
    r.fields = std::move(fields);
    std::lock_guard<std::mutex> g(mutex_);
    const sim::Answer a = book_->Handle(r);
    return {a.outcome, peer::SplitFields(a.blocks.at(0).payload)};
  }
  // A fresh book of its own, for one case of a table.
  void FreshBook(const std::string &name) {
    db_path_ = dir_.path() + "/" + name + ".db";
    OpenBook();
  }
};

// An order whose confirmation would carry a sum beyond 2^63 - 1 is void
// with the reason, and gives back what it holds: a purchase its cash, a
// redemption or conversion its frozen units; should its cash have nowhere
// to go back to, it stays open, nothing of it moved.  Another customer's
// order in the same settlement is confirmed all the same.
TEST_F(RangeTest, AnOrderBeyondTheBookIsVoidAndTheOthersSettle) {
  struct Arranged {
    std::int64_t serial = 0;
    std::vector<std::pair<std::string, std::string>> kept;  // query, value it reads afterwards
  };
  struct Case {
    const char *name;
    std::function<Arranged()> arrange;
    const char *state;   // of the order afterwards
    const char *reason;  // in its info
  };
  const std::string most = std::to_string(kMost);
  auto buy = [&](const char *fund, const char *amount) {
    Placed p = Buy(kCounter, "111111", fund, amount);
    EXPECT_GT(p.rc, 0) << ErrorText();
    return std::int64_t{p.result.serial};
  };
  const Case cases[] = {
      {"PurchaseIntoAFullHolding",
       [&] {
         // 1000.00 at 1.2345 buys 810.04 units; 500 are left to hold.
         Edit("UPDATE holdings SET units = " + std::to_string(kMost - 50000) +
              " WHERE account = '" + kCounter + "' AND fund = '110001'");
         Arranged a;
         a.kept = {{CashSql(kCounter), Sql(CashSql(kCounter))},
                   {UnitsSql(kCounter, "110001"), std::to_string(kMost - 50000)}};
         a.serial = buy("110001", "1000");
         return a;
       },
       "F", "份额超出范围"},
      {"PurchaseOfMoreUnitsThan64BitsCount",
       [&] {
         // At a net asset value of 0.0001 the cash buys 10^21 hundredths.
         Edit(std::string("UPDATE funds SET nav = 1 WHERE code = '110001';") +
              "UPDATE customers SET cash = 100000000000000000 WHERE account = '" + kCounter + "'");
         Arranged a;
         a.kept = {{CashSql(kCounter), "100000000000000000"},
                   {UnitsSql(kCounter, "110001"), "1000000"}};
         a.serial = buy("110001", "1000000000000000");
         return a;
       },
       "F", "份额超出范围"},
      {"RedemptionWhoseProceedsOutgrowTheCash",
       [&] {
         Edit("UPDATE customers SET cash = " + std::to_string(kMost - 100000) +
              " WHERE account = '" + kHolder + "'");
         Arranged a;
         a.kept = {{CashSql(kHolder), std::to_string(kMost - 100000)},
                   {UnitsSql(kHolder, "310002"), "800000"},
                   {UnitsSql(kHolder, "310002", "frozen"), "0"}};
         Placed p = Redeem(kHolder, "310002", "1000");  // 1321.00 at 1.3210
         EXPECT_GT(p.rc, 0) << ErrorText();
         a.serial = p.result.serial;
         return a;
       },
       "F", "金额超出范围"},
      {"ConversionIntoAFullHolding",
       [&] {
         Edit("UPDATE holdings SET units = " + std::to_string(kMost - 10) +
              " WHERE account = '" + kHolder + "' AND fund = '310001'");
         Arranged a;
         a.kept = {{UnitsSql(kHolder, "310002"), "800000"},
                   {UnitsSql(kHolder, "310002", "frozen"), "0"},
                   {UnitsSql(kHolder, "310001"), std::to_string(kMost - 10)}};
         const auto [outcome, fields] = Ask(30000150, {"310002", kHolder, "1000", "310001"});
         EXPECT_EQ(outcome, "ok");
         a.serial = std::stoll(fields.at(0));
         return a;
       },
       "F", "份额超出范围"},
      {"PurchaseWhoseCashCannotComeBack",
       [&] {
         Edit("UPDATE holdings SET units = " + std::to_string(kMost - 50000) +
              " WHERE account = '" + kCounter + "' AND fund = '110001'");
         Arranged a;
         a.serial = buy("110001", "1000");
         // Its cash went up to the limit meanwhile: the refund has no room.
         Edit("UPDATE customers SET cash = " + std::to_string(kMost - 10) + " WHERE account = '" +
              kCounter + "'");
         a.kept = {{CashSql(kCounter), std::to_string(kMost - 10)},
                   {UnitsSql(kCounter, "110001"), std::to_string(kMost - 50000)}};
         return a;
       },
       "O", "份额超出范围"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FreshBook(c.name);
    const Arranged a = c.arrange();
    ASSERT_GT(a.serial, 0);
    // The other customer: 1500.50 at 1.0520 buys 1426.33 units.
    ASSERT_GT(Buy(kDirect, "", "110002", "1500.50").rc, 0) << ErrorText();
    EXPECT_EQ(Settle(), 1);
    EXPECT_EQ(Sql(UnitsSql(kDirect, "110002")), std::to_string(300000 + 150050 * 10000 / 10520));
    const std::string order = " FROM orders WHERE serial = " + std::to_string(a.serial);
    EXPECT_EQ(Sql("SELECT state" + order), c.state);
    EXPECT_NE(Sql("SELECT info" + order).find(c.reason), std::string::npos)
        << Sql("SELECT info" + order);
    EXPECT_EQ(Sql("SELECT count(*) FROM trades WHERE serial = " + std::to_string(a.serial)), "0");
    for (const auto &[query, value] : a.kept) EXPECT_EQ(Sql(query), value) << query;
  }
}

// A redemption pays units times net asset value to the cent when that
// product is beyond 64 bits and the payout is not: 8000.00 units at
// 10,000,000,000.0000 pay 80,000,000,000,000.00.
TEST_F(RangeTest, ARedemptionPaysToTheCentWhereUnitsTimesNavOutgrow64Bits) {
  const std::int64_t nav = 100000000000000, units = 800000;
  Edit("UPDATE funds SET nav = " + std::to_string(nav) + " WHERE code = '310002'");
  const __int128 cash = std::stoll(Sql(CashSql(kHolder)));
  Placed p = Redeem(kHolder, "310002", "8000");
  ASSERT_GT(p.rc, 0) << ErrorText();
  EXPECT_EQ(Settle(), 1);
  const __int128 payout = __int128{units} * nav / 10000;
  EXPECT_EQ(Sql(CashSql(kHolder)), Digits(cash + payout));
  EXPECT_EQ(Sql("SELECT amount FROM trades WHERE serial = " + std::to_string(p.result.serial)),
            Digits(payout));
  EXPECT_EQ(Sql(UnitsSql(kHolder, "310002")), "0");
}

// A securities buy that would carry the position beyond 2^63 - 1 shares is
// refused as an amount out of range (1032) and moves nothing; a buy of
// exactly the room left goes.
TEST_F(RangeTest, ABuyBeyondThePositionTheBookCountsIsRefused) {
  Edit("UPDATE positions SET quantity = " + std::to_string(kMost - 100) +
       ", available = " + std::to_string(kMost - 100) + " WHERE holder = 'A100000001' AND security = '600101'");
  const std::string position =
      " FROM positions WHERE holder = 'A100000001' AND security = '600101'";
  const std::string cash = Sql(CashSql(kCounter));
  auto buy = [&](const char *quantity) {
    return Ask(30003900, {"1", "A100000001", "B", "600101", "0.001", quantity, "x"}).first;
  };
  EXPECT_EQ(buy("200"), "error 1032");
  EXPECT_EQ(Sql("SELECT quantity" + position), std::to_string(kMost - 100));
  EXPECT_EQ(Sql("SELECT available" + position), std::to_string(kMost - 100));
  EXPECT_EQ(Sql(CashSql(kCounter)), cash);
  EXPECT_EQ(buy("100"), "ok");  // 0.10 and the smallest fee of 5.00
  EXPECT_EQ(Sql("SELECT quantity" + position), std::to_string(kMost));
  EXPECT_EQ(Sql(CashSql(kCounter)), std::to_string(std::stoll(cash) - 510));
}

// The position in one security (25) states its market value to the cent
// where quantity times price is beyond 64 bits and the value is not:
// 999,999,999,999,999 shares at 12.560.
TEST_F(RangeTest, APositionsMarketValueIsToTheCentWhereQuantityTimesPriceOutgrows64Bits) {
  const std::int64_t quantity = 999999999999999;
  Edit("UPDATE positions SET quantity = " + std::to_string(quantity) + ", available = " +
       std::to_string(quantity) + " WHERE holder = 'A100000001' AND security = '600101'");
  const __int128 price = std::stoll(Sql("SELECT price FROM securities WHERE code = '600101'"));
  const auto [outcome, fields] = Ask(30002911, {"1", "A100000001", "600101"});
  ASSERT_EQ(outcome, "ok");
  EXPECT_EQ(fields.at(1), Cents(quantity * price / 10));
  EXPECT_EQ(fields.at(2), std::to_string(quantity));
}

// The funds query answers the cash less every order awaiting its funds,
// to the cent, when those orders together are beyond 64 bits; and so does
// the funds request that takes one of them.
TEST_F(RangeTest, TheFundsAnswerCountsOrdersAwaitingFundsBeyond64Bits) {
  const __int128 cash = 100000000000000000;  // cents, the largest amount of an order
  Edit("UPDATE customers SET cash = 100000000000000000 WHERE account = '" + std::string(kCounter) + "'");
  std::vector<std::string> tickets;
  for (int i = 0; i < 93; ++i) {
    const auto [outcome, fields] =
        Ask(30000130, {"110001", kCounter, "A", "1000000000000000", "", "", "JJSG", "", ""});
    ASSERT_EQ(outcome, "ok") << i;
    tickets.push_back(fields.at(6));
  }
  const auto [outcome, fields] = Ask(40000001, {"T01", "TELLER-TWO", "0", "", kCounter, "111111"});
  ASSERT_EQ(outcome, "ok");
  EXPECT_EQ(fields.at(0), Cents(cash));
  EXPECT_EQ(fields.at(1), Cents(cash - 93 * cash));
  const auto [debited, after] = Ask(40001010, {"T01", "TELLER-TWO", "0", "", kCounter, "111111",
                                               "1000000000000000", tickets[0], "JJSG"});
  ASSERT_EQ(debited, "ok");
  EXPECT_EQ(after.at(0), "0.00");
  EXPECT_EQ(after.at(1), Cents(-92 * cash));
}

}  // namespace
}  // namespace verez::simtest
