// The host's request types 0 to 30 against the book, sent with
// VQAPI_Request and read with VQAPI_Answer in the layouts of their types;
// and the error answers of requests the book cannot take.
#include <chrono>
#include <limits>

#include "book_fixture.h"

namespace verez::simtest {
namespace {

// One answer record, read by offset.
struct Rec {
  AnswerRecord a;
  const uint8_t *At(int offset) const { return reinterpret_cast<const uint8_t *>(&a) + offset; }
  std::string T(int offset, std::size_t width) const {
    return Text(reinterpret_cast<const char *>(At(offset)), width);
  }
  char C(int offset) const { return static_cast<char>(*At(offset)); }
  uint16_t U16(int offset) const {
    uint16_t v;
    std::memcpy(&v, At(offset), 2);
    return v;
  }
  int32_t I(int offset) const { return I32(At(offset)); }
  bool IsMoney(int offset, const char *text) const {
    Money m;
    VQAPI_StrToMoney(text, &m);
    return std::memcmp(At(offset), &m, sizeof m) == 0;
  }
  bool IsSmallMoney(int offset, const char *text) const {
    SmallMoney m;
    VQAPI_StrToSmallMoney(text, &m);
    return std::memcmp(At(offset), &m, sizeof m) == 0;
  }
};

constexpr const char *kCounter = "000100000001";
constexpr const char *kHolderSh = "A100000001";

class HostTest : public BookTest {
 protected:
  // Sends the record and reads every answer record; rc is the request's.
  std::vector<Rec> Ask(const Record &record, int32_t *rc = nullptr) {
    const int32_t n = VQAPI_Request(&record.r, handle_);
    if (rc != nullptr) *rc = n;
    std::vector<Rec> out;
    for (;;) {
      Rec rec;
      std::memset(&rec.a, 0, sizeof rec.a);
      const int32_t len = VQAPI_Answer(&rec.a, handle_);
      if (len <= 0) break;
      out.push_back(rec);
    }
    return out;
  }
  // Rows of a request that must succeed.
  std::vector<Rec> Rows(const Record &record) {
    int32_t rc = 0;
    auto rows = Ask(record, &rc);
    EXPECT_GT(rc, 0) << ErrorText();
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(rc > 0 ? rc : 0));
    return rows;
  }
  // The counter customer's cash in cents as the book states it (type 24),
  // wider than a Money record can hold.
  __int128 StatedCash() {
    peer::Request r;
    r.function_number = 30003903;
    r.fields = {"0", kCounter, "111111"};
    std::lock_guard<std::mutex> g(mutex_);
    const sim::Answer a = book_->Handle(r);
    const auto fields = peer::SplitFields(a.blocks.at(0).payload);
    __int128 cents = 0;
    for (char c : fields.at(1))
      if (c != '.') cents = cents * 10 + (c - '0');
    return cents;
  }
  // The error code of a request that must fail.
  int32_t Refused(const Record &record) {
    int32_t rc = 0;
    auto rows = Ask(record, &rc);
    EXPECT_EQ(rc, -4);
    return rows.size() == 1 ? rows[0].a.result_code : 0;
  }
};

TEST_F(HostTest, CataloguesOfExchangesCurrenciesBanksSecuritiesAndBranches) {
  auto exchanges = Rows(Record(0));
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(uint16_t{exchanges[0].a.length}, VQ_ANSWER_LEN_0);
  EXPECT_EQ(exchanges[0].C(15), '1');
  EXPECT_EQ(exchanges[0].T(16, 7), Gbk("上海"));
  EXPECT_EQ(exchanges[0].T(23, 5), "SH");
  EXPECT_EQ(exchanges[0].U16(29), 10);
  EXPECT_EQ(exchanges[1].U16(33), 6);

  auto currencies = Rows(Record(1));
  ASSERT_EQ(currencies.size(), 3u);
  EXPECT_EQ(currencies[0].T(21, 9), Gbk("人民币"));

  // Type 2 derives its password rules from the bank's columns.
  auto banks = Rows(Record(2));
  ASSERT_EQ(banks.size(), 3u);
  EXPECT_EQ(banks[0].T(16, 3), "01");
  EXPECT_EQ(banks[0].T(19, 9), Gbk("工商银行"));
  EXPECT_EQ(banks[0].U16(29), 6);
  EXPECT_EQ(banks[0].U16(31), 2);      // in: bank password only
  EXPECT_EQ(banks[1].U16(35), 3);      // password change: both passwords
  EXPECT_EQ(banks[2].U16(35), 65535);  // no password change at this bank
  EXPECT_EQ(banks[0].U16(39), 2);      // JW 5
  EXPECT_EQ(banks[1].U16(39), 1);      // JW 12
  EXPECT_EQ(banks[2].U16(39), 0);      // JW 100
  EXPECT_EQ(banks[0].U16(41), 60);

  auto securities = Rows(Record(3));
  ASSERT_EQ(securities.size(), 5u);
  EXPECT_EQ(securities[0].T(23, 8), "510101");
  EXPECT_EQ(securities[1].T(31, 9), Gbk("东方机械"));
  EXPECT_EQ(securities[1].T(48, 5), "DFJX");

  auto branches = Rows(Record(30));
  ASSERT_EQ(branches.size(), 2u);
  EXPECT_EQ(branches[0].T(15, 5), "0001");
  EXPECT_EQ(branches[0].T(20, 11), Gbk("华信营业部"));
}

TEST_F(HostTest, ShareholdersPositionsAndQuotes) {
  auto holders = Rows(Record(5).C(15, ' ').C(16, 'Z').T(17, kCounter).T(48, "111111"));
  ASSERT_EQ(holders.size(), 2u);
  EXPECT_EQ(holders[0].T(15, 13), kCounter);
  EXPECT_EQ(holders[0].T(36, 11), kHolderSh);
  EXPECT_EQ(holders[1].T(36, 11), "0100000001");
  EXPECT_EQ(holders[0].T(47, 13), Gbk("王小明"));
  EXPECT_EQ(Refused(Record(5).C(15, ' ').C(16, 'Z').T(17, kCounter).T(48, "1")), 1011);

  auto one = Rows(Record(6).C(15, '1').C(16, '1').T(17, kHolderSh).C(30, '0'));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].T(23, 11), kHolderSh);
  EXPECT_EQ(one[0].T(47, 13), kCounter);

  auto cash = Rows(Record(12).C(15, '0').T(16, kCounter));
  ASSERT_EQ(cash.size(), 1u);
  EXPECT_TRUE(cash[0].IsMoney(29, "1000000.00"));

  auto positions = Rows(Record(13).C(17, '1').T(18, kCounter));
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_EQ(positions[0].T(47, 8), "510101");
  EXPECT_TRUE(positions[0].IsMoney(64, "5000"));
  EXPECT_TRUE(positions[1].IsMoney(104, "12500.00"));  // cost
  EXPECT_TRUE(positions[1].IsMoney(128, "12.56"));     // price
  EXPECT_TRUE(positions[1].IsMoney(120, "12560.00"));  // market value
  EXPECT_TRUE(positions[1].IsMoney(136, "60.00"));     // profit

  auto position = Rows(Record(25).C(15, '1').T(16, kHolderSh).T(27, "600101"));
  ASSERT_EQ(position.size(), 1u);
  EXPECT_EQ(position[0].I(15), 1000);
  EXPECT_EQ(position[0].I(19), 1000);
  EXPECT_TRUE(position[0].IsMoney(23, "12560.00"));

  Rows(Record(27).C(15, '1').T(16, kHolderSh).T(27, "600101").T(35, "500"));
  EXPECT_EQ(Refused(Record(27).C(15, '1').T(16, kHolderSh).T(27, "600101").T(35, "5000")), 1031);

  auto quote = Rows(Record(7).C(15, '1').T(16, "600101").T(27, "600101"));
  ASSERT_EQ(quote.size(), 1u);
  EXPECT_EQ(quote[0].C(15), '1');
  EXPECT_EQ(quote[0].T(25, 8), "600101");
  EXPECT_EQ(quote[0].T(33, 9), Gbk("东方机械"));
  EXPECT_TRUE(quote[0].IsSmallMoney(60, "12.340"));  // last close
  EXPECT_TRUE(quote[0].IsSmallMoney(76, "12.560"));  // price
  EXPECT_TRUE(quote[0].IsSmallMoney(144, "13.574"));  // upper limit (field 35)
  EXPECT_TRUE(quote[0].IsSmallMoney(148, "11.106"));  // lower limit (field 34)
  EXPECT_EQ(Refused(Record(7).C(15, '1').T(27, "699999")), 1061);

  auto most = Rows(Record(8).C(15, '1').T(16, kHolderSh).T(27, "600101"));
  ASSERT_EQ(most.size(), 1u);
  EXPECT_EQ(most[0].I(15), 79300);  // whole lots that 1,000,000.00 pays at 12.56 with the fee

  auto cost = Rows(Record(26).C(15, '1').T(16, kHolderSh).T(27, "600101").T(35, "10")
                       .T(44, "100"));
  ASSERT_EQ(cost.size(), 1u);
  EXPECT_TRUE(cost[0].IsSmallMoney(15, "10.000"));
  EXPECT_TRUE(cost[0].IsMoney(19, "1005.00"));  // with the smallest fee of 5.00
}

