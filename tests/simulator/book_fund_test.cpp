// The fund operations of the library against the book: every VQ_* query
// shows the seed, and the orders follow the business rules.
#include <atomic>
#include <thread>

#include "book_fixture.h"

namespace verez::simtest {
namespace {

// The first digit of an account selects the request path that CashOf and the order calls take.
// Accounts beginning with 0 place an order in two steps, filing it and then moving the cash with a
// funds request, so a purchase or cancellation can stop half way. kDirect begins with 1, and its
// cash moves with the order itself.
constexpr const char *kCounter = "000100000001";  // password 111111
constexpr const char *kHolder = "000100000002";   // password 222222, holdings to redeem
constexpr const char *kPoor = "000100000003";     // password 333333, 100.00 of cash
constexpr const char *kDirect = "100100000001";   // password 111111
constexpr const char *kFrozen = "000100000009";   // password 999999

// Fetches the n rows that a query left on the handle; n is the query's own return value, so
// callers nest the query in the argument list. A refused query passes -4, the loop then does not
// run, and the caller's check of the size reports the failure.
std::vector<CxResult> Rows(VQHandle h, int32_t n) {
  std::vector<CxResult> rows;
  for (int32_t i = 0; i < n; ++i) {
    CxResult r;
    std::memset(&r, 0, sizeof r);
    EXPECT_GT(VQ_GetCxResult(&r, h), 0);
    rows.push_back(r);
  }
  // One fetch beyond the announced count must return 0, so a query that reports fewer rows than it
  // holds fails here. The record stays uninitialised because nothing is read from it.
  CxResult end;
  EXPECT_EQ(VQ_GetCxResult(&end, h), 0);
  return rows;
}

// Covers three queries: the whole catalogue, one fund, and the businesses one fund allows. The
// indexes rely on the order of the seed, where 110001 comes first and 110005 fifth.
TEST_F(BookTest, FundCatalogueQueriesShowTheFunds) {
  CxjjdmInput all;
  std::memset(&all, 0, sizeof all);
  all.mode = '0';
  all.option = '0';
  auto funds = Rows(handle_, VQ_Cxjjdm(&all, handle_));
  ASSERT_EQ(funds.size(), 20u);
  EXPECT_EQ(Text(funds[0].jjdm.jjdm), "110001");
  EXPECT_EQ(Text(funds[0].jjdm.jjmc), Gbk("华信成长"));
  EXPECT_EQ(funds[0].jjdm.ztbz, '0');
  EXPECT_EQ(Text(funds[0].jjdm.jjjg), "1.2345");
  EXPECT_EQ(Text(funds[0].jjdm.fxjg), "1.0000");
  EXPECT_EQ(Text(funds[0].jjdm.fxzs), "5000000000.00");
  EXPECT_EQ(Text(funds[0].jjdm.grzdrgje), "1000.00");
  EXPECT_EQ(Text(funds[0].jjdm.frzdrgje), "100000.00");
  EXPECT_EQ(Text(funds[0].jjdm.zdcyfe), "100.00");
  EXPECT_EQ(Text(funds[0].jjdm.zgshfe), "1000000.00");
  EXPECT_EQ(Text(funds[0].jjdm.grzgcybl), "0.10");
  EXPECT_EQ(Text(funds[0].jjdm.frzgcybl), "0.50");
  EXPECT_EQ(funds[4].jjdm.ztbz, '1');  // 110005 is issuing

  CxjjxxInput one;
  std::memset(&one, 0, sizeof one);
  one.mode = '0';
  Put(one.fund_code, "210002");
  auto info = Rows(handle_, VQ_Cxjjxx(&one, handle_));
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(Text(info[0].jjxx.djgsjc), Gbk("长江基金"));
  EXPECT_EQ(Text(info[0].jjxx.jjmc), Gbk("长江债券"));
  EXPECT_EQ(Text(info[0].jjxx.jjjg), "1.1034");
  EXPECT_EQ(Text(info[0].jjxx.sffs), Gbk("后端"));

  // The businesses a fund allows follow its state: an issuing fund takes
  // subscriptions only.
  CxjyjjxxInput trade;
  std::memset(&trade, 0, sizeof trade);
  trade.mode = '0';
  Put(trade.fund_code, "110005");
  auto issuing = Rows(handle_, VQ_Cxjyjjxx(&trade, handle_));
  ASSERT_EQ(issuing.size(), 2u);
  EXPECT_EQ(Text(issuing[0].jyjjxx.jylxmc), Gbk("基金认购"));
  EXPECT_EQ(Text(issuing[0].jyjjxx.grzdfss), "1000.00");
  EXPECT_EQ(Text(issuing[1].jyjjxx.jylxmc), Gbk("基金预约认购"));
  // The same record is used again: Put clears the whole slot before it copies, so nothing of the
  // earlier code remains. Filling text4 as well narrows the answer to one business, where the
  // query above left it zeroed and got each business the fund allows.
  Put(trade.fund_code, "110001");
  Put(trade.text4, "JJSH");
  auto redeem = Rows(handle_, VQ_Cxjyjjxx(&trade, handle_));
  ASSERT_EQ(redeem.size(), 1u);
  EXPECT_EQ(Text(redeem[0].jyjjxx.jylxmc), Gbk("基金赎回"));
  EXPECT_EQ(Text(redeem[0].jyjjxx.grzdfss), "100.00");  // fewest units

  // A fund that is not in the book: a table without rows.
  Put(one.fund_code, "999999");
  // An empty result comes back as -4, the code that refusals use too, so only the message tells
  // the two apart.
  EXPECT_EQ(VQ_Cxjjxx(&one, handle_), -4);
  EXPECT_TRUE(Says(ErrorText(), "没有查询结果"));
}

// Reads what the seed holds for one customer, and changes it in one place only, the main trading
// account.
TEST_F(BookTest, AccountQueriesShowTheCustomer) {
  const auto units = UnitsOf(kCounter, "110001");
  EXPECT_EQ(units.total, "10000.00");
  EXPECT_EQ(units.available, "10000.00");
  EXPECT_EQ(units.frozen, "0.00");

  // This is the query UnitsOf makes, but with the fund code left zeroed, so it returns every
  // holding of the account instead of one.
  JjgfcxInput hold;
  std::memset(&hold, 0, sizeof hold);
  hold.mode = '0';
  Put(hold.account, kCounter);
  hold.option = '0';
  auto holdings = Rows(handle_, VQ_Jjgfcx(&hold, handle_));
  ASSERT_EQ(holdings.size(), 3u);
  EXPECT_EQ(Text(holdings[0].jjgf.tadm), "010000000001");
  EXPECT_EQ(Text(holdings[0].jjgf.jjmc), Gbk("华信成长"));
  EXPECT_EQ(Text(holdings[0].jjgf.zqsz), "12345.00");  // 10000 units at 1.2345
  EXPECT_EQ(Text(holdings[2].jjgf.jjdm), "210001");

  CxtadmInput ta;
  std::memset(&ta, 0, sizeof ta);
  ta.mode = '0';
  Put(ta.fund_code, "210001");
  Put(ta.account, kCounter);
  auto tas = Rows(handle_, VQ_Cxtadm(&ta, handle_));
  ASSERT_EQ(tas.size(), 1u);
  EXPECT_EQ(tas[0].tadm.zhzt, '0');
  EXPECT_EQ(Text(tas[0].tadm.tadm), "020000000001");
  EXPECT_EQ(Text(tas[0].tadm.gdxm), Gbk("王小明"));
  EXPECT_EQ(Text(tas[0].tadm.zjhm), "110101199001010001");

  CxjyzhInput jy;
  std::memset(&jy, 0, sizeof jy);
  jy.mode = '0';
  Put(jy.account, kCounter);
  auto trading = Rows(handle_, VQ_Cxjyzh(&jy, handle_));
  ASSERT_EQ(trading.size(), 2u);
  EXPECT_EQ(Text(trading[0].jyzh.jyzh), "JY0000000101");

  // Setting the main trading account shows in the next query.
  SzzjyzhInput set;
  std::memset(&set, 0, sizeof set);
  set.mode = '0';
  Put(set.fund_code, "110001");
  Put(set.account, kCounter);
  Put(set.text12, "JY0000000102");
  SzzjyzhResult done;
  std::memset(&done, 0, sizeof done);
  EXPECT_GT(VQ_Szzjyzh(&set, &done, handle_), 0) << ErrorText();
  EXPECT_EQ(Text(done.field1), "JY0000000102");
  EXPECT_EQ(done.done, '1');
  CxzjyzhInput zj;
  std::memset(&zj, 0, sizeof zj);
  zj.mode = '0';
  Put(zj.account, kCounter);
  auto main = Rows(handle_, VQ_Cxzjyzh(&zj, handle_));
  ASSERT_EQ(main.size(), 2u);
  // Both trading accounts stay listed and only the flag tells them apart: the one just set carries
  // 1 and the other 0.
  EXPECT_EQ(Text(main[0].zjyzh.mainjyzh), "0");
  EXPECT_EQ(Text(main[1].zjyzh.mainjyzh), "1");
  // The result record still holds '1' from the successful call, so finding '0' afterwards proves
  // that the refused call wrote the flag itself.
  Put(set.text12, "JY0000000201");  // another customer's
  EXPECT_EQ(VQ_Szzjyzh(&set, &done, handle_), -4);
  EXPECT_EQ(done.done, '0');

  CxfhmxInput fh;
  std::memset(&fh, 0, sizeof fh);
  fh.mode = '0';
  Put(fh.account, kCounter);
  auto dividends = Rows(handle_, VQ_Cxfhmx(&fh, handle_));
  ASSERT_EQ(dividends.size(), 2u);
  EXPECT_EQ(Text(dividends[0].fhmx.fhrq), "20261115");
  EXPECT_EQ(Text(dividends[0].fhmx.jjdm), "110001");
  // The amount is units times rate: 10000.00 units at 0.0500 give 500.00.
  EXPECT_EQ(Text(dividends[0].fhmx.fhje), "500.00");
  EXPECT_EQ(Text(dividends[0].fhmx.fhbl), "0.0500");
  EXPECT_EQ(Text(dividends[0].fhmx.djgsdm), "01");
  EXPECT_EQ(dividends[1].fhmx.fhbz, '1');
  EXPECT_EQ(Text(dividends[1].fhmx.fhgs), "79.93");

  CxgtgyInput gt;
  std::memset(&gt, 0, sizeof gt);
  gt.mode = '0';
  Put(gt.text2, "01");
  EXPECT_EQ(VQ_Cxgtgy(&gt, handle_), 1);
  Put(gt.text2, "77");
  EXPECT_EQ(VQ_Cxgtgy(&gt, handle_), -4);
  EXPECT_TRUE(Says(ErrorText(), "柜台不存在"));
}

TEST_F(BookTest, FundsQueryAndPasswordCheckFollowTheAccountKind) {
  // Balance and available cash agree here because no order is waiting for its money. They part
  // once an order is filed but unpaid, as the wrong password test shows.
  EXPECT_EQ(CashOf(kCounter, "111111"), std::make_pair(std::string("1000000.00"),
                                                       std::string("1000000.00")));
  EXPECT_EQ(CashOf(kDirect, ""), std::make_pair(std::string("1000000.00"),
                                                std::string("1000000.00")));

  JJZjcxInput wrong;
  std::memset(&wrong, 0, sizeof wrong);
  wrong.mode = '0';
  Put(wrong.account, kCounter);
  Put(wrong.funds_password, "123456");
  wrong.option = '0';
  JJZjcxOutput out;
  EXPECT_EQ(VQ_JJZjcx(&wrong, &out, handle_), -4);
  EXPECT_TRUE(Says(ErrorText(), "资金密码错误"));

  struct Case {
    const char *account, *password;
    int32_t rc;
  };
  for (const Case &c : {Case{kCounter, "111111", 1}, Case{kCounter, "111112", -4},
                        Case{kDirect, "111111", 1}, Case{kDirect, "000000", -4}}) {
    SCOPED_TRACE(std::string(c.account) + " " + c.password);
    CheckZjmmInput in;
    std::memset(&in, 0, sizeof in);
    in.mode = '0';
    Put(in.account, c.account);
    Put(in.funds_password, c.password);
    // The flag starts as 'x', which is neither answer, so the check below can tell that a refused
    // password leaves it untouched and that only success writes '1'.
    char ok = 'x';
    EXPECT_EQ(VQ_CheckZjmm(&in, &ok, handle_), c.rc);
    EXPECT_EQ(ok, c.rc > 0 ? '1' : 'x');
  }
}

// Follows a purchase on both request paths: the cash leaves at once, while the units appear only
// with settlement.
TEST_F(BookTest, PurchaseTakesCashAndSettlementConfirmsIt) {
  Placed p = Buy(kCounter, "111111", "110001", "1000");
  ASSERT_GT(p.rc, 0) << ErrorText();
  EXPECT_EQ(p.result.done, '1');
  EXPECT_EQ(int32_t{p.result.serial}, 11);  // packed: a copy, not a reference  // after the ten orders of the seed
  EXPECT_EQ(CashOf(kCounter, "111111").first, "999000.00");
  // The amount was sent as 1000 and is read back as 1000.00, so the book keeps amounts with two
  // decimals whatever form they arrive in.
  auto orders = OrdersOf(kCounter, p.result.serial);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(int32_t{orders[0].lsh}, 11);
  EXPECT_EQ(Text(orders[0].jylx), Gbk("基金申购"));
  EXPECT_EQ(Text(orders[0].wtje), "1000.00");
  EXPECT_EQ(Text(orders[0].fsbz), Gbk("已受理"));
  EXPECT_EQ(Text(orders[0].tadm), "010000000001");
  EXPECT_EQ(Text(orders[0].jyzh), "JY0000000101");

  // The direct account's order takes the cash with the order itself.
  Placed d = Buy(kDirect, "", "110002", "1500.50");
  ASSERT_EQ(d.rc, VQ_ANSWER_LEN_130) << ErrorText();
  EXPECT_EQ(d.result.done, '1');
  EXPECT_EQ(CashOf(kDirect, "").first, "998499.50");

  // Settle returns the number of orders it confirmed, here one for each account. The seed adds
  // nothing to the count, so later tests can expect exact numbers too.
  EXPECT_EQ(Settle(), 2);
  // 1000.00 at 1.2345 gives 810.04 units, cut to hundredths.
  EXPECT_EQ(UnitsOf(kCounter, "110001").total, "10810.04");
  EXPECT_EQ(UnitsOf(kDirect, "110002").total, "4426.33");
  EXPECT_EQ(Text(OrdersOf(kCounter, 11)[0].fsbz), Gbk("已确认"));

  JjcjcxInput cj;
  std::memset(&cj, 0, sizeof cj);
  cj.mode = '0';
  Put(cj.account, kCounter);
  auto trades = Rows(handle_, VQ_Jjcjcx(&cj, handle_));
  // Three trades come from the seed and the new one is listed last, which is why back() finds
  // order 11.
  ASSERT_EQ(trades.size(), 4u);
  const JjcjcxResult &t = trades.back().jjcj;
  EXPECT_EQ(int32_t{t.lsh}, 11);
  EXPECT_EQ(Text(t.jjdm), "110001");
  EXPECT_EQ(Text(t.jjmc), Gbk("华信成长"));
  EXPECT_EQ(Text(t.zjzh), kCounter);
  EXPECT_EQ(Text(t.cjsl), "810.04");
  EXPECT_EQ(Text(t.cjje), "1000.00");
  EXPECT_EQ(Text(t.cjjg), "1.2345");
  EXPECT_EQ(Text(t.wtje), "1000.00");
  EXPECT_EQ(int32_t{t.errcode}, 0);

  JjjdcjcxInput between;
  std::memset(&between, 0, sizeof between);
  between.mode = '0';
  // Both ends of the date range are included: giving the same day twice returns the trades of that
  // day.
  Put(between.text8_1, "20261104");
  Put(between.text8_2, "20261104");
  Put(between.account, kCounter);
  auto day = Rows(handle_, VQ_Jjjdcjcx(&between, handle_));
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(int32_t{day[0].jjcj.lsh}, 3);
  EXPECT_EQ(Text(day[0].jjcj.cjrq), "20261104");

  QbwtcxInput qb;
  std::memset(&qb, 0, sizeof qb);
  qb.mode = '0';
  Put(qb.text8_1, "20261103");
  Put(qb.text8_2, "20261103");
  Put(qb.account, kCounter);
  auto all = Rows(handle_, VQ_Qbwtcx(&qb, handle_));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(Text(all[1].qbwt.wtrq), "20261103");
  EXPECT_EQ(Text(all[1].qbwt.jjmc), Gbk("长江价值"));
  EXPECT_EQ(Text(all[1].qbwt.jjdm), "210001");
}

// Each case must be refused while the order is being filed, before any funds request, so neither
// cash nor the list of orders may change.
TEST_F(BookTest, OrdersAreRefusedByTheRules) {
  struct Case {
    const char *what, *account, *password, *fund, *amount, *business, *message;
  };
  // The amounts sit where one rule alone decides. For example, 999.99 is one hundredth below the
  // 1000 that the purchase test gets accepted for the same fund, and kPoor has 100.00 against an
  // order of 5000.00.
  const Case cases[] = {
      {"insufficient cash", kPoor, "333333", "110001", "5000.00", "JJSG", "可用资金不足"},
      {"frozen account", kFrozen, "999999", "110001", "1000.00", "JJSG", "账户已冻结"},
      {"unknown account", "000100000077", "111111", "110001", "1000.00", "JJSG", "账户不存在"},
      {"subscription of an open fund", kCounter, "111111", "110001", "1000.00", "JJRG",
       "不在发行期"},
      {"purchase of an issuing fund", kCounter, "111111", "110005", "1000.00", "JJSG", "不能申购"},
      {"purchase of a closed fund", kCounter, "111111", "310003", "1000.00", "JJSG", "不能申购"},
      {"below the smallest purchase", kCounter, "111111", "110001", "999.99", "JJSG", "最低限额"},
      {"amount that is no number", kCounter, "111111", "110001", "12x", "JJSG", "请求格式错误"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Placed p = Buy(c.account, c.password, c.fund, c.amount, c.business);
    EXPECT_EQ(p.rc, -4);
    EXPECT_EQ(int32_t{p.result.serial}, 0);  // untouched: the order request itself failed
    EXPECT_TRUE(Says(ErrorText(), c.message)) << ErrorText();
  }
  EXPECT_EQ(CashOf(kPoor, "333333").first, "100.00");
  // OrdersOf also returns no rows when its query is refused, since its loop does not run for a
  // negative count, so an account without orders gives size 0 either way.
  EXPECT_EQ(OrdersOf(kPoor).size(), 0u);

  // A subscription of an issuing fund is accepted.
  EXPECT_GT(Buy(kCounter, "111111", "110005", "2000", "JJRG").rc, 0) << ErrorText();
}

// The order is filed first and the password is checked only by the funds request that follows. A
// wrong one therefore leaves an order in the book whose cash was never taken.
TEST_F(BookTest, AWrongPasswordLeavesTheOrderUnfundedAndSettlementVoidsIt) {
  Placed p = Buy(kCounter, "654321", "110001", "1000.00");
  EXPECT_EQ(p.rc, -4);
  EXPECT_EQ(p.result.done, '0');  // the order was filed, its funds request failed
  EXPECT_EQ(int32_t{p.result.serial}, 11);  // packed: a copy, not a reference
  EXPECT_TRUE(Says(ErrorText(), "资金密码错误")) << ErrorText();
  // The unpaid order already reserves its amount: the balance stays at 1000000.00 while 1000.00
  // less is available. This query uses the right password, so it is not refused itself.
  EXPECT_EQ(CashOf(kCounter, "111111"),
            std::make_pair(std::string("1000000.00"), std::string("999000.00")));
  EXPECT_EQ(Text(OrdersOf(kCounter, 11)[0].fsbz), Gbk("待扣款"));
  // Settlement does handle the order, but it counts only confirmations, so voiding an unpaid one
  // returns 0.
  EXPECT_EQ(Settle(), 0);
  const auto order = OrdersOf(kCounter, 11)[0];
  EXPECT_EQ(Text(order.fsbz), Gbk("失败"));
  EXPECT_EQ(Text(order.hfbz), Gbk("资金未到账"));
  EXPECT_EQ(UnitsOf(kCounter, "110001").total, "10000.00");
  EXPECT_EQ(CashOf(kCounter, "111111").first, "1000000.00");
}

// A cancellation must name an open order of the same account, and for a counter account it is
// complete only when the refund has gone through.
TEST_F(BookTest, CancellationOnlyOfTheAccountsOpenOrders) {
  // A confirmed order of the seed.
  Placed confirmed = CancelOrder(kCounter, "111111", "110001", 1);
  EXPECT_EQ(confirmed.rc, -4);
  EXPECT_TRUE(Says(ErrorText(), "委托已确认")) << ErrorText();
  // Another customer's order.
  EXPECT_EQ(CancelOrder(kHolder, "222222", "110001", 1).rc, -4);
  // Serial 1 exists, yet the other customer is told that it does not, so the answer differs from
  // the one its owner got above. ErrorText belongs to the latest call on the handle and has to be
  // read before the next one.
  EXPECT_TRUE(Says(ErrorText(), "委托不存在")) << ErrorText();

  // An open purchase: the cash comes back through the funds request.
  Placed p = Buy(kCounter, "111111", "210004", "2500.00");
  ASSERT_GT(p.rc, 0) << ErrorText();
  EXPECT_EQ(CashOf(kCounter, "111111").first, "997500.00");
  // A wrong password refuses the refund, and the order stays open.
  Placed refused = CancelOrder(kCounter, "000000", "210004", p.result.serial);
  EXPECT_EQ(refused.rc, -4);
  EXPECT_EQ(refused.result.done, '0');
  // The cancellation had already begun when the refund was refused, and the order was then
  // reopened. Without that step it would stay in the cancelling state, as the fault tests show.
  EXPECT_EQ(Text(OrdersOf(kCounter, p.result.serial)[0].fsbz), Gbk("已受理"));
  EXPECT_EQ(CashOf(kCounter, "111111").first, "997500.00");

  Placed cancelled = CancelOrder(kCounter, "111111", "210004", p.result.serial);
  ASSERT_GT(cancelled.rc, 0) << ErrorText();
  EXPECT_EQ(cancelled.result.done, '1');
  // A cancellation reports the serial of the order it cancels and takes no new one.
  EXPECT_EQ(int32_t{cancelled.result.serial}, int32_t{p.result.serial});
  EXPECT_EQ(CashOf(kCounter, "111111").first, "1000000.00");
  EXPECT_EQ(Text(OrdersOf(kCounter, p.result.serial)[0].fsbz), Gbk("已撤单"));
  // A second cancellation has to be refused, or the same 2500.00 would be paid back twice.
  EXPECT_EQ(CancelOrder(kCounter, "111111", "210004", p.result.serial).rc, -4);
  EXPECT_TRUE(Says(ErrorText(), "已撤单")) << ErrorText();
  // The cancelled purchase must not be confirmed as well, or the customer would have both the
  // refund and the units.
  EXPECT_EQ(Settle(), 0);

  // The direct account's purchase is given back with the cancellation.
  Placed d = Buy(kDirect, "", "110002", "1000");
  ASSERT_GT(d.rc, 0) << ErrorText();
  ASSERT_GT(CancelOrder(kDirect, "", "110002", d.result.serial).rc, 0) << ErrorText();
  EXPECT_EQ(CashOf(kDirect, "").first, "1000000.00");
}

// A redemption only sets units aside; they leave the holding, and the cash arrives, at settlement.
TEST_F(BookTest, RedemptionFreezesUnitsUntilSettlement) {
  // The holding is 8000.00 units, so this asks for one hundredth too many.
  Placed over = Redeem(kHolder, "310002", "8000.01");
  EXPECT_EQ(over.rc, -4);
  EXPECT_TRUE(Says(ErrorText(), "可用份额不足")) << ErrorText();
  EXPECT_EQ(Redeem(kHolder, "110001", "1").rc, -4);  // not held at all
  EXPECT_EQ(Redeem(kHolder, "210003", "10").rc, -4);  // redemptions suspended
  EXPECT_TRUE(Says(ErrorText(), "不能赎回")) << ErrorText();

  Placed p = Redeem(kHolder, "310002", "1000");
  ASSERT_EQ(p.rc, VQ_ANSWER_LEN_140) << ErrorText();
  EXPECT_EQ(p.result.done, '1');
  // Freezing moves units from available to frozen and leaves the total alone: 8000.00 is 7000.00
  // plus 1000.00.
  const auto frozen = UnitsOf(kHolder, "310002");
  EXPECT_EQ(frozen.total, "8000.00");
  EXPECT_EQ(frozen.available, "7000.00");
  EXPECT_EQ(frozen.frozen, "1000.00");
  // The frozen units cannot be redeemed a second time.
  EXPECT_EQ(Redeem(kHolder, "310002", "7000.01").rc, -4);

  EXPECT_EQ(Settle(), 1);
  const auto after = UnitsOf(kHolder, "310002");
  EXPECT_EQ(after.total, "7000.00");
  EXPECT_EQ(after.frozen, "0.00");
  // The proceeds of 1321.00 are added to the 500000.00 the account had before.
  EXPECT_EQ(CashOf(kHolder, "222222").first, "501321.00");  // 1000 units at 1.3210
}

// A conversion is a single order that takes units from one fund and gives units of another, valued
// through the prices of both.
TEST_F(BookTest, ConversionMovesUnitsWithinOneCompany) {
  ConvertInput in;
  std::memset(&in, 0, sizeof in);
  in.mode = '0';
  Put(in.fund_code, "310002");
  Put(in.account, kHolder);
  Put(in.number, "1000");
  Put(in.target_fund_code, "110001");
  ConvertResult r;
  std::memset(&r, 0, sizeof r);
  EXPECT_EQ(VQ_Jjzh(&in, &r, handle_), -4);
  EXPECT_TRUE(Says(ErrorText(), "不属于同一基金公司")) << ErrorText();

  // Only the target changes from the refused request, so the company of the target fund is what
  // decided it.
  Put(in.target_fund_code, "310001");
  ASSERT_EQ(VQ_Jjzh(&in, &r, handle_), VQ_ANSWER_LEN_150) << ErrorText();
  EXPECT_EQ(r.done, '1');
  EXPECT_EQ(int32_t{r.serial}, 11);
  EXPECT_EQ(UnitsOf(kHolder, "310002").frozen, "1000.00");
  // Both sides of the conversion count as one confirmed order. Until then the units of the source
  // fund are merely frozen, as in a redemption.
  EXPECT_EQ(Settle(), 1);
  EXPECT_EQ(UnitsOf(kHolder, "310002").total, "7000.00");
  // 1000 units at 1.3210 are 1321.00, which buy 1507.13 units at 0.8765.
  EXPECT_EQ(UnitsOf(kHolder, "310001").total, "5507.13");
}

// Changing the dividend mode takes a serial from the same sequence as orders do, but it needs a
// holding of the fund.
TEST_F(BookTest, DividendModeOfAHolding) {
  ZtzfsInput in;
  std::memset(&in, 0, sizeof in);
  in.mode = '0';
  Put(in.fund_code, "110001");
  Put(in.account, kCounter);
  in.option = '1';
  Put(in.text6, "110003");
  ZtzfsResult r;
  std::memset(&r, 0, sizeof r);
  ASSERT_EQ(VQ_Ztzfs(&in, &r, handle_), VQ_ANSWER_LEN_170) << ErrorText();
  EXPECT_EQ(r.done, '1');
  EXPECT_EQ(int32_t{r.serial}, 11);
  EXPECT_EQ(Text(r.field2), "010000000001");
  EXPECT_EQ(Text(r.field3), "0.00");
  EXPECT_EQ(Text(r.field4), "01");
  EXPECT_EQ(Text(r.field5), "FHFS");
  Put(in.fund_code, "410001");  // not held
  std::memset(&r, 0, sizeof r);
  EXPECT_EQ(VQ_Ztzfs(&in, &r, handle_), -4);
  // This compares with the byte 0 that memset left, not with the character '0': the refused call
  // did not write the flag, unlike VQ_Szzjyzh, which sets it to '0'.
  EXPECT_EQ(r.done, 0);

  // A holding redeemed in full is held no more: the holdings query leaves
  // it out, and its dividend mode is refused as that of a fund not held.
  ASSERT_GT(Redeem(kCounter, "110003", "20000").rc, 0) << ErrorText();
  // Only the redemption is counted, although the dividend change above was given a serial as well.
  EXPECT_EQ(Settle(), 1);
  EXPECT_EQ(UnitsOf(kCounter, "110003").total, "");
  // The count is taken before the refused request and compared after it, to show that the refusal
  // filed no order.
  const std::size_t orders = OrdersOf(kCounter).size();
  Put(in.fund_code, "110003");
  Put(in.text6, "");
  std::memset(&r, 0, sizeof r);
  EXPECT_EQ(VQ_Ztzfs(&in, &r, handle_), -4);
  EXPECT_TRUE(Says(ErrorText(), "没有该基金的份额")) << ErrorText();
  EXPECT_EQ(OrdersOf(kCounter).size(), orders);
}

// Opens the book again twice, once with an order still open and once after settlement, so both
// states must have reached the database file.
TEST_F(BookTest, TheBookOutlivesTheSimulator) {
  Placed p = Buy(kCounter, "111111", "110001", "3000");
  ASSERT_GT(p.rc, 0) << ErrorText();
  // OpenBook closes the old book before it opens the file again. The connection survives, because
  // the server's handler looks up book_ at each request.
  OpenBook();  // as a restart does
  EXPECT_EQ(CashOf(kCounter, "111111").first, "997000.00");
  ASSERT_EQ(OrdersOf(kCounter, p.result.serial).size(), 1u);
  EXPECT_EQ(Settle(), 1);
  OpenBook();
  // 3000.00 at 1.2345 buy 2430.13 units, which are added to the 10000.00 of the seed.
  EXPECT_EQ(UnitsOf(kCounter, "110001").total, "12430.13");
}


// The longer input record leads to the same order and funds steps as Buy, so cash and units must
// come out by the same rules.
TEST_F(BookTest, PurchaseWithTheLongerCustomerRecord) {
  PurchaseKhInput in;
  std::memset(&in, 0, sizeof in);
  in.mode = '0';
  Put(in.fund_code, "410003");
  Put(in.account, kCounter);
  Put(in.funds_password, "111111");
  Put(in.text20_1, "REMARK");
  in.option = 'A';
  Put(in.number, "1660");
  Put(in.business_code, "JJSG");
  TradeResult r;
  std::memset(&r, 0, sizeof r);
  ASSERT_GT(VQ_Jjmrkh(&in, &r, handle_), 0) << ErrorText();
  EXPECT_EQ(r.done, '1');
  EXPECT_EQ(CashOf(kCounter, "111111").first, "998340.00");
  EXPECT_EQ(Settle(), 1);
  EXPECT_EQ(UnitsOf(kCounter, "410003").total, "1000.00");  // 1660.00 at 1.6600
}

// Several store connections on one book at once, as the simulator's store
// threads run them: every order is filed once and the cash adds up.
TEST_F(BookTest, StoreThreadsShareTheBook) {
  // The 4 threads file 100 orders of 1000 each, so the direct account must fall from 1000000.00 to
  // exactly 900000.00. A lost update would leave more cash, and an order filed twice would leave
  // less.
  constexpr int kThreads = 4, kOrders = 25;
  std::vector<std::thread> threads;
  std::atomic<int> accepted{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::string error;
      // Each thread opens a book of its own on the shared file instead of using book_, which the
      // fixture guards with mutex_. The threads therefore meet only in the database.
      auto book = sim::Book::Open(db_path_, {}, &error);
      // A failed ASSERT leaves only this thread's function. The other threads go on, and the total
      // of accepted orders then falls short below.
      ASSERT_NE(book, nullptr) << error;
      for (int i = 0; i < kOrders; ++i) {
        // The request goes straight to the book without the library or the network, so the fields
        // must stand in the order that the book reads them.
        peer::Request r;
        r.function_number = 30000130;
        r.operation_mode = 0;
        r.fields = {"110002", kDirect, "A", "1000", "0", "", "JJSG", "", ""};
        const sim::Answer a = book->Handle(r);
        if (a.outcome == "ok") ++accepted;
      }
    });
  }
  // Joining comes before the checks, since the threads use the counter and the fixture by
  // reference and the totals are final only when all have finished.
  for (auto &t : threads) t.join();
  EXPECT_EQ(accepted.load(), kThreads * kOrders);
  EXPECT_EQ(CashOf(kDirect, "").first, "900000.00");
  // The 2 are the orders that the seed already holds for this account.
  EXPECT_EQ(OrdersOf(kDirect).size(), 2u + kThreads * kOrders);
}

}  // namespace
}  // namespace verez::simtest