TEST_F(HostTest, SecuritiesOrdersFillAndShowInOrdersTradesAndSettlement) {
  auto placed = Rows(Record(9).C(15, '1').T(16, kHolderSh).C(27, 'B').T(28, "600101")
                         .T(36, "200").T(45, "12.5").T(54, "x"));
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].T(15, 7), "100005");
  EXPECT_TRUE(placed[0].IsMoney(22, "2500.00"));
  EXPECT_EQ(placed[0].I(30), 200);

  auto by_account = Rows(Record(4).C(15, '2').T(16, kCounter).C(29, 'S').T(30, "000101")
                             .T(38, "5.71").T(47, "100"));
  ASSERT_EQ(by_account.size(), 1u);
  EXPECT_EQ(by_account[0].T(16, 11), "0100000001");
  EXPECT_EQ(by_account[0].T(27, 7), "100006");
  EXPECT_EQ(Refused(Record(4).C(15, '2').T(16, kCounter).C(29, 'S').T(30, "000101")
                        .T(38, "5.71").T(47, "1000")),
            1031);  // 400 shares left

  // A buy the cash does not cover is refused as a whole: the position it
  // had already added to is as before.
  EXPECT_EQ(Refused(Record(9).C(15, '1').T(16, kHolderSh).C(27, 'B').T(28, "600101")
                        .T(36, "100000").T(45, "12.5").T(54, "x")),
            1030);
  EXPECT_EQ(Rows(Record(25).C(15, '1').T(16, kHolderSh).T(27, "600101"))[0].I(15), 1200);

  // 1,000,000.00 less 2,500.00 and a fee of 7.50, plus 571.00 less 5.00
  // and 0.57 of stamp tax.
  auto cash = Rows(Record(12).C(15, '0').T(16, kCounter));
  EXPECT_TRUE(cash[0].IsMoney(29, "998057.93"));

  auto orders = Rows(Record(14).C(17, '1').T(18, kCounter));
  ASSERT_EQ(orders.size(), 4u);
  EXPECT_EQ(orders[3].T(24, 7), "100005");
  EXPECT_EQ(orders[3].C(80), 'B');
  EXPECT_EQ(orders[3].T(81, 9), Gbk("买入"));
  EXPECT_TRUE(orders[3].IsSmallMoney(100, "12.500"));
  EXPECT_EQ(orders[3].I(112), 200);

  // The open order of the seed can be cancelled once.
  Rows(Record(10).C(15, '1').C(16, '0').T(17, kHolderSh).T(28, "100004").T(35, "x"));
  EXPECT_EQ(Refused(Record(10).C(15, '1').C(16, '0').T(17, kHolderSh).T(28, "100004").T(35, "x")),
            1041);
  auto history = Rows(Record(15).C(15, '1').C(16, '0').T(17, kCounter).C(30, ' ')
                          .T(39, "20261112").T(48, "20261112").T(57, "10"));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].T(24, 7), "100004");
  EXPECT_EQ(history[0].I(105), 1000);  // cancelled

  // Trades: function number 2914 + the digit at 30.
  auto trades = Rows(Record(16).C(16, '0').T(17, kCounter).C(30, '0'));
  ASSERT_EQ(trades.size(), 5u);
  EXPECT_EQ(trades[4].T(16, 7), "100006");
  EXPECT_TRUE(trades[4].IsMoney(115, "571.00"));

  // Settlement records: 2922 + the digit at 66; the side from ZYDM.
  auto settlement = Rows(Record(18).C(15, '0').C(16, '0').T(17, kCounter).C(66, '1'));
  ASSERT_EQ(settlement.size(), 5u);
  EXPECT_EQ(settlement[0].C(93), 'B');
  EXPECT_EQ(settlement[4].C(93), 'S');
  EXPECT_TRUE(settlement[3].IsSmallMoney(118, "7.500"));  // fee

  auto flow = Rows(Record(19).C(15, '0').T(16, kCounter));
  ASSERT_EQ(flow.size(), 5u);
  EXPECT_TRUE(flow[3].IsMoney(148, "-2507.50"));
  EXPECT_TRUE(flow[3].IsMoney(156, "997492.50"));

  auto moves = Rows(Record(28).C(15, '0').T(16, kHolderSh));
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_TRUE(moves[0].IsMoney(46, "1000000.00"));
  EXPECT_TRUE(moves[1].IsMoney(46, "-2507.50"));

  auto allotments = Rows(Record(17).C(15, '0').C(16, '0').T(17, kCounter));
  ASSERT_EQ(allotments.size(), 1u);
  EXPECT_EQ(allotments[0].T(83, 21), "10000001");
  EXPECT_EQ(allotments[0].I(79), 1000);
}

// The largest quantity to buy is one that a buy order at that price takes:
// the cash covers the shares and the fee, and one lot more is refused.
TEST_F(HostTest, TheLargestQuantityToBuyIsOneTheCashPaysWithItsFee) {
  struct Case {
    const char *holder;       // a customer's Shanghai code
    const char *price;        // sent to type 8; empty: the last price
    const char *order_price;  // the buy order's price
  };
  for (const Case c : {Case{kHolderSh, "", "12.56"}, Case{"A100000002", "25.12", "25.12"},
                       Case{"A100000004", "2.36", "2.36"}}) {
    SCOPED_TRACE(c.holder);
    auto most = Rows(Record(8).C(15, '1').T(16, c.holder).T(27, "600101").T(35, c.price));
    ASSERT_EQ(most.size(), 1u);
    const int32_t quantity = most[0].I(15);
    ASSERT_GT(quantity, 0);
    auto buy = [&](int32_t n) {
      return Record(9).C(15, '1').T(16, c.holder).C(27, 'B').T(28, "600101")
          .T(36, std::to_string(n)).T(45, c.order_price).T(54, "x");
    };
    EXPECT_EQ(Refused(buy(quantity + 100)), 1030);
    EXPECT_EQ(Rows(buy(quantity)).size(), 1u) << ErrorText();
  }
}

// A sale far above the market is filled at its price, so a customer's cash
// can grow far beyond the seed's: 9,000,000 shares bought at 0.001 and
// sold at 999,999,999.000 leave about 8.96 x 10^17 cents.  The largest
// quantity to buy and the units that settlement gives for a purchase and a
// conversion are still counted as for any other amount.
TEST_F(HostTest, CashFarBeyondTheSeedsIsCountedExactly) {
  auto order = [&](char side, const char *price, const std::string &quantity) {
    return Record(9).C(15, '1').T(16, kHolderSh).C(27, side).T(28, "600101").T(36, quantity)
        .T(45, price).T(54, "x");
  };
  ASSERT_EQ(Rows(order('B', "0.001", "9000000")).size(), 1u) << ErrorText();
  ASSERT_EQ(Rows(order('S', "999999999", "9000000")).size(), 1u) << ErrorText();

  // 100,000,000,000,000.00 at 1.2345 gives 81,004,455,245,038.47 units,
  // cut to hundredths, beside the 10,000.00 held.
  Placed p = Buy(kCounter, "111111", "110001", "100000000000000");
  ASSERT_GT(p.rc, 0) << ErrorText();
  EXPECT_EQ(Settle(), 1);
  EXPECT_EQ(UnitsOf(kCounter, "110001").total, "81004455255038.47");
  // Their market value, 100,000,000,012,344.9891... rounded to the cent.
  JjgfcxInput hold;
  std::memset(&hold, 0, sizeof hold);
  hold.mode = '0';
  Put(hold.account, kCounter);
  Put(hold.fund_code, "110001");
  hold.option = '0';
  ASSERT_EQ(VQ_Jjgfcx(&hold, handle_), 1) << ErrorText();
  CxResult held;
  std::memset(&held, 0, sizeof held);
  ASSERT_GT(VQ_GetCxResult(&held, handle_), 0);
  EXPECT_EQ(Text(held.jjgf.zqsz), "100000000012344.99");

  // Those units at 1.2345 are 99,999,999,999,999.99, which buy
  // 95,057,034,220,532.30 units at 1.0520.
  ConvertInput in;
  std::memset(&in, 0, sizeof in);
  in.mode = '0';
  Put(in.fund_code, "110001");
  Put(in.account, kCounter);
  Put(in.number, "81004455245038.47");
  Put(in.target_fund_code, "110002");
  ConvertResult r;
  std::memset(&r, 0, sizeof r);
  ASSERT_EQ(VQ_Jjzh(&in, &r, handle_), VQ_ANSWER_LEN_150) << ErrorText();
  EXPECT_EQ(Settle(), 1);
  EXPECT_EQ(UnitsOf(kCounter, "110001").total, "10000.00");
  EXPECT_EQ(UnitsOf(kCounter, "110002").total, "95057034220532.30");

  // The largest quantity to buy at 999,999,999.000 is one that a buy order
  // takes, and one lot more is refused: for the cash (1030), and where
  // the cash would pay for more, for an amount beyond range (1032).
  auto largest_is_bought = [&](int32_t refusal) {
    auto most = Rows(Record(8).C(15, '1').T(16, kHolderSh).T(27, "600101").T(35, "999999999"));
    EXPECT_EQ(most.size(), 1u);
    const int32_t quantity = most.empty() ? 0 : most[0].I(15);
    EXPECT_GT(quantity, 0);
    if (quantity <= 0) return 0;
    EXPECT_EQ(Refused(order('B', "999999999", std::to_string(quantity + 100))), refusal);
    EXPECT_EQ(Rows(order('B', "999999999", std::to_string(quantity))).size(), 1u) << ErrorText();
    return quantity;
  };
  const int32_t bought = largest_is_bought(1030);
  ASSERT_GT(bought, 0);
  // Sold back, and a second sale like the first: about 1.78 x 10^18 cents.
  ASSERT_EQ(Rows(order('S', "999999999", std::to_string(bought))).size(), 1u) << ErrorText();
  ASSERT_EQ(Rows(order('B', "0.001", "9000000")).size(), 1u) << ErrorText();
  ASSERT_EQ(Rows(order('S', "999999999", "9000000")).size(), 1u) << ErrorText();
  largest_is_bought(1032);
}

// Sales far above the market until one more would carry the cash beyond
// what the book counts (2^63 - 1 cents): that sale is refused and changes
// nothing, and the cash stays whole cents to the last one, never a rounded
// number that a later sale or buy would count wrong.
TEST_F(HostTest, CashThatWouldOutgrowTheBookIsRefusedNotRounded) {
  auto order = [&](char side, const char *price) {
    return Record(9).C(15, '1').T(16, kHolderSh).C(27, side).T(28, "600101").T(36, "9000000")
        .T(45, price).T(54, "x");
  };
  // 9,000,000 shares at 999,999,999.000: less a fee of 0.3 % and 0.1 % of
  // stamp tax.  Bought back at 0.001 for 9,000.00 and the fee of 27.00.
  const __int128 sale = __int128{999999999000} * 9000000 / 10;
  const __int128 net = sale - sale * 3 / 1000 - sale / 1000;
  const __int128 buy = 900000 + 2700;
  const __int128 most = std::numeric_limits<std::int64_t>::max();
  bool refused = false;
  for (int i = 0; i < 20 && !refused; ++i) {
    SCOPED_TRACE(i);
    __int128 before = StatedCash();
    ASSERT_EQ(Rows(order('B', "0.001")).size(), 1u) << ErrorText();
    ASSERT_TRUE(StatedCash() == before - buy);
    before -= buy;
    int32_t rc = 0;
    auto sold = Ask(order('S', "999999999"), &rc);
    if (before + net <= most) {
      ASSERT_GT(rc, 0) << ErrorText();
      ASSERT_TRUE(StatedCash() == before + net);
      continue;
    }
    refused = true;
    EXPECT_EQ(rc, -4);
    ASSERT_EQ(sold.size(), 1u);
    const int32_t code = sold[0].a.result_code;  // a packed field: read by value
    EXPECT_EQ(code, 1032);
    EXPECT_TRUE(StatedCash() == before);
    EXPECT_EQ(Rows(Record(25).C(15, '1').T(16, kHolderSh).T(27, "600101"))[0].I(15), 9001000);
    // The cash still counts to the cent.
    ASSERT_EQ(Rows(order('B', "0.001")).size(), 1u) << ErrorText();
    EXPECT_TRUE(StatedCash() == before - buy);
  }
  EXPECT_TRUE(refused);
}

// Cash moved to the bank in the largest transfers an amount allows, and
// won back by sales far above the market, until one more would carry the
// bank balance beyond 2^63 - 1 cents: that transfer is refused as an
// amount out of range (1032) and moves nothing.  The bank balance still
// counts to the cent: a transfer of exactly the room left goes, one more
// cent does not.
TEST_F(HostTest, ATransferThatWouldOutgrowTheBankBalanceIsRefused) {
  auto ask = [&](std::uint32_t function, std::vector<std::string> fields) {
    peer::Request r;
    r.function_number = function;
    r.fields = std::move(fields);
    std::lock_guard<std::mutex> g(mutex_);
    return book_->Handle(r).outcome;
  };
  auto to_bank = [&](__int128 cents) {  // type 20, funds to bank
    std::string digits;
    for (; cents > 0 || digits.size() < 3; cents /= 10) digits.insert(digits.begin(), char('0' + cents % 10));
    digits.insert(digits.size() - 2, ".");
    return ask(30003902, {kCounter, "0", "111111", "01", "6222000000000000011", "2", digits, ""});
  };
  auto order = [&](char side, const char *price) {
    return Record(9).C(15, '1').T(16, kHolderSh).C(27, side).T(28, "600101").T(36, "9000000")
        .T(45, price).T(54, "x");
  };
  const __int128 step = __int128{100000000000000000};  // the largest amount a transfer takes
  const __int128 most = std::numeric_limits<std::int64_t>::max();
  __int128 in_bank = __int128{5000000000};
  bool refused = false;
  for (int i = 0; i < 400 && !refused; ++i) {
    SCOPED_TRACE(i);
    const __int128 before = StatedCash();
    if (before < step) {
      ASSERT_EQ(Rows(order('B', "0.001")).size(), 1u) << ErrorText();
      ASSERT_EQ(Rows(order('S', "999999999")).size(), 1u) << ErrorText();
      continue;
    }
    const std::string outcome = to_bank(step);
    if (in_bank + step <= most) {
      ASSERT_EQ(outcome, "ok");
      in_bank += step;
      ASSERT_TRUE(StatedCash() == before - step);
      continue;
    }
    refused = true;
    EXPECT_EQ(outcome, "error 1032");
    EXPECT_TRUE(StatedCash() == before);
    const __int128 room = most - in_bank;
    EXPECT_EQ(to_bank(room), "ok");
    EXPECT_TRUE(StatedCash() == before - room);
    EXPECT_EQ(to_bank(1), "error 1032");
    EXPECT_TRUE(StatedCash() == before - room);
  }
  EXPECT_TRUE(refused);
}

// A sale takes the cost of the shares sold off the position: the cost
// price of the shares still held stays, and a position sold out has no
// cost and no profit or loss left.
TEST_F(HostTest, SellingSharesTakesTheirCostOffThePosition) {
  auto sell = [&](const char *quantity) {
    return Record(9).C(15, '1').T(16, kHolderSh).C(27, 'S').T(28, "600101").T(36, quantity)
        .T(45, "12.56").T(54, "x");
  };
  auto position = [&] {
    auto rows = Rows(Record(13).C(17, '1').T(18, kCounter).T(32, "600101"));
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? Rec{} : rows[0];
  };
  // 1000 shares that cost 12,500.00.
  Rows(sell("400"));
  Rec held = position();
  EXPECT_TRUE(held.IsMoney(64, "600"));
  EXPECT_TRUE(held.IsMoney(104, "7500.00"));  // cost
  EXPECT_TRUE(held.IsMoney(112, "12.50"));    // cost price
  EXPECT_TRUE(held.IsMoney(136, "36.00"));    // 600 x 12.56 less 7,500.00
  Rows(sell("600"));
  Rec none = position();
  EXPECT_TRUE(none.IsMoney(64, "0"));
  EXPECT_TRUE(none.IsMoney(104, "0.00"));
  EXPECT_TRUE(none.IsMoney(136, "0.00"));
}

// A price and a quantity whose product no amount can hold, each within its
// slot of the request record: the order is refused, the cash and the
// position stay as they were, and the cost is not computed.  (67108864.000
// is 2^29 x 125 thousandths: times 2^35 shares it is 125 x 2^64, which
// wrapped around would buy 34 billion shares for the fee alone.)
TEST_F(HostTest, AnAmountBeyondRangeIsRefusedAndMovesNothing) {
  const std::string big = "99999999";
  EXPECT_EQ(Refused(Record(9).C(15, '1').T(16, kHolderSh).C(27, 'B').T(28, "600101")
                        .T(36, big).T(45, big).T(54, "x")),
            1032);
  EXPECT_EQ(Refused(Record(4).C(15, '1').T(16, kCounter).C(29, 'B').T(30, "600101")
                        .T(38, "67108864").T(47, "34359738368")),
            1032);
  EXPECT_EQ(Refused(Record(26).C(15, '1').T(16, kHolderSh).T(27, "600101").T(35, big)
                        .T(44, big)),
            1032);
  auto cash = Rows(Record(12).C(15, '0').T(16, kCounter));
  ASSERT_EQ(cash.size(), 1u);
  EXPECT_TRUE(cash[0].IsMoney(29, "1000000.00"));
  EXPECT_EQ(Rows(Record(25).C(15, '1').T(16, kHolderSh).T(27, "600101"))[0].I(15), 1000);
}

TEST_F(HostTest, PasswordsLoginAndWithdrawableCash) {
  EXPECT_EQ(Rows(Record(29).C(15, '0').T(16, kCounter).T(47, "111111")).size(), 1u);
  EXPECT_EQ(Refused(Record(29).C(15, '0').T(16, kCounter).T(47, "111")), 1011);

  auto cash = Rows(Record(24).C(15, '0').T(16, kCounter).T(29, "111111"));
  ASSERT_EQ(cash.size(), 1u);
  EXPECT_EQ(uint16_t{cash[0].a.length}, VQ_ANSWER_LEN_24);
  EXPECT_TRUE(cash[0].IsMoney(15, "1000000.00"));

  EXPECT_EQ(Refused(Record(11).C(15, '0').T(16, "A100000002").T(27, "000000").T(38, "222333")),
            1011);
  Rows(Record(11).C(15, '0').T(16, "A100000002").T(27, "222222").T(38, "222333"));
  EXPECT_EQ(Refused(Record(29).C(15, '0').T(16, "000100000002").T(47, "222222")), 1011);
  Rows(Record(29).C(15, '0').T(16, "000100000002").T(47, "222333"));
}

// Bank transfers answer the first step with a contract number, then the
// polls "pending" as often as the book is told before the outcome.
TEST_F(HostTest, BankTransfersAreAnsweredStepByStep) {
  sim::BookOptions options;
  options.pending_polls = 1;
  OpenBook(options);
  const std::string bank_account = "6222000000000000011";
  auto transfer = [&](char direction, const std::string &amount) {
    return Record(20).T(15, kCounter).C(28, '0').C(29, direction).T(30, amount).T(47, "01")
        .T(50, bank_account).T(71, "111111").I(82, 10).T(86, "");
  };
  const auto start = std::chrono::steady_clock::now();
  auto in = Rows(transfer('1', "5000.00"));
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].T(15, 80), Gbk("合同序号是200001-->资金划拨成功"));
  // One pending answer, then the outcome: two polls, a second apart.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));

  auto cash = Rows(Record(12).C(15, '0').T(16, kCounter));
  EXPECT_TRUE(cash[0].IsMoney(29, "1005000.00"));

  options.pending_polls = 0;
  OpenBook(options);
  auto out = Rows(transfer('2', "2000000.00"));
  EXPECT_EQ(out[0].T(15, 80), Gbk("处理结果是:2"));  // more than the cash

  auto balance = Rows(Record(21).T(15, kCounter).C(28, '0').T(29, "01").T(32, bank_account)
                          .T(53, "111111").I(64, 10).T(68, ""));
  EXPECT_EQ(balance[0].T(15, 80), Gbk("合同序号是200003-->银行余额是：49995000.00"));
  auto password = Rows(Record(22).T(15, kCounter).C(28, '0').T(29, "01").T(32, "123456")
                           .T(53, "654321").T(74, "111111").I(85, 10).T(89, ""));
  EXPECT_EQ(password[0].T(15, 80), Gbk("合同序号是200004-->银行更密成功"));
  // A wrong funds password fails the first step.
  EXPECT_EQ(Refused(Record(21).T(15, kCounter).C(28, '0').T(29, "01").T(32, bank_account)
                        .T(53, "999999").I(64, 10).T(68, "")),
            1011);

  auto list = Rows(Record(23).C(15, '0').T(16, kCounter));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].T(36, 7), "200001");
  EXPECT_EQ(list[0].T(24, 3), "01");
  EXPECT_TRUE(list[0].IsMoney(52, "5000.00"));
  EXPECT_TRUE(list[0].IsMoney(69, "49995000.00"));
  EXPECT_EQ(list[1].T(60, 9), Gbk("资金不足"));
}

// The bank requests (20 to 23) and the securities order by funds account
// (4) take a shareholder code where they take the funds account, as every
// host type does: each is answered and applied as for the customer's own
// account, and the transfer list by either names the same transfers.
TEST_F(HostTest, TheBankRequestsAndTheOrderByAccountAlsoTakeAShareholderCode) {
  sim::BookOptions options;
  options.pending_polls = 0;
  OpenBook(options);
  const std::string bank_account = "6222000000000000011";
  for (const std::string key : {kCounter, kHolderSh}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Rows(Record(20).T(15, key).C(28, '0').C(29, '1').T(30, "100.00").T(47, "01")
                       .T(50, bank_account).T(71, "111111").I(82, 10).T(86, ""))
                  .size(),
              1u) << ErrorText();
    EXPECT_EQ(Rows(Record(21).T(15, key).C(28, '0').T(29, "01").T(32, bank_account)
                       .T(53, "111111").I(64, 10).T(68, ""))
                  .size(),
              1u) << ErrorText();
    EXPECT_EQ(Rows(Record(22).T(15, key).C(28, '0').T(29, "01").T(32, "123456").T(53, "654321")
                       .T(74, "111111").I(85, 10).T(89, ""))
                  .size(),
              1u) << ErrorText();
    EXPECT_EQ(Rows(Record(4).C(15, '1').T(16, key).C(29, 'B').T(30, "600101").T(38, "12.56")
                       .T(47, "100"))
                  .size(),
              1u) << ErrorText();
  }
  auto by_account = Rows(Record(23).C(15, '0').T(16, kCounter));
  auto by_holder = Rows(Record(23).C(15, '0').T(16, kHolderSh));
  ASSERT_EQ(by_account.size(), 6u);
  ASSERT_EQ(by_holder.size(), by_account.size());
  for (std::size_t i = 0; i < by_account.size(); ++i)
    EXPECT_EQ(by_holder[i].T(36, 7), by_account[i].T(36, 7));
  // Two transfers of 100.00 in, two buys of 1,256.00 with their fee of 5.00.
  auto cash = Rows(Record(12).C(15, '0').T(16, kCounter));
  ASSERT_EQ(cash.size(), 1u);
  EXPECT_TRUE(cash[0].IsMoney(29, "997678.00"));
}

// The texts that the book writes itself into table answers (names of
// sides, states, kinds and methods) reach the host whole: each record shows
// in its slot the value the book sent, not a cut of it.
TEST_F(HostTest, TheBooksOwnTextsFitTheirSlots) {
  // A transfer for the transfer records (a balance query, not polled).
  Rows(Record(21).T(15, kCounter).C(28, '0').T(29, "01").T(32, "6222000000000000011")
           .T(53, "111111").I(64, 0).T(68, ""));
  struct Slot {
    const char *name;
    int offset;
    std::size_t width;
  };
  struct Case {
    Record request;
    std::vector<Slot> slots;
  };
  const Case cases[] = {
      {Record(14).C(17, '0').T(18, kCounter), {{"MMLBSM", 81, 9}, {"CDBZSM", 91, 9}}},
      {Record(16).C(16, '0').T(17, kCounter).C(30, '0'), {{"MMLBSM", 72, 9}}},
      {Record(17).C(15, '0').C(16, '0').T(17, kCounter), {{"ZQMC", 70, 9}, {"ZQBZSM", 104, 9}}},
      {Record(18).C(15, '0').C(16, '0').T(17, kCounter).C(66, '0'), {{"ZYDMSM", 80, 13}}},
      {Record(23).C(15, '0').T(16, kCounter),
       {{"CQLBSM", 43, 9}, {"ZTSM", 60, 9}, {"FQFXSM", 77, 8}}},
      {Record(28).C(15, '0').T(16, kHolderSh),
       {{"HBMC", 54, 9}, {"CXFLBSM", 63, 17}, {"CZFSSM", 80, 9}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.request.r.request_type));
    const auto records = Rows(c.request);
    const auto sent = LastTable();
    ASSERT_EQ(records.size(), sent.size());
    ASSERT_FALSE(sent.empty());
    for (std::size_t i = 0; i < records.size(); ++i) {
      for (const Slot &s : c.slots) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(sent[i].count(s.name), 1u);
        EXPECT_FALSE(sent[i].at(s.name).empty());
        EXPECT_EQ(records[i].T(s.offset, s.width), sent[i].at(s.name));
      }
    }
  }
}

TEST_F(HostTest, RequestsTheBookCannotTakeGetTheirOwnErrorAnswers) {
  // A wrong operation mode (the library passes 10 to 20 on).
  EXPECT_EQ(Refused(Record(30, 15)), 1003);
  EXPECT_TRUE(Says(ErrorText(), "操作方式非法")) << ErrorText();

  // What the library never sends, given to the book directly.
  auto code_of = [&](uint32_t number, std::vector<std::string> fields) {
    peer::Request r;
    r.function_number = number;
    r.fields = std::move(fields);
    sim::Answer a = book_->Handle(r);
    EXPECT_FALSE(a.blocks.empty());
    if (a.blocks.empty() || a.blocks[0].error_flag == 0) return std::string("no error");
    std::string text;
    for (const auto &b : a.blocks) text += b.payload;
    return text.substr(0, text.find('\x01')) + " " + a.outcome;
  };
  EXPECT_EQ(code_of(30000999, {}), "1001 error 1001");
  EXPECT_EQ(code_of(0, {}), "1001 error 1001");
  EXPECT_EQ(code_of(30000110, {"a", "b", "c"}), "1002 error 1002");
  EXPECT_EQ(code_of(50000630, {}), "1002 error 1002");  // neither 104 nor 220
  EXPECT_EQ(code_of(30000160, {"110001", kCounter, "1x"}), "1002 error 1002");
  EXPECT_EQ(code_of(20101002, {"01", "1", "7", "1", "JJSG", ""}), "1002 error 1002");
  // The mode that a funds query carries in its payload.
  EXPECT_EQ(code_of(40000001, {"T01", "TELLER-TWO", "12", "", kCounter, "111111"}),
            "1003 error 1003");
  EXPECT_EQ(code_of(40000001, {"T01", "TELLER-TWO", "3", "", kCounter, "111111"}), "no error");
}

// A refusal that quotes what the request carried quotes it as it was sent:
// the mode field of a funds query, GBK on the wire, comes back in the
// message as the same GBK, not as the bytes of another code page.
TEST_F(HostTest, ARefusalQuotesTheRequestsTextAsItWasSent) {
  peer::Request r;
  r.function_number = 40000001;
  r.fields = {"T01", "TELLER-TWO", Gbk("三"), "", kCounter, "111111"};
  const sim::Answer a = book_->Handle(r);
  ASSERT_FALSE(a.blocks.empty());
  EXPECT_EQ(a.outcome, "error 1003");
  std::string payload;
  for (const auto &b : a.blocks) payload += b.payload;
  const auto fields = peer::SplitFields(payload);
  ASSERT_GE(fields.size(), 2u);
  EXPECT_TRUE(Says(fields[1], "操作方式非法：三（")) << fields[1];
}

}  // namespace
}  // namespace verez::simtest
