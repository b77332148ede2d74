// The SQLite book: the request table, the business rules and the answers.
//
// Every request is looked up by its function number in kRoutes; a number
// that several request types share is told apart by the number of payload
// fields.  The handler runs inside one transaction, which commits only when
// the handler returns an answer: a refusal (Refuse) or a store error rolls
// everything of that request back.
//
// Answers are built by two small engines from tables: a table answer from
// rows of {field name, width, SQL expression}, a text answer from a list of
// SQL expressions whose values become the fields in order.  Texts are UTF-8
// in the book and converted to GBK on the way out.
#include "book.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <span>
#include <variant>

#include "gbk.h"
#include "schema.h"
#include "store.h"

namespace verez::sim {
namespace {

// ---------------------------------------------------------------------------
// Error answers: code and message (UTF-8 here, GBK on the wire).

enum Code : int {
  kUnknownFunction = 1001,  // 未知的功能号
  kMalformed = 1002,        // 请求格式错误
  kBadMode = 1003,          // 操作方式非法
  kNoAccount = 1010,        // 账户不存在
  kBadPassword = 1011,      // 资金密码错误
  kFrozen = 1012,           // 账户已冻结
  kWrongKind = 1013,        // 账户类别不符
  kNotHisAccount = 1014,    // 交易账号不属于该账户
  kNoFund = 1020,           // 基金不存在
  kFundState = 1021,        // 基金状态不允许该业务
  kBadBusiness = 1022,      // 业务代码非法
  kNoCash = 1030,           // 可用资金不足
  kNoUnits = 1031,          // 可用份额不足
  kBadAmount = 1032,        // 金额或份额非法
  kNoOrder = 1040,          // 委托不存在
  kConfirmed = 1041,        // 委托已确认，不能撤单
  kOrderState = 1042,       // 委托状态不允许
  kOtherCompany = 1050,     // 转换的两只基金不属于同一基金公司
  kNoHolder = 1060,         // 股东代码不存在
  kNoSecurity = 1061,       // 证券代码不存在
  kNoCounter = 1070,        // 柜台不存在
  kNoBank = 1080,           // 银行或银行账号不符
  kNoTransfer = 1081,       // 转账委托不存在
  kStore = 1099,            // 数据库错误
};

struct Refusal {
  int code;
  std::string message;  // UTF-8
};
[[noreturn]] void Refuse(int code, std::string message) { throw Refusal{code, std::move(message)}; }

// Accepted operation modes (header byte 40): 0 to 9.
constexpr int kHighestMode = 9;

// The most bytes one run of an answer may hold: the client's text buffer
// is 4096 bytes and a run must stay below it.
constexpr std::size_t kMaxRun = 4095;

std::string Today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char s[16];
  std::strftime(s, sizeof s, "%Y%m%d", &tm);
  return s;
}
std::string Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char s[16];
  std::strftime(s, sizeof s, "%H%M%S", &tm);
  return s;
}

// ---------------------------------------------------------------------------
// The answer engines.

// A GBK text cut to a field's width without splitting a two-byte
// character (a lead byte is 0x81 or above).
std::string FitGbk(std::string text, int width) {
  const std::size_t limit = static_cast<std::size_t>(width);
  if (text.size() <= limit) return text;
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t step = static_cast<unsigned char>(text[end]) >= 0x81 ? 2 : 1;
    if (end + step > limit) break;
    end += step;
  }
  text.resize(end);
  return text;
}

using Param = std::variant<std::int64_t, std::string>;
using Params = std::vector<Param>;

// One field of a table answer: its name and width on the wire and the SQL
// expression it is read from.
struct Column {
  const char *name;
  int width;
  const char *source;
};

// Names of the order states and businesses, for the answers.
constexpr const char *kStateName =
    "CASE o.state WHEN 'W' THEN '待扣款' WHEN 'O' THEN '已受理' WHEN 'K' THEN '撤单中' "
    "WHEN 'C' THEN '已确认' WHEN 'X' THEN '已撤单' ELSE '失败' END";
constexpr const char *kBusinessName =
    "CASE o.business WHEN 'JJRG' THEN '基金认购' WHEN 'JJSG' THEN '基金申购' "
    "WHEN 'YYRG' THEN '基金预约认购' WHEN 'YYSG' THEN '基金预约申购' "
    "WHEN 'JJSH' THEN '基金赎回' WHEN 'YYSH' THEN '基金预约赎回' "
    "WHEN 'JJZH' THEN '基金转换' ELSE '分红方式设置' END";

// ---- Fund answers ---------------------------------------------------------

constexpr Column kFundCodes[] = {  // 110
    {"JJDM", 6, "f.code"},
    {"JJMC", 8, "f.name"},
    {"ZTBZ", 1, "f.state"},
    {"FXZS", 18, "dec(f.issue_units, 2)"},
    {"FXJG", 18, "dec(f.issue_price, 4)"},
    {"JJJG", 18, "dec(f.nav, 4)"},
    {"GRZDRGJE", 18, "dec(f.min_individual, 2)"},
    {"FRZDRGJE", 18, "dec(f.min_institution, 2)"},
    {"ZDCYFE", 18, "dec(f.min_holding, 2)"},
    {"ZGSHFE", 18, "dec(f.max_redeem, 2)"},
    {"GRZGCYBL", 18, "f.max_ratio_individual"},
    {"FRZGCYBL", 18, "f.max_ratio_institution"},
};
constexpr const char *kFundsFrom =
    "FROM funds f JOIN companies c ON c.code = f.company WHERE ?1 = '' OR f.code = ?1 "
    "ORDER BY f.code";

constexpr Column kFundInfo[] = {  // 111
    {"JJDM", 6, "f.code"},
    {"DJGSJC", 8, "c.short_name"},
    {"JJMC", 8, "f.name"},
    {"ZTBZ", 1, "f.state"},
    {"FXZS", 18, "dec(f.issue_units, 2)"},
    {"FXJG", 18, "dec(f.issue_price, 4)"},
    {"JJJG", 18, "dec(f.nav, 4)"},
    {"GRZDRGJE", 18, "dec(f.min_individual, 2)"},
    {"FRZDRGJE", 18, "dec(f.min_institution, 2)"},
    {"ZDCYFE", 18, "dec(f.min_holding, 2)"},
    {"ZGSHFE", 18, "dec(f.max_redeem, 2)"},
    {"SFFS", 8, "f.charge_mode"},
};

constexpr Column kFundBusinesses[] = {  // 112: one row per business a fund allows now
    {"JJDM", 6, "f.code"},
    {"DJGSJC", 8, "c.short_name"},
    {"JJMC", 8, "f.name"},
    {"ZTBZ", 1, "f.state"},
    {"FXZS", 18, "dec(f.issue_units, 2)"},
    {"JYLXMC", 29, "b.name"},
    {"GRZDFSS", 18, "dec(CASE b.unit WHEN 'A' THEN f.min_individual ELSE f.min_holding END, 2)"},
    {"FRZDFSS", 18, "dec(CASE b.unit WHEN 'A' THEN f.min_institution ELSE f.min_holding END, 2)"},
    {"FXJG", 18, "dec(f.issue_price, 4)"},
    {"JJJG", 18, "dec(f.nav, 4)"},
    {"SFFS", 8, "f.charge_mode"},
};
// Which fund states allow which business: the same rule the orders follow.
constexpr const char *kFundBusinessesFrom =
    "FROM funds f JOIN companies c ON c.code = f.company JOIN ("
    "SELECT 'JJRG' AS code, '基金认购' AS name, '1' AS states, 'A' AS unit "
    "UNION ALL SELECT 'YYRG', '基金预约认购', '1', 'A' "
    "UNION ALL SELECT 'JJSG', '基金申购', '03', 'A' "
    "UNION ALL SELECT 'YYSG', '基金预约申购', '03', 'A' "
    "UNION ALL SELECT 'JJSH', '基金赎回', '02', 'U' "
    "UNION ALL SELECT 'YYSH', '基金预约赎回', '02', 'U' "
    "UNION ALL SELECT 'JJZH', '基金转换', '02', 'U') AS b "
    "ON instr(b.states, f.state) > 0 "
    "WHERE (?1 = '' OR f.code = ?1) AND (?2 = '' OR b.code = ?2) ORDER BY f.code, b.code";

constexpr Column kHoldings[] = {  // 120
    {"TADM", 12, "t.ta_account"},
    {"JJDM", 6, "h.fund"},
    {"JJMC", 8, "f.name"},
    {"ZRGFYE", 18, "dec(h.units_yesterday, 2)"},
    {"GFYE", 18, "dec(h.units, 2)"},
    {"GFKYS", 18, "dec(h.units - h.frozen, 2)"},
    {"GFYCDJS", 18, "dec(h.frozen, 2)"},
    // Units times net asset value, rounded to the cent, taken apart so that
    // no product outgrows 64 bits: SQLite would go on in floating point,
    // a cent or more off for a large holding.
    {"ZQSZ", 18, "dec(h.units / 10000 * f.nav + (h.units % 10000 * f.nav + 5000) / 10000, 2)"},
};
constexpr const char *kHoldingsFrom =
    "FROM holdings h JOIN funds f ON f.code = h.fund "
    "LEFT JOIN ta_accounts t ON t.account = h.account AND t.company = f.company "
    "WHERE h.account = ?1 AND (?2 = '' OR h.fund = ?2) AND h.units > 0 ORDER BY h.fund";

constexpr Column kOrders[] = {  // 190, and with three more fields 280
    {"JJDM", 6, "o.fund"},
    {"TADM", 12, "t.ta_account"},
    {"JYZH", 12, "(SELECT trading_account FROM trading_accounts j "
                 "WHERE j.account = o.account AND j.main = 1)"},
    {"LSH", 10, "o.serial"},
    {"JYLX", 29, kBusinessName},
    {"WTJE", 18, "dec(o.amount, 2)"},
    {"WTSL", 18, "dec(o.units, 2)"},
    {"WTSJ", 8, "substr(o.order_time, 1, 2) || ':' || substr(o.order_time, 3, 2) || ':' || "
                "substr(o.order_time, 5, 2)"},
    {"SHFS", 4, "o.state"},
    {"FSBZ", 40, kStateName},
    {"HFBZ", 40, "o.info"},
    {"WTERRINFO", 29, "CASE WHEN o.state = 'F' THEN o.info ELSE '' END"},
    {"WTRQ", 8, "o.order_date"},
    {"JJMC", 8, "f.name"},
};
constexpr std::span<const Column> kOrders190(kOrders, 11);
constexpr const char *kOrdersFrom =
    "FROM orders o JOIN funds f ON f.code = o.fund "
    "LEFT JOIN ta_accounts t ON t.account = o.account AND t.company = f.company "
    "WHERE o.account = ?1 AND (?2 = '' OR o.fund = ?2) AND (?3 = 0 OR o.serial = ?3) "
    "ORDER BY o.serial";
constexpr const char *kOrdersBetweenFrom =
    "FROM orders o JOIN funds f ON f.code = o.fund "
    "LEFT JOIN ta_accounts t ON t.account = o.account AND t.company = f.company "
    "WHERE o.account = ?1 AND (?2 = '' OR o.fund = ?2) AND (?3 = '' OR o.order_date >= ?3) "
    "AND (?4 = '' OR o.order_date <= ?4) ORDER BY o.serial";

constexpr Column kTrades[] = {  // 200 and 310
    {"TADM", 12, "t.ta_account"},
    {"JYZH", 12, "(SELECT trading_account FROM trading_accounts j "
                 "WHERE j.account = o.account AND j.main = 1)"},
    {"ZJZH", 13, "o.account"},
    {"JJMC", 8, "f.name"},
    {"JJDM", 6, "o.fund"},
    {"WTRQ", 8, "o.order_date"},
    {"LSH", 10, "o.serial"},
    {"WTSL", 18, "dec(o.units, 2)"},
    {"WTJE", 18, "dec(o.amount, 2)"},
    {"CJRQ", 8, "d.trade_date"},
    {"CJSL", 18, "dec(d.units, 2)"},
    {"CJJE", 18, "dec(d.amount, 2)"},
    {"CJJG", 18, "dec(d.price, 4)"},
    {"JYLX", 29, kBusinessName},
    {"ERRCODE", 6, "d.errcode"},
};
constexpr const char *kTradesFrom =
    "FROM trades d JOIN orders o ON o.serial = d.serial JOIN funds f ON f.code = d.fund "
    "LEFT JOIN ta_accounts t ON t.account = d.account AND t.company = f.company "
    "WHERE d.account = ?1 AND (?2 = '' OR d.trade_date >= ?2) AND (?3 = '' OR d.trade_date <= ?3) "
    "ORDER BY d.id";

constexpr Column kTaAccounts[] = {  // 210
    {"ZHZT", 1, "t.state"},
    {"TADM", 12, "t.ta_account"},
    {"GDXM", 16, "u.name"},
    {"ZJHM", 18, "u.id_number"},
};
constexpr const char *kTaAccountsFrom =
    "FROM ta_accounts t JOIN customers u ON u.account = t.account "
    "WHERE t.account = ?1 AND (?2 = '' OR t.company = (SELECT company FROM funds WHERE code = ?2)) "
    "ORDER BY t.company";

constexpr Column kTradingAccounts[] = {  // 250
    {"JYZH", 12, "trading_account"},
};
constexpr Column kTradingAccountsMain[] = {  // 260
    {"JYZH", 12, "trading_account"},
    {"MAINJYZH", 1, "main"},
};
constexpr const char *kTradingAccountsFrom =
    "FROM trading_accounts WHERE account = ?1 ORDER BY trading_account";

constexpr Column kDividends[] = {  // 290
    {"FHRQ", 8, "d.pay_date"},
    {"JJDM", 6, "d.fund"},
    {"JJMC", 8, "f.name"},
    {"FHDJGS", 18, "dec(d.basis_units, 2)"},
    {"DJGSDM", 2, "f.company"},
    {"ZJZH", 13, "d.account"},
    {"TADM", 12, "t.ta_account"},
    {"YYBDM", 4, "u.branch"},
    {"CITY", 4, "'BJ'"},
    {"FHBZ", 1, "d.mode"},
    {"FHJE", 18, "dec(d.amount, 2)"},
    {"FHGS", 18, "dec(d.reinvested_units, 2)"},
    {"FHBL", 6, "dec(d.per_unit, 4)"},
    {"MGFHJE", 18, "dec(d.per_unit, 4)"},
    {"SXF", 18, "dec(d.fee, 2)"},
    {"YHS", 8, "'0.00'"},
    {"ZF1", 8, "''"},
    {"ZF2", 8, "''"},
};
constexpr const char *kDividendsFrom =
    "FROM dividends d JOIN funds f ON f.code = d.fund JOIN customers u ON u.account = d.account "
    "LEFT JOIN ta_accounts t ON t.account = d.account AND t.company = f.company "
    "WHERE d.account = ?1 AND (?2 = '' OR d.fund = ?2) AND (?3 = '' OR d.pay_date >= ?3) "
    "AND (?4 = '' OR d.pay_date <= ?4) ORDER BY d.pay_date, d.id";

// The text answer of every order (130 to 170): serial, TA account, the
// amount that the funds step still has to move (negative: to take from
// cash, positive: to give back), fund company, business, contract number,
// and the funds ticket that a funds request (103, 105) names the order by.
constexpr const char *kOrderAnswer[] = {
    "o.serial", "t.ta_account", "dec(%AMOUNT%, 2)", "f.company", "o.business", "o.contract",
    "printf('%08d', o.serial)"};
constexpr const char *kOrderAnswerFrom =
    "FROM orders o JOIN funds f ON f.code = o.fund "
    "LEFT JOIN ta_accounts t ON t.account = o.account AND t.company = f.company "
    "WHERE o.serial = ?1";

constexpr const char *kCounterAnswer[] = {  // 240
    "code", "branch", "name", "address", "phone", "teller", "teller_name", "tellers", "state",
    "city"};
constexpr const char *kCounterFrom = "FROM counters WHERE ?1 = '' OR code = ?1 ORDER BY code LIMIT 1";

// ---- Securities and bank answers -----------------------------------------

constexpr Column kExchanges[] = {  // 0
    {"JYSDM", 1, "code"},         {"JYSJC", 6, "short_name"},
    {"JYSBS", 4, "mark"},         {"HBDM", 1, "currency"},
    {"GDDMCD", 4, "holder_len"},  {"NBGDDMCD", 4, "inner_holder_len"},
    {"ZQDMCD", 4, "code_len"},    {"NBZQDMCD", 4, "inner_code_len"},
};
constexpr Column kCurrencies[] = {  // 1
    {"HBDM", 1, "code"}, {"HBBS", 4, "mark"}, {"HBMC", 8, "name"}};
constexpr Column kBanks[] = {  // 2
    {"HBDM", 1, "currency"},          {"YHDM", 2, "code"},
    {"YHMC", 8, "name"},              {"FQFX", 1, "direction"},
    {"YHMMCD", 4, "password_len"},    {"ZR_ZJMM", 2, "in_funds_pw"},
    {"ZR_CZMM", 2, "in_bank_pw"},     {"ZC_ZJMM", 2, "out_funds_pw"},
    {"ZC_CZMM", 2, "out_bank_pw"},    {"YHGM", 2, "change_pw"},
    {"YHGM_ZJMM", 2, "change_funds_pw"}, {"YHGM_CZMM", 2, "change_bank_pw"},
    {"YHYE", 2, "balance"},           {"YHYE_ZJMM", 2, "balance_funds_pw"},
    {"YHYE_CZMM", 2, "balance_bank_pw"}, {"JW", 4, "jw"},
    {"TIMEOUT", 4, "timeout"},
};
constexpr Column kSecurities[] = {  // 3
    {"JYSDM", 1, "s.exchange"}, {"JYSJC", 6, "e.short_name"}, {"ZQDM", 7, "s.code"},
    {"ZQMC", 8, "s.name"},      {"NBZQDM", 7, "s.inner_code"}, {"PYBM", 4, "s.pinyin"},
};
constexpr Column kOrderPlaced[] = {  // 4
    {"JYSDM", 1, "exchange"}, {"GDDM", 10, "holder"}, {"HTXH", 6, "contract"}};
constexpr Column kHolders[] = {  // 5 (6 has the same fields in another order)
    {"ZJZH", 12, "h.account"}, {"JYSDM", 1, "h.exchange"}, {"JYSJC", 6, "e.short_name"},
    {"GDDM", 10, "h.holder"},  {"GDXM", 12, "h.name"},
};
constexpr Column kCash[] = {  // 12
    {"ZJZH", 12, "account"}, {"HBDM", 1, "'0'"}, {"ZJYE", 18, "dec(cash, 2)"},
    {"ZJKYS", 18, "dec(cash, 2)"}};
constexpr Column kPositions[] = {  // 13
    {"JYSDM", 1, "p.exchange"},
    {"JYSJC", 6, "e.short_name"},
    {"GDDM", 10, "p.holder"},
    {"GDXM", 12, "h.name"},
    {"ZQDM", 7, "p.security"},
    {"ZQMC", 8, "s.name"},
    {"GFYE", 14, "p.quantity"},
    {"GFKYS", 14, "p.available"},
    {"MRDJS", 14, "p.buy_frozen"},
    {"MCDJS", 14, "p.sell_frozen"},
    {"YCDJS", 14, "0"},
    {"CKCB", 16, "dec(p.cost, 2)"},
    {"CKCBJG", 12, "dec(CASE WHEN p.quantity > 0 THEN p.cost * 10 / p.quantity ELSE 0 END, 3)"},
    {"CKSZ", 16, "dec(p.quantity * s.price / 10, 2)"},
    {"CKSZJG", 12, "dec(s.price, 3)"},
    {"CKYK", 16, "dec(p.quantity * s.price / 10 - p.cost, 2)"},
};
constexpr const char *kPositionsFrom =
    "FROM positions p JOIN shareholders h ON h.holder = p.holder "
    "JOIN securities s ON s.exchange = p.exchange AND s.code = p.security "
    "JOIN exchanges e ON e.code = p.exchange "
    "WHERE h.account = ?1 AND (?2 = '' OR p.exchange = ?2) AND (?3 = '' OR p.security = ?3) "
    "ORDER BY p.holder, p.security";

// Securities orders (14, and 15 with the date first).
constexpr const char *kSideName = "CASE o.side WHEN 'B' THEN '买入' ELSE '卖出' END";
constexpr Column kSecOrders[] = {  // 14
    {"WTSJ", 8, "o.order_time"},
    {"HTXH", 6, "o.contract"},
    {"JYSDM", 1, "o.exchange"},
    {"JYSJC", 6, "e.short_name"},
    {"GDDM", 10, "o.holder"},
    {"GDXM", 12, "h.name"},
    {"ZQDM", 7, "o.security"},
    {"ZQMC", 8, "s.name"},
    {"MMLB", 1, "o.side"},
    {"MMLBSM", 8, kSideName},
    {"CDBZ", 1, "CASE WHEN o.cancelled > 0 THEN '1' ELSE '0' END"},
    {"CDBZSM", 8, "CASE WHEN o.cancelled > 0 THEN '已撤单' WHEN o.filled > 0 THEN '已成交' "
                  "ELSE '已报' END"},
    {"WTJG", 12, "dec(o.price, 3)"},
    {"WTSL", 12, "o.quantity"},
    {"CJJG", 12, "dec(o.fill_price, 3)"},
    {"CJSL", 12, "o.filled"},
    {"CDSL", 12, "o.cancelled"},
};
constexpr Column kSecOrderHistory[] = {  // 15
    {"WTRQ", 8, "o.order_date"},     {"HTXH", 6, "o.contract"},  {"JYSJC", 6, "e.short_name"},
    {"GDDM", 10, "o.holder"},        {"GDXM", 12, "h.name"},     {"ZQDM", 7, "o.security"},
    {"ZQMC", 8, "s.name"},           {"MMLB", 1, "o.side"},      {"MMLBSM", 8, kSideName},
    {"WTJG", 12, "dec(o.price, 3)"}, {"WTSL", 12, "o.quantity"}, {"CJJG", 12, "dec(o.fill_price, 3)"},
    {"CJSL", 12, "o.filled"},        {"CDSL", 12, "o.cancelled"},
};
constexpr const char *kSecOrdersFrom =
    "FROM sec_orders o JOIN shareholders h ON h.holder = o.holder "
    "JOIN securities s ON s.exchange = o.exchange AND s.code = o.security "
    "JOIN exchanges e ON e.code = o.exchange "
    "WHERE h.account = ?1 AND (?2 = '' OR o.exchange = ?2) AND (?3 = '' OR o.security = ?3) "
    "AND (?4 = '' OR o.order_date >= ?4) AND (?5 = '' OR o.order_date <= ?5) ORDER BY o.contract";

constexpr Column kSecTrades[] = {  // 16
    {"JYSDM", 1, "d.exchange"},
    {"HTXH", 6, "d.contract"},
    {"JYSJC", 6, "e.short_name"},
    {"GDDM", 10, "d.holder"},
    {"GDXM", 12, "h.name"},
    {"ZQDM", 7, "d.security"},
    {"ZQMC", 8, "s.name"},
    {"MMLB", 1, "d.side"},
    {"MMLBSM", 8, "CASE d.side WHEN 'B' THEN '买入' ELSE '卖出' END"},
    {"WTSJ", 8, "(SELECT order_time FROM sec_orders WHERE contract = d.contract)"},
    {"CJSJ", 8, "d.trade_time"},
    {"WTJG", 12, "dec((SELECT price FROM sec_orders WHERE contract = d.contract), 3)"},
    {"WTSL", 12, "(SELECT quantity FROM sec_orders WHERE contract = d.contract)"},
    {"CJJG", 12, "dec(d.price, 3)"},
    {"CJSL", 12, "d.quantity"},
    {"CJJE", 16, "dec(d.amount, 2)"},
};
// Settlement records (18) and fund flow (19) share these fields; 18 adds
// the exchange and the summary code, whose hundreds digit tells buying (0,
// code 4001) from selling (1, code 4101).
constexpr Column kSettlement[] = {  // 18
    {"WTRQ", 8, "d.trade_date"},
    {"HTXH", 6, "d.contract"},
    {"JYSDM", 1, "d.exchange"},
    {"JYSJC", 6, "e.short_name"},
    {"GDDM", 10, "d.holder"},
    {"GDXM", 12, "h.name"},
    {"ZQDM", 7, "d.security"},
    {"ZQMC", 8, "s.name"},
    {"ZYDMSM", 12, "d.summary"},
    {"ZYDM", 6, "d.summary_code"},
    {"WTJG", 12, "dec((SELECT price FROM sec_orders WHERE contract = d.contract), 3)"},
    {"WTSL", 12, "(SELECT quantity FROM sec_orders WHERE contract = d.contract)"},
    {"CJJG", 12, "dec(d.price, 3)"},
    {"CJSL", 12, "d.quantity"},
    {"CJJE", 16, "dec(d.amount, 2)"},
    {"SXF", 12, "dec(d.fee * 10, 3)"},
    {"YHS", 12, "dec(d.stamp_tax * 10, 3)"},
    {"GHF", 12, "dec(d.transfer_fee * 10, 3)"},
    {"QSF", 12, "'0.000'"},
    {"JYGF", 12, "'0.000'"},
    {"WTDF", 12, "'0.000'"},
    {"CJDF", 12, "'0.000'"},
    {"CDDF", 12, "'0.000'"},
    {"ZJFSS", 16, "dec(CASE d.side WHEN 'B' THEN -(d.amount + d.fee + d.stamp_tax + d.transfer_fee) "
                  "ELSE d.amount - d.fee - d.stamp_tax - d.transfer_fee END, 2)"},
    {"ZJBCYE", 16, "dec(d.cash_after, 2)"},
    {"GFBCYE", 12, "d.units_after"},
};
constexpr Column kFundFlow[] = {  // 19
    {"FSRQ", 8, "d.trade_date"},
    {"HTXH", 6, "d.contract"},
    {"JYSJC", 6, "e.short_name"},
    {"GDDM", 10, "d.holder"},
    {"GDXM", 12, "h.name"},
    {"ZQDM", 7, "d.security"},
    {"ZQMC", 8, "s.name"},
    {"ZYDMSM", 12, "d.summary"},
    {"WTJG", 12, "dec((SELECT price FROM sec_orders WHERE contract = d.contract), 3)"},
    {"WTSL", 12, "(SELECT quantity FROM sec_orders WHERE contract = d.contract)"},
    {"CJJG", 12, "dec(d.price, 3)"},
    {"CJSL", 12, "d.quantity"},
    {"CJJE", 16, "dec(d.amount, 2)"},
    {"SXF", 12, "dec(d.fee * 10, 3)"},
    {"YHS", 12, "dec(d.stamp_tax * 10, 3)"},
    {"GHF", 12, "dec(d.transfer_fee * 10, 3)"},
    {"QSF", 12, "'0.000'"},
    {"JYGF", 12, "'0.000'"},
    {"WTDF", 12, "'0.000'"},
    {"CJDF", 12, "'0.000'"},
    {"CDDF", 12, "'0.000'"},
    {"ZJFSS", 16, "dec(CASE d.side WHEN 'B' THEN -(d.amount + d.fee + d.stamp_tax + d.transfer_fee) "
                  "ELSE d.amount - d.fee - d.stamp_tax - d.transfer_fee END, 2)"},
    {"ZJBCYE", 16, "dec(d.cash_after, 2)"},
    {"GFBCYE", 12, "d.units_after"},
};
constexpr const char *kSecTradesFrom =
    "FROM sec_trades d JOIN shareholders h ON h.holder = d.holder "
    "JOIN securities s ON s.exchange = d.exchange AND s.code = d.security "
    "JOIN exchanges e ON e.code = d.exchange "
    "WHERE h.account = ?1 AND (?2 = '' OR d.exchange = ?2) AND (?3 = '' OR d.security = ?3) "
    "AND (?4 = '' OR d.trade_date >= ?4) AND (?5 = '' OR d.trade_date <= ?5) ORDER BY d.id";

constexpr Column kAllotments[] = {  // 17
    {"RQ", 8, "a.allot_date"},   {"JYSJC", 6, "e.short_name"}, {"GDDM", 10, "a.holder"},
    {"GDXM", 12, "h.name"},      {"HTXH", 6, "a.contract"},    {"ZQDM", 7, "a.security"},
    {"ZQMC", 8, "'新股申购'"},   {"CJSL", 12, "a.quantity"},   {"SGPH", 20, "a.first_number"},
    {"ZQBZSM", 8, "a.note"},
};
constexpr const char *kAllotmentsFrom =
    "FROM allotments a JOIN shareholders h ON h.holder = a.holder "
    "JOIN exchanges e ON e.code = a.exchange WHERE h.account = ?1 ORDER BY a.allot_date";

// Bank transfers (23, and the polls of 20, 21 and 22).  CLJG and CJBZ
// stay empty while the transfer is pending.
constexpr Column kTransfers[] = {
    {"WTSJ", 8, "x.made_time"},
    {"YHDM", 2, "x.bank"},
    {"YHMC", 8, "b.name"},
    {"HTXH", 6, "x.contract"},
    {"CQLBSM", 8, "CASE x.kind WHEN '1' THEN '银行转入' WHEN '2' THEN '转出银行' "
                  "WHEN '3' THEN '查询余额' ELSE '修改密码' END"},
    {"WTJE", 16, "dec(x.amount, 2)"},
    {"ZTSM", 8, "CASE WHEN x.polls_left > 0 THEN '处理中' ELSE x.note END"},
    {"YHYE", 16, "CASE WHEN x.polls_left > 0 THEN '' ELSE dec(x.bank_balance, 2) END"},
    {"FQFXSM", 7, "'券商'"},
    {"CLJG", 1, "CASE WHEN x.polls_left > 0 THEN '' ELSE x.outcome END"},
    {"CJBZ", 1, "CASE WHEN x.polls_left > 0 THEN '' ELSE x.outcome END"},
};
constexpr const char *kTransfersFrom =
    "FROM transfers x JOIN banks b ON b.code = x.bank "
    "WHERE x.account = ?1 AND (?2 = 0 OR x.contract = ?2) ORDER BY x.contract";

constexpr Column kCashMoves[] = {  // 28
    {"FSRQ", 8, "m.move_date"}, {"FSSJ", 8, "m.move_time"}, {"ZJZH", 12, "m.account"},
    {"ZJFSS", 16, "dec(m.amount, 2)"}, {"HBMC", 8, "'人民币'"}, {"CXFLBSM", 16, "m.kind"},
    {"CZFSSM", 8, "m.method"},
};
constexpr const char *kCashMovesFrom =
    "FROM cash_moves m WHERE m.account = ?1 AND (?2 = '' OR m.move_date >= ?2) "
    "AND (?3 = '' OR m.move_date <= ?3) ORDER BY m.id";

constexpr Column kBranches[] = {  // 30
    {"YYBDM", 4, "code"}, {"YYBMC", 10, "name"}, {"ZJZHQZ", 10, "account_prefix"},
    {"FZDM", 4, "group_code"}};

// ---------------------------------------------------------------------------

struct Customer {
  std::string account;
  std::string state;
  std::int64_t cash = 0;
  bool direct = false;  // first character "1": no funds request follows an order
};

struct Fund {
  std::string code;
  std::string company;
  std::string state;
  std::int64_t nav = 0;
  std::int64_t issue_price = 0;
  std::int64_t min_individual = 0;
  std::int64_t max_redeem = 0;
};

class SqliteBook;
using Handler = Answer (SqliteBook::*)(const std::vector<std::string> &f, const peer::Request &r);

// One row per request the book answers: function number, request type (for
// the log and the error texts), the number of payload fields it carries
// (a range where a trailing field may be left out), whether it writes, and
// its handler.
struct Route {
  std::uint32_t number;
  int type;
  std::size_t min_fields;
  std::size_t max_fields;
  bool write;
  Handler handler;
};

class SqliteBook final : public Book {
 public:
  SqliteBook(std::unique_ptr<Db> db, const BookOptions &options)
      : db_(std::move(db)), options_(options) {}

  Answer Handle(const peer::Request &request) override;
  int Settle(std::string *error) override;
  std::string DemoAccountsJson() override;

  // ---- Handlers, by request type -------------------------------------------
  Answer FundsQuery(const std::vector<std::string> &f, const peer::Request &r);         // 101
  Answer PasswordCheck(const std::vector<std::string> &f, const peer::Request &r);      // 102
  Answer FundsDebit(const std::vector<std::string> &f, const peer::Request &r);         // 103
  Answer PasswordCheckDirect(const std::vector<std::string> &f, const peer::Request &r);  // 104
  Answer FundsCredit(const std::vector<std::string> &f, const peer::Request &r);        // 105
  Answer FundCodes(const std::vector<std::string> &f, const peer::Request &r);          // 110
  Answer FundInfo(const std::vector<std::string> &f, const peer::Request &r);           // 111
  Answer FundBusinesses(const std::vector<std::string> &f, const peer::Request &r);     // 112
  Answer Holdings(const std::vector<std::string> &f, const peer::Request &r);           // 120
  Answer Purchase(const std::vector<std::string> &f, const peer::Request &r);           // 130
  Answer Redeem(const std::vector<std::string> &f, const peer::Request &r);             // 140
  Answer PurchaseKh(const std::vector<std::string> &f, const peer::Request &r);         // 142
  Answer Convert(const std::vector<std::string> &f, const peer::Request &r);            // 150
  Answer Cancel(const std::vector<std::string> &f, const peer::Request &r);             // 160
  Answer DividendMode(const std::vector<std::string> &f, const peer::Request &r);       // 170
  Answer Orders(const std::vector<std::string> &f, const peer::Request &r);             // 190
  Answer Trades(const std::vector<std::string> &f, const peer::Request &r);             // 200
  Answer TaAccounts(const std::vector<std::string> &f, const peer::Request &r);         // 210
  Answer FundsQueryDirect(const std::vector<std::string> &f, const peer::Request &r);   // 220
  Answer OrderCheck(const std::vector<std::string> &f, const peer::Request &r);         // 230
  Answer Counter(const std::vector<std::string> &f, const peer::Request &r);            // 240
  Answer TradingAccounts(const std::vector<std::string> &f, const peer::Request &r);    // 250
  Answer TradingAccountsMain(const std::vector<std::string> &f, const peer::Request &r);  // 260
  Answer SetMainAccount(const std::vector<std::string> &f, const peer::Request &r);     // 270
  Answer AllOrders(const std::vector<std::string> &f, const peer::Request &r);          // 280
  Answer Dividends(const std::vector<std::string> &f, const peer::Request &r);          // 290
  Answer TradesBetween(const std::vector<std::string> &f, const peer::Request &r);      // 310

  Answer Exchanges(const std::vector<std::string> &f, const peer::Request &r);          // 0
  Answer Currencies(const std::vector<std::string> &f, const peer::Request &r);         // 1
  Answer Banks(const std::vector<std::string> &f, const peer::Request &r);              // 2
  Answer Securities(const std::vector<std::string> &f, const peer::Request &r);         // 3
  Answer SecOrderByAccount(const std::vector<std::string> &f, const peer::Request &r);  // 4
  Answer HoldersOfAccount(const std::vector<std::string> &f, const peer::Request &r);   // 5
  Answer Holder(const std::vector<std::string> &f, const peer::Request &r);             // 6
  Answer Quote(const std::vector<std::string> &f, const peer::Request &r);              // 7
  Answer MaxQuantity(const std::vector<std::string> &f, const peer::Request &r);        // 8
  Answer SecOrder(const std::vector<std::string> &f, const peer::Request &r);           // 9
  Answer SecCancel(const std::vector<std::string> &f, const peer::Request &r);          // 10
  Answer ChangePassword(const std::vector<std::string> &f, const peer::Request &r);     // 11
  Answer Cash(const std::vector<std::string> &f, const peer::Request &r);               // 12
  Answer Positions(const std::vector<std::string> &f, const peer::Request &r);          // 13
  Answer SecOrders(const std::vector<std::string> &f, const peer::Request &r);          // 14
  Answer SecOrderHistory(const std::vector<std::string> &f, const peer::Request &r);    // 15
  Answer SecTrades(const std::vector<std::string> &f, const peer::Request &r);          // 16
  Answer Allotments(const std::vector<std::string> &f, const peer::Request &r);         // 17
  Answer Settlement(const std::vector<std::string> &f, const peer::Request &r);         // 18
  Answer FundFlow(const std::vector<std::string> &f, const peer::Request &r);           // 19
  Answer BankTransfer(const std::vector<std::string> &f, const peer::Request &r);       // 20
  Answer BankBalance(const std::vector<std::string> &f, const peer::Request &r);        // 21
  Answer BankPassword(const std::vector<std::string> &f, const peer::Request &r);       // 22
  Answer Transfers(const std::vector<std::string> &f, const peer::Request &r);          // 23
  Answer Withdrawable(const std::vector<std::string> &f, const peer::Request &r);       // 24
  Answer Position(const std::vector<std::string> &f, const peer::Request &r);           // 25
  Answer OrderCost(const std::vector<std::string> &f, const peer::Request &r);          // 26
  Answer PositionCheck(const std::vector<std::string> &f, const peer::Request &r);      // 27
  Answer CashMoves(const std::vector<std::string> &f, const peer::Request &r);          // 28
  Answer Login(const std::vector<std::string> &f, const peer::Request &r);              // 29
  Answer Branches(const std::vector<std::string> &f, const peer::Request &r);           // 30

 private:
  // ---- Engines ----------------------------------------------------------------
  Stmt &Query(std::string_view sql, const Params &params);
  Answer Table(std::span<const Column> columns, const char *from, const Params &params);
  Answer Text(std::span<const char *const> sources, const char *from, const Params &params,
              std::string_view amount = {});
  Answer Text(const std::vector<std::string> &utf8_fields);
  Answer Error(int code, const std::string &utf8);

  // ---- Book helpers -------------------------------------------------------------
  Customer FindCustomer(const std::string &account);
  Customer Resolve(const std::string &account_or_holder);  // a funds account or a holder code
  Customer ActiveCustomer(const std::string &account);     // exists and is not frozen
  Customer ActiveResolved(const std::string &account_or_holder);  // Resolve, not frozen
  void CheckPassword(const std::string &account, const std::string &password);
  Fund FindFund(const std::string &code);
  void MoveCash(const std::string &account, std::int64_t amount, const char *kind,
                const char *method);
  std::int64_t FileOrder(const Customer &c, const Fund &fund, const std::string &target,
                         const std::string &business, std::int64_t amount, std::int64_t units,
                         const char *state, std::int64_t funded, int mode,
                         const std::string &options);
  Answer OrderAnswer(std::int64_t serial, const char *amount_expression);
  Answer CashAnswer(const std::string &account);  // the funds answer of 101, 103, 105, 220
  Answer PlacePurchase(const peer::Request &r, const std::string &fund_code,
                       const std::string &account, const std::string &business,
                       const std::string &amount_text, const std::string &options);
  std::int64_t Amount(const std::string &text, int places, const char *what);
  std::string HolderOf(const std::string &account, const std::string &exchange);
  Answer FirstTransferStep(const std::vector<std::string> &f, char kind, std::int64_t amount,
                           std::size_t bank_field);

  std::unique_ptr<Db> db_;
  BookOptions options_;
  Gbk gbk_;
};

// A number shared by several request types is listed once per type; the
// field count tells them apart.  Host types 16 and 18 take their number
// from a digit (2914 + d and 2922 + d), so they appear on every number
// that a digit gives them.
#define R(number, type, min, max, write, handler) \
  Route { number, type, min, max, write, &SqliteBook::handler }
const Route kRoutes[] = {
    // ---- Fund requests -------------------------------------------------------
    R(40000001, 101, 6, 6, false, FundsQuery),
    R(40000630, 102, 6, 6, false, PasswordCheck),
    R(40001010, 103, 9, 9, true, FundsDebit),
    R(50000630, 104, 3, 3, false, PasswordCheckDirect),
    R(50000630, 220, 1, 2, false, FundsQueryDirect),
    R(40001020, 105, 9, 9, true, FundsCredit),
    R(30000110, 110, 1, 2, false, FundCodes),
    R(30000111, 111, 1, 1, false, FundInfo),
    R(30000112, 112, 2, 2, false, FundBusinesses),
    R(30000120, 120, 2, 3, false, Holdings),
    R(30000130, 130, 8, 9, true, Purchase),
    R(30000140, 140, 10, 11, true, Redeem),
    R(30000142, 142, 6, 7, true, PurchaseKh),
    R(30000150, 150, 4, 4, true, Convert),
    R(30000160, 160, 3, 3, true, Cancel),
    R(30000170, 170, 4, 4, true, DividendMode),
    R(30000190, 190, 3, 3, false, Orders),
    R(30000200, 200, 2, 2, false, Trades),
    R(30000210, 210, 2, 2, false, TaAccounts),
    R(20101002, 230, 6, 6, true, OrderCheck),
    R(30000240, 240, 1, 1, false, Counter),
    R(30000250, 250, 1, 1, false, TradingAccounts),
    R(30000260, 260, 2, 2, false, TradingAccountsMain),
    R(30000270, 270, 3, 3, true, SetMainAccount),
    R(30000280, 280, 4, 4, false, AllOrders),
    R(30000290, 290, 5, 5, false, Dividends),
    R(30000400, 310, 3, 3, false, TradesBetween),
    // ---- Securities accounts and bank transfers (the host's types) -------------
    R(30002900, 0, 0, 0, false, Exchanges),
    R(30002901, 1, 0, 0, false, Currencies),
    R(30002902, 2, 0, 0, false, Banks),
    R(30002903, 3, 0, 0, false, Securities),
    R(30002904, 4, 6, 6, true, SecOrderByAccount),
    R(30002905, 5, 4, 4, false, HoldersOfAccount),
    R(30002908, 6, 4, 4, false, Holder),
    R(30002909, 7, 12, 12, false, Quote),
    R(30002910, 8, 4, 4, false, MaxQuantity),
    R(30003900, 9, 7, 7, true, SecOrder),
    R(30003901, 10, 5, 5, true, SecCancel),
    R(30004900, 11, 4, 4, true, ChangePassword),
    R(30002906, 12, 2, 2, false, Cash),
    R(30002907, 13, 6, 6, false, Positions),
    R(30002913, 14, 7, 7, false, SecOrders),
    R(30002921, 15, 9, 9, false, SecOrderHistory),
    R(30002914, 16, 6, 6, false, SecTrades),
    R(30002915, 16, 6, 6, false, SecTrades),
    R(30002916, 16, 6, 6, false, SecTrades),
    R(30002917, 16, 6, 6, false, SecTrades),
    R(30002918, 16, 6, 6, false, SecTrades),
    R(30002919, 16, 6, 6, false, SecTrades),
    R(30002920, 16, 6, 6, false, SecTrades),
    R(30002921, 16, 6, 6, false, SecTrades),
    R(30002922, 16, 6, 6, false, SecTrades),
    R(30002923, 16, 6, 6, false, SecTrades),
    R(30002924, 17, 8, 8, false, Allotments),
    R(30002922, 18, 9, 9, false, Settlement),
    R(30002923, 18, 9, 9, false, Settlement),
    R(30002924, 18, 9, 9, false, Settlement),
    R(30002925, 18, 9, 9, false, Settlement),
    R(30002926, 18, 9, 9, false, Settlement),
    R(30002927, 18, 9, 9, false, Settlement),
    R(30002928, 18, 9, 9, false, Settlement),
    R(30002929, 18, 9, 9, false, Settlement),
    R(30002930, 18, 9, 9, false, Settlement),
    R(30002931, 18, 9, 9, false, Settlement),
    R(30002925, 19, 5, 5, false, FundFlow),
    R(30003902, 20, 8, 8, true, BankTransfer),
    R(30004901, 21, 6, 6, true, BankBalance),
    R(30004902, 22, 7, 7, true, BankPassword),
    R(30002917, 23, 4, 4, true, Transfers),  // a poll counts down the pending answers
    R(30003903, 24, 3, 3, false, Withdrawable),
    R(30002911, 25, 3, 3, false, Position),
    R(30002919, 26, 7, 7, false, OrderCost),
    R(30004903, 27, 5, 5, false, PositionCheck),
    R(30002927, 28, 5, 5, false, CashMoves),
    R(30002930, 29, 3, 3, false, Login),
    R(30002931, 30, 0, 0, false, Branches),
};
#undef R

// ---------------------------------------------------------------------------
// Dispatch

Answer SqliteBook::Handle(const peer::Request &request) {
  const std::vector<std::string> &f = request.fields;
  const Route *route = nullptr;
  std::string expected;
  for (const Route &candidate : kRoutes) {
    if (candidate.number != request.function_number) continue;
    if (f.size() >= candidate.min_fields && f.size() <= candidate.max_fields) {
      route = &candidate;
      break;
    }
    if (!expected.empty()) expected += " 或 ";
    expected += std::to_string(candidate.max_fields);
  }
  if (route == nullptr) {
    if (expected.empty())
      return Error(kUnknownFunction, "未知的功能号 " + std::to_string(request.function_number));
    return Error(kMalformed, "请求格式错误：功能号 " + std::to_string(request.function_number) +
                                 " 应有 " + expected + " 个字段，收到 " +
                                 std::to_string(f.size()) + " 个");
  }
  if (request.operation_mode > kHighestMode)
    return Error(kBadMode, "操作方式非法：" + std::to_string(request.operation_mode) +
                               "（可用 0 到 " + std::to_string(kHighestMode) + "）");
  try {
    Transaction tx(*db_, route->write);
    Answer answer = (this->*route->handler)(f, request);
    tx.Commit();
    return answer;
  } catch (const Refusal &refusal) {
    return Error(refusal.code, refusal.message);
  } catch (const std::exception &e) {
    Answer a = Error(kStore, "数据库错误");
    a.outcome += std::string(" (") + e.what() + ")";
    return a;
  }
}

// ---------------------------------------------------------------------------
// Engines

Stmt &SqliteBook::Query(std::string_view sql, const Params &params) {
  Stmt &s = db_->Prepare(sql);
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    if (const auto *n = std::get_if<std::int64_t>(&params[i]))
      s.Bind(index, *n);
    else
      s.Bind(index, std::get<std::string>(params[i]));
  }
  return s;
}

Answer SqliteBook::Table(std::span<const Column> columns, const char *from, const Params &params) {
  std::string sql = "SELECT ";
  std::vector<peer::FieldSpec> specs;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += columns[i].source;
    specs.push_back({columns[i].name, columns[i].width});
  }
  sql += ' ';
  sql += from;
  Stmt &s = Query(sql, params);
  std::vector<peer::Row> rows;
  while (s.Step()) {
    peer::Row row;
    for (std::size_t i = 0; i < columns.size(); ++i)
      row.push_back(FitGbk(gbk_.FromUtf8(s.Text(static_cast<int>(i))), columns[i].width));
    rows.push_back(std::move(row));
  }
  s.Reset();
  // A run of the answer holds less than 4096 bytes: the rows go in runs of
  // as many whole rows as fit.
  std::size_t row_size = 1;
  for (const Column &c : columns) row_size += static_cast<std::size_t>(c.width);
  const std::size_t per_run = std::max<std::size_t>(1, kMaxRun / row_size);
  peer::TableSplit split;
  for (std::size_t left = rows.size(); left > per_run; left -= per_run) split.run_rows.push_back(per_run);
  Answer a;
  a.outcome = "rows " + std::to_string(rows.size());
  a.blocks = peer::TableAnswer(specs, rows, split);
  return a;
}

Answer SqliteBook::Text(std::span<const char *const> sources, const char *from,
                        const Params &params, std::string_view amount) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (i > 0) sql += ", ";
    std::string source = sources[i];
    if (const auto at = source.find("%AMOUNT%"); at != std::string::npos)
      source.replace(at, 8, amount);
    sql += source;
  }
  sql += ' ';
  sql += from;
  Stmt &s = Query(sql, params);
  if (!s.Step()) {
    s.Reset();
    throw StoreError("text answer without its row");
  }
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < sources.size(); ++i) fields.push_back(s.Text(static_cast<int>(i)));
  s.Reset();
  return Text(fields);
}

Answer SqliteBook::Text(const std::vector<std::string> &utf8_fields) {
  std::vector<std::string> fields;
  for (const std::string &field : utf8_fields) fields.push_back(gbk_.FromUtf8(field));
  Answer a;
  a.blocks = peer::TextAnswer(fields);
  a.outcome = "ok";
  return a;
}

Answer SqliteBook::Error(int code, const std::string &utf8) {
  Answer a;
  a.blocks = peer::ErrorAnswer(std::to_string(code), gbk_.FromUtf8(utf8));
  a.outcome = "error " + std::to_string(code);
  return a;
}

// ---------------------------------------------------------------------------
// Book helpers

Customer SqliteBook::FindCustomer(const std::string &account) {
  Stmt &s = Query("SELECT account, state, cash FROM customers WHERE account = ?1", {account});
  if (!s.Step()) {
    s.Reset();
    Refuse(kNoAccount, "账户不存在：" + gbk_.ToUtf8(account));
  }
  Customer c{s.Text(0), s.Text(1), s.Int(2), s.Text(0).starts_with('1')};
  s.Reset();
  return c;
}

Customer SqliteBook::Resolve(const std::string &key) {
  Stmt &s = Query("SELECT account FROM shareholders WHERE holder = ?1", {key});
  std::string account = key;
  if (s.Step()) account = s.Text(0);
  s.Reset();
  return FindCustomer(account);
}

Customer SqliteBook::ActiveCustomer(const std::string &account) {
  Customer c = FindCustomer(account);
  if (c.state != "0") Refuse(kFrozen, "账户已冻结：" + c.account);
  return c;
}

Customer SqliteBook::ActiveResolved(const std::string &key) {
  Customer c = Resolve(key);
  if (c.state != "0") Refuse(kFrozen, "账户已冻结：" + c.account);
  return c;
}

void SqliteBook::CheckPassword(const std::string &account, const std::string &password) {
  Stmt &s = Query("SELECT salt, password_hash, iterations FROM customers WHERE account = ?1",
                  {account});
  if (!s.Step()) {
    s.Reset();
    Refuse(kNoAccount, "账户不存在：" + gbk_.ToUtf8(account));
  }
  const std::string salt = s.Text(0), hash = s.Text(1);
  const int iterations = static_cast<int>(s.Int(2));
  s.Reset();
  if (HashPassword(password, salt, iterations) != hash) Refuse(kBadPassword, "资金密码错误");
}

Fund SqliteBook::FindFund(const std::string &code) {
  Stmt &s = Query(
      "SELECT code, company, state, nav, issue_price, min_individual, max_redeem FROM funds "
      "WHERE code = ?1",
      {code});
  if (!s.Step()) {
    s.Reset();
    Refuse(kNoFund, "基金不存在：" + gbk_.ToUtf8(code));
  }
  Fund fund{s.Text(0), s.Text(1), s.Text(2), s.Int(3), s.Int(4), s.Int(5), s.Int(6)};
  s.Reset();
  return fund;
}

// Adds amount (negative: takes it) to the account's cash; the balance
// after.  Cash that would go below zero is refused, and so is cash beyond
// what 64 bits count: SQLite would carry such a sum on as a floating-point
// number, rounded to thousands of cents and read back as the largest
// integer, so that the cash of that move and of every later one is lost.
std::int64_t AddCash(Db &db, const std::string &account, std::int64_t amount) {
  Stmt &s = db.Prepare(
      "UPDATE customers SET cash = cash + ?2 WHERE account = ?1 AND cash + ?2 >= 0 "
      "AND (?2 <= 0 OR cash <= 9223372036854775807 - ?2) RETURNING cash");
  s.Bind(1, account).Bind(2, amount);
  if (!s.Step()) {
    s.Reset();
    if (amount > 0) Refuse(kBadAmount, "金额超出范围：资金余额将超出可记的范围");
    Refuse(kNoCash, "可用资金不足");
  }
  const std::int64_t balance = s.Int(0);
  s.Reset();
  return balance;
}

void SqliteBook::MoveCash(const std::string &account, std::int64_t amount, const char *kind,
                          const char *method) {
  const std::int64_t balance = AddCash(*db_, account, amount);
  Query("INSERT INTO cash_moves(account, move_date, move_time, amount, balance, kind, method) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {account, Today(), Now(), amount, balance, std::string(kind), std::string(method)})
      .Run();
}

std::int64_t SqliteBook::Amount(const std::string &text, int places, const char *what) {
  const auto value = ParseDecimal(text, places);
  if (!value)
    Refuse(kMalformed, std::string("请求格式错误：") + what + "“" + gbk_.ToUtf8(text) +
                           "”不是至多 " + std::to_string(places) + " 位小数的数");
  return *value;
}

std::int64_t SqliteBook::FileOrder(const Customer &c, const Fund &fund, const std::string &target,
                                   const std::string &business, std::int64_t amount,
                                   std::int64_t units, const char *state, std::int64_t funded,
                                   int mode, const std::string &options) {
  Query("INSERT INTO orders(contract, account, fund, target_fund, business, amount, units, state, "
        "funded, order_date, order_time, mode, options, info) "
        "VALUES ('', ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, '')",
        {c.account, fund.code, target, business, amount, units, std::string(state), funded, Today(),
         Now(), static_cast<std::int64_t>(mode), gbk_.ToUtf8(options)})
      .Run();
  const std::int64_t serial = db_->LastInsertId();
  // The contract number is the serial, twelve digits wide.
  Query("UPDATE orders SET contract = printf('%012d', serial) WHERE serial = ?1", {serial}).Run();
  return serial;
}

Answer SqliteBook::OrderAnswer(std::int64_t serial, const char *amount_expression) {
  return Text(kOrderAnswer, kOrderAnswerFrom, {serial}, amount_expression);
}

std::string SqliteBook::HolderOf(const std::string &account, const std::string &exchange) {
  Stmt &s = Query("SELECT holder FROM shareholders WHERE account = ?1 AND exchange = ?2",
                  {account, exchange});
  if (!s.Step()) {
    s.Reset();
    Refuse(kNoHolder, "该账户在此交易所没有股东代码");
  }
  std::string holder = s.Text(0);
  s.Reset();
  return holder;
}

// ---------------------------------------------------------------------------
// Fund requests.  Field numbers are the payload's, from 0.

// The operation mode that the funds requests (101, 102, 103, 105) carry as
// their third field, as a number.  The field is GBK, as the wire carries
// it; the message quotes it in the book's UTF-8.
void CheckModeField(const std::string &field, const Gbk &gbk) {
  const auto mode = ParseDecimal(field, 0);
  if (!mode || *mode < 0 || *mode > kHighestMode)
    Refuse(kBadMode, "操作方式非法：" + gbk.ToUtf8(field) + "（可用 0 到 " + std::to_string(kHighestMode) + "）");
}

// Funds query of an account that orders through the funds request (101):
// teller texts, mode, text, account, password.  Answers the cash balance
// and the cash available for new orders: the balance less what orders
// awaiting their funds request will take.  Each of those orders is at most
// the cash, but together they may be beyond 64 bits, where SQLite's sum
// fails: they are added up here in 128.
Answer SqliteBook::CashAnswer(const std::string &account) {
  Stmt &c = Query("SELECT cash FROM customers WHERE account = ?1", {account});
  if (!c.Step()) {
    c.Reset();
    throw StoreError("text answer without its row");
  }
  const std::int64_t cash = c.Int(0);
  c.Reset();
  __int128 awaiting = 0;
  Stmt &w = Query("SELECT amount FROM orders WHERE account = ?1 AND state = 'W'", {account});
  while (w.Step()) awaiting += w.Int(0);
  w.Reset();
  return Text({FormatDecimal(cash, 2), FormatDecimal(cash - awaiting, 2)});
}

Answer SqliteBook::FundsQuery(const std::vector<std::string> &f, const peer::Request &) {
  CheckModeField(f[2], gbk_);
  const Customer c = FindCustomer(f[4]);
  if (c.direct) Refuse(kWrongKind, "账户类别不符：该账户用不带密码的资金查询");
  CheckPassword(c.account, f[5]);
  return CashAnswer(c.account);
}

// The same for a direct account (220): account, option.
Answer SqliteBook::FundsQueryDirect(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = FindCustomer(f[0]);
  if (!c.direct) Refuse(kWrongKind, "账户类别不符：该账户的资金查询须带资金密码");
  return CashAnswer(c.account);
}

// Password check (102): teller texts, mode, empty, account, password.
Answer SqliteBook::PasswordCheck(const std::vector<std::string> &f, const peer::Request &) {
  CheckModeField(f[2], gbk_);
  const Customer c = FindCustomer(f[4]);
  if (c.direct) Refuse(kWrongKind, "账户类别不符：该账户用直接密码校验");
  CheckPassword(c.account, f[5]);
  return Text({"0", "资金密码正确"});
}

// Password check of a direct account (104): account, password, "2".
Answer SqliteBook::PasswordCheckDirect(const std::vector<std::string> &f, const peer::Request &) {
  if (f[2] != "2") Refuse(kMalformed, "请求格式错误：密码类别应为 2");
  const Customer c = FindCustomer(f[0]);
  if (!c.direct) Refuse(kWrongKind, "账户类别不符：该账户用柜台密码校验");
  CheckPassword(c.account, f[1]);
  return Text({"0", "资金密码正确"});
}

// The serial number that a funds request names its order by (the eighth
// field of the order's answer).
std::int64_t TicketSerial(const std::string &ticket) {
  const auto serial = ParseDecimal(ticket, 0);
  if (!serial || *serial <= 0) Refuse(kNoOrder, "委托不存在：资金流水号非法");
  return *serial;
}

// Funds request (103): takes the order's cash.  Teller texts, mode, text,
// account, password, amount, ticket, business name.
Answer SqliteBook::FundsDebit(const std::vector<std::string> &f, const peer::Request &) {
  CheckModeField(f[2], gbk_);
  const Customer c = ActiveCustomer(f[4]);
  CheckPassword(c.account, f[5]);
  const std::int64_t amount = Amount(f[6], 2, "金额");
  const std::int64_t serial = TicketSerial(f[7]);
  Stmt &s = Query("SELECT state, amount - funded FROM orders WHERE serial = ?1 AND account = ?2",
                  {serial, c.account});
  if (!s.Step()) {
    s.Reset();
    Refuse(kNoOrder, "委托不存在：" + std::to_string(serial));
  }
  const std::string state = s.Text(0);
  const std::int64_t due = s.Int(1);
  s.Reset();
  if (state != "W") Refuse(kOrderState, "委托状态不允许扣款：" + std::to_string(serial));
  if (amount != due)
    Refuse(kBadAmount, "扣款金额 " + FormatDecimal(amount, 2) + " 与委托金额 " +
                           FormatDecimal(due, 2) + " 不符");
  MoveCash(c.account, -amount, "基金扣款", "柜台");
  Query("UPDATE orders SET state = 'O', funded = funded + ?2 WHERE serial = ?1", {serial, amount})
      .Run();
  return CashAnswer(c.account);
}

// Funds request (105): gives a cancelled purchase's cash back.
Answer SqliteBook::FundsCredit(const std::vector<std::string> &f, const peer::Request &) {
  CheckModeField(f[2], gbk_);
  const Customer c = ActiveCustomer(f[4]);
  CheckPassword(c.account, f[5]);
  const std::int64_t amount = Amount(f[6], 2, "金额");
  const std::int64_t serial = TicketSerial(f[7]);
  Stmt &s = Query("SELECT state, funded FROM orders WHERE serial = ?1 AND account = ?2",
                  {serial, c.account});
  if (!s.Step()) {
    s.Reset();
    Refuse(kNoOrder, "委托不存在：" + std::to_string(serial));
  }
  const std::string state = s.Text(0);
  const std::int64_t funded = s.Int(1);
  s.Reset();
  if (state != "K") Refuse(kOrderState, "委托状态不允许退款：" + std::to_string(serial));
  if (amount != funded)
    Refuse(kBadAmount, "退款金额 " + FormatDecimal(amount, 2) + " 与已扣金额 " +
                           FormatDecimal(funded, 2) + " 不符");
  MoveCash(c.account, amount, "撤单退款", "柜台");
  Query("UPDATE orders SET state = 'X', funded = 0, info = '已撤单，资金已退回' WHERE serial = ?1",
        {serial})
      .Run();
  return CashAnswer(c.account);
}

// Order check (230): company, serial, "0" new order / "1" cancellation,
// "1" the funds step succeeded or was not needed / "0" it failed, business,
// check text.
Answer SqliteBook::OrderCheck(const std::vector<std::string> &f, const peer::Request &) {
  const std::int64_t serial = Amount(f[1], 0, "委托序号");
  const bool cancellation = f[2] == "1";
  const bool funds_ok = f[3] == "1";
  if ((f[2] != "0" && f[2] != "1") || (f[3] != "0" && f[3] != "1"))
    Refuse(kMalformed, "请求格式错误：委托类别与资金标志应为 0 或 1");
  Stmt &s = Query("SELECT state, amount, funded FROM orders WHERE serial = ?1", {serial});
  if (!s.Step()) {
    s.Reset();
    Refuse(kNoOrder, "委托不存在：" + std::to_string(serial));
  }
  const std::string state = s.Text(0);
  const std::int64_t amount = s.Int(1), funded = s.Int(2);
  s.Reset();
  const std::string check = gbk_.ToUtf8(f[5]);
  if (!cancellation) {
    if (!funds_ok) {
      // The funds step failed: the order is void; nothing was taken.
      if (state == "W")
        Query("UPDATE orders SET state = 'F', info = ?2 WHERE serial = ?1",
              {serial, "资金未到账：" + check})
            .Run();
    } else if (state == "W" && amount != funded) {
      Refuse(kOrderState, "委托尚未扣款：" + std::to_string(serial));
    }
  } else if (!funds_ok && state == "K") {
    // The refund failed: the cancellation does not happen.
    Query("UPDATE orders SET state = 'O', info = ?2 WHERE serial = ?1",
          {serial, "撤单未成功：" + check})
        .Run();
  }
  return Text({"0", "合法"});
}

Answer SqliteBook::FundCodes(const std::vector<std::string> &f, const peer::Request &) {
  return Table(kFundCodes, kFundsFrom, {f[0]});
}

Answer SqliteBook::FundInfo(const std::vector<std::string> &f, const peer::Request &) {
  return Table(kFundInfo, kFundsFrom, {f[0]});
}

Answer SqliteBook::FundBusinesses(const std::vector<std::string> &f, const peer::Request &) {
  return Table(kFundBusinesses, kFundBusinessesFrom, {f[0], f[1]});
}

// Holdings (120): account, fund code (empty: all), option.
Answer SqliteBook::Holdings(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = FindCustomer(f[0]);
  return Table(kHoldings, kHoldingsFrom, {c.account, f[1]});
}

bool IsSubscription(const std::string &business) {
  return business == "JJRG" || business == "YYRG";
}

// Files a purchase or subscription.  The order of a direct account takes
// its cash at once; the order of any other account waits for the funds
// request that the fund operation sends next, with the funds password.
Answer SqliteBook::PlacePurchase(const peer::Request &r, const std::string &fund_code,
                                 const std::string &account, const std::string &business,
                                 const std::string &amount_text, const std::string &options) {
  if (business != "JJRG" && business != "JJSG" && business != "YYRG" && business != "YYSG")
    Refuse(kBadBusiness, "业务代码非法：" + gbk_.ToUtf8(business));
  const Customer c = ActiveCustomer(account);
  const Fund fund = FindFund(fund_code);
  if (IsSubscription(business) ? fund.state != "1" : (fund.state != "0" && fund.state != "3"))
    Refuse(kFundState, IsSubscription(business) ? "基金不在发行期，不能认购：" + fund.code
                                                : "基金当前不能申购：" + fund.code);
  const std::int64_t amount = Amount(amount_text, 2, "金额");
  if (amount <= 0) Refuse(kBadAmount, "金额必须大于零");
  if (amount < fund.min_individual)
    Refuse(kBadAmount, "金额低于最低限额 " + FormatDecimal(fund.min_individual, 2));
  if (amount > c.cash) Refuse(kNoCash, "可用资金不足：需要 " + FormatDecimal(amount, 2) +
                                           "，可用 " + FormatDecimal(c.cash, 2));
  std::int64_t serial;
  if (c.direct) {
    MoveCash(c.account, -amount, IsSubscription(business) ? "基金认购" : "基金申购", "直接");
    serial = FileOrder(c, fund, "", business, amount, 0, "O", amount, r.operation_mode, options);
  } else {
    serial = FileOrder(c, fund, "", business, amount, 0, "W", 0, r.operation_mode, options);
  }
  return OrderAnswer(serial, "o.funded - o.amount");
}

// Purchase (130): fund, account, option, first number (the amount), second
// number, text, business code, text, trailing field.
Answer SqliteBook::Purchase(const std::vector<std::string> &f, const peer::Request &r) {
  return PlacePurchase(r, f[0], f[1], f[6], f[3], f[2] + "|" + f[4] + "|" + f[5] + "|" + f[7]);
}

// Purchase with the longer customer record (142): fund, account, text,
// option, number (the amount), business code, trailing field.
Answer SqliteBook::PurchaseKh(const std::vector<std::string> &f, const peer::Request &r) {
  if (f[5] != "JJRG" && f[5] != "JJSG")
    Refuse(kBadBusiness, "业务代码非法：" + gbk_.ToUtf8(f[5]));
  return PlacePurchase(r, f[0], f[1], f[5], f[4], f[2] + "|" + f[3]);
}

// Takes units of a holding out of reach for a redemption or conversion.
void FreezeUnits(Db &db, const std::string &account, const std::string &fund, std::int64_t units) {
  Stmt &s = db.Prepare(
      "UPDATE holdings SET frozen = frozen + ?3 WHERE account = ?1 AND fund = ?2 "
      "AND units - frozen >= ?3");
  s.Bind(1, account).Bind(2, fund).Bind(3, units).Run();
  if (db.Changes() != 1) Refuse(kNoUnits, "可用份额不足");
}

// Redemption (140): fund, account, option, first number (the units),
// second number, option, text, text, business code, text, trailing field.
Answer SqliteBook::Redeem(const std::vector<std::string> &f, const peer::Request &r) {
  const std::string &business = f[8];
  if (business != "JJSH" && business != "YYSH")
    Refuse(kBadBusiness, "业务代码非法：" + gbk_.ToUtf8(business));
  const Customer c = ActiveCustomer(f[1]);
  const Fund fund = FindFund(f[0]);
  if (fund.state != "0" && fund.state != "2") Refuse(kFundState, "基金当前不能赎回：" + fund.code);
  const std::int64_t units = Amount(f[3], 2, "份额");
  if (units <= 0) Refuse(kBadAmount, "份额必须大于零");
  if (units > fund.max_redeem)
    Refuse(kBadAmount, "份额超过单笔赎回上限 " + FormatDecimal(fund.max_redeem, 2));
  FreezeUnits(*db_, c.account, fund.code, units);
  const std::int64_t serial = FileOrder(c, fund, "", business, 0, units, "O", 0, r.operation_mode,
                                        f[2] + "|" + f[4] + "|" + f[5] + "|" + f[6] + "|" + f[7]);
  return OrderAnswer(serial, "0");
}

// Conversion (150): fund from, account, units, fund into.  Both funds are
// of one company; the units are frozen until settlement.
Answer SqliteBook::Convert(const std::vector<std::string> &f, const peer::Request &r) {
  const Customer c = ActiveCustomer(f[1]);
  const Fund from = FindFund(f[0]);
  const Fund into = FindFund(f[3]);
  if (from.code == into.code) Refuse(kBadAmount, "转出与转入基金相同");
  if (from.company != into.company)
    Refuse(kOtherCompany, "转换的两只基金不属于同一基金公司");
  if (from.state != "0" && from.state != "2") Refuse(kFundState, "基金当前不能转出：" + from.code);
  if (into.state != "0" && into.state != "3") Refuse(kFundState, "基金当前不能转入：" + into.code);
  const std::int64_t units = Amount(f[2], 2, "份额");
  if (units <= 0) Refuse(kBadAmount, "份额必须大于零");
  FreezeUnits(*db_, c.account, from.code, units);
  const std::int64_t serial =
      FileOrder(c, from, into.code, "JJZH", 0, units, "O", 0, r.operation_mode, "");
  return OrderAnswer(serial, "0");
}

// Cancellation (160): fund, account, serial of the order.  Only an order of
// that account that is not confirmed yet.  A purchase whose cash was taken
// through a funds request is given back through the funds request that the
// fund operation sends next (105, with the funds password): until then the
// order is "cancelling", and the amount in the answer is what comes back.
// A cancelling order whose refund never came (its answer or the refund was
// lost) is cancelled again the same way, so that the refund can be sent.
Answer SqliteBook::Cancel(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = ActiveCustomer(f[1]);
  const std::int64_t serial = Amount(f[2], 0, "委托序号");
  Stmt &s = Query("SELECT state, business, fund, units, funded FROM orders "
                  "WHERE serial = ?1 AND account = ?2 AND fund = ?3",
                  {serial, c.account, f[0]});
  if (!s.Step()) {
    s.Reset();
    Refuse(kNoOrder, "委托不存在：" + std::to_string(serial));
  }
  const std::string state = s.Text(0), business = s.Text(1), fund = s.Text(2);
  const std::int64_t units = s.Int(3), funded = s.Int(4);
  s.Reset();
  if (state == "C") Refuse(kConfirmed, "委托已确认，不能撤单：" + std::to_string(serial));
  if (state != "W" && state != "O" && state != "K")
    Refuse(kOrderState, "委托已撤单或已失败，不能撤单：" + std::to_string(serial));
  if (units > 0 && (business == "JJSH" || business == "YYSH" || business == "JJZH"))
    Query("UPDATE holdings SET frozen = frozen - ?3 WHERE account = ?1 AND fund = ?2",
          {c.account, fund, units})
        .Run();
  if (funded > 0 && !c.direct) {
    Query("UPDATE orders SET state = 'K', info = '撤单待退款' WHERE serial = ?1", {serial}).Run();
  } else {
    if (funded > 0) MoveCash(c.account, funded, "撤单退款", "直接");
    Query("UPDATE orders SET state = 'X', funded = 0, info = '已撤单' WHERE serial = ?1", {serial})
        .Run();
  }
  return OrderAnswer(serial, "CASE WHEN o.state = 'K' THEN o.funded ELSE 0 END");
}

// Dividend mode (170): fund, account, mode ("0" cash, "1" reinvested),
// fund that reinvested dividends buy (empty: the same fund).  Only of a
// holding with units: one redeemed in full keeps its row, at no units,
// which the holdings query leaves out.
Answer SqliteBook::DividendMode(const std::vector<std::string> &f, const peer::Request &r) {
  const Customer c = ActiveCustomer(f[1]);
  const Fund fund = FindFund(f[0]);
  if (f[2] != "0" && f[2] != "1") Refuse(kMalformed, "请求格式错误：分红方式应为 0 或 1");
  if (!f[3].empty()) {
    const Fund into = FindFund(f[3]);
    if (into.company != fund.company) Refuse(kOtherCompany, "红利转投的基金不属于同一基金公司");
  }
  Query("UPDATE holdings SET dividend_mode = ?3, reinvest_fund = ?4 "
        "WHERE account = ?1 AND fund = ?2 AND units > 0",
        {c.account, fund.code, f[2], f[3]})
      .Run();
  if (db_->Changes() != 1) Refuse(kNoUnits, "没有该基金的份额：" + fund.code);
  const std::int64_t serial =
      FileOrder(c, fund, f[3], "FHFS", 0, 0, "C", 0, r.operation_mode, f[2]);
  Query("UPDATE orders SET info = ?2 WHERE serial = ?1",
        {serial, std::string(f[2] == "1" ? "红利再投资" : "现金分红")})
      .Run();
  return OrderAnswer(serial, "0");
}

// Orders (190): account, fund code, serial (0: all).
Answer SqliteBook::Orders(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = FindCustomer(f[0]);
  return Table(kOrders190, kOrdersFrom, {c.account, f[1], Amount(f[2], 0, "委托序号")});
}

// All orders between two dates (280): start, end, account, fund code.
Answer SqliteBook::AllOrders(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = FindCustomer(f[2]);
  return Table(kOrders, kOrdersBetweenFrom, {c.account, f[3], f[0], f[1]});
}

// Trades (200): account, date (empty: all).
Answer SqliteBook::Trades(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = FindCustomer(f[0]);
  return Table(kTrades, kTradesFrom, {c.account, f[1], f[1]});
}

// Trades between two dates (310): start, end, account.
Answer SqliteBook::TradesBetween(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = FindCustomer(f[2]);
  return Table(kTrades, kTradesFrom, {c.account, f[0], f[1]});
}

// TA accounts (210): fund code (empty: every company), account.
Answer SqliteBook::TaAccounts(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = FindCustomer(f[1]);
  if (!f[0].empty()) FindFund(f[0]);
  return Table(kTaAccounts, kTaAccountsFrom, {c.account, f[0]});
}

// Counter (240): counter code (empty: the first).
Answer SqliteBook::Counter(const std::vector<std::string> &f, const peer::Request &) {
  Stmt &s = Query("SELECT 1 FROM counters WHERE ?1 = '' OR code = ?1", {f[0]});
  const bool found = s.Step();
  s.Reset();
  if (!found) Refuse(kNoCounter, "柜台不存在：" + gbk_.ToUtf8(f[0]));
  return Text(kCounterAnswer, kCounterFrom, {f[0]});
}

Answer SqliteBook::TradingAccounts(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = FindCustomer(f[0]);
  return Table(kTradingAccounts, kTradingAccountsFrom, {c.account});
}

Answer SqliteBook::TradingAccountsMain(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = FindCustomer(f[1]);
  return Table(kTradingAccountsMain, kTradingAccountsFrom, {c.account});
}

// Main trading account (270): fund code, account, trading account.
Answer SqliteBook::SetMainAccount(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = ActiveCustomer(f[1]);
  Stmt &s = Query("SELECT 1 FROM trading_accounts WHERE trading_account = ?1 AND account = ?2",
                  {f[2], c.account});
  const bool his = s.Step();
  s.Reset();
  if (!his) Refuse(kNotHisAccount, "交易账号不属于该账户：" + gbk_.ToUtf8(f[2]));
  Query("UPDATE trading_accounts SET main = (trading_account = ?1) WHERE account = ?2",
        {f[2], c.account})
      .Run();
  return Text({f[2]});
}

// Dividends (290): fund code, account, option, start date, end date.
Answer SqliteBook::Dividends(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = FindCustomer(f[1]);
  return Table(kDividends, kDividendsFrom, {c.account, f[0], f[3], f[4]});
}

// ---------------------------------------------------------------------------
// Securities accounts and bank transfers

// An exchange selector: "1" or "2"; a space, "0" or empty selects both.
std::string ExchangeFilter(const std::string &field) {
  return field == " " || field == "0" ? std::string() : field;
}

Answer SqliteBook::Exchanges(const std::vector<std::string> &, const peer::Request &) {
  return Table(kExchanges, "FROM exchanges ORDER BY code", {});
}
Answer SqliteBook::Currencies(const std::vector<std::string> &, const peer::Request &) {
  return Table(kCurrencies, "FROM currencies ORDER BY code", {});
}
Answer SqliteBook::Banks(const std::vector<std::string> &, const peer::Request &) {
  return Table(kBanks, "FROM banks ORDER BY code", {});
}
Answer SqliteBook::Securities(const std::vector<std::string> &, const peer::Request &) {
  return Table(kSecurities,
               "FROM securities s JOIN exchanges e ON e.code = s.exchange ORDER BY s.exchange, s.code",
               {});
}

// The cash of a securities order: price (thousandths) times quantity, in
// cents.  A product beyond what an amount can hold is refused: wrapped
// around it would make a huge order cheap or its cost negative.
std::int64_t OrderAmount(std::int64_t price, std::int64_t quantity) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(price, quantity, &product))
    Refuse(kBadAmount, "金额超出范围：价格与数量之积过大");
  return product / 10;  // thousandths -> cents
}

// The fee of a securities order of this amount: 0.3 %, at least 5.00.
std::int64_t SecFee(std::int64_t amount) { return std::max<std::int64_t>(500, amount * 3 / 1000); }

// The cash that a buy of this many shares at this price takes: the amount
// and its fee.
std::int64_t BuyCost(std::int64_t price, std::int64_t quantity) {
  const std::int64_t amount = OrderAmount(price, quantity);
  return amount + SecFee(amount);
}

// Files a securities order and fills it at once at its price: a buy takes
// the cash and adds to the position, a sell needs the shares available.
// Returns the contract number.
std::int64_t PlaceSecOrder(Db &db, const std::string &account,
                           const std::string &holder, const std::string &exchange,
                           const std::string &security, const std::string &side, std::int64_t price,
                           std::int64_t quantity);

// Securities order by funds account (4): exchange, account, side, code,
// price, quantity.
Answer SqliteBook::SecOrderByAccount(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = ActiveResolved(f[1]);
  const std::string holder = HolderOf(c.account, f[0]);
  const std::int64_t price = Amount(f[4], 3, "价格");
  const std::int64_t quantity = Amount(f[5], 0, "数量");
  const std::int64_t contract =
      PlaceSecOrder(*db_, c.account, holder, f[0], f[3], f[2], price, quantity);
  return Table(kOrderPlaced, "FROM (SELECT exchange, holder, contract FROM sec_orders WHERE contract = ?1)",
               {contract});
}

// Securities order by holder code (9): exchange, holder, side, code, price,
// quantity, remark.  Text answer: contract, exchange, holder, code, side,
// amount, price, quantity.
Answer SqliteBook::SecOrder(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = Resolve(f[1]);
  if (c.state != "0") Refuse(kFrozen, "账户已冻结：" + c.account);
  const std::int64_t price = Amount(f[4], 3, "价格");
  const std::int64_t quantity = Amount(f[5], 0, "数量");
  const std::int64_t contract =
      PlaceSecOrder(*db_, c.account, f[1], f[0], f[3], f[2], price, quantity);
  static constexpr const char *kPlaced[] = {
      "contract", "exchange", "holder", "security", "side", "dec(price * quantity / 10, 2)",
      "dec(price, 3)", "quantity"};
  return Text(kPlaced, "FROM sec_orders WHERE contract = ?1", {contract});
}

std::int64_t PlaceSecOrder(Db &db, const std::string &account,
                           const std::string &holder, const std::string &exchange,
                           const std::string &security, const std::string &side, std::int64_t price,
                           std::int64_t quantity) {
  Stmt &h = db.Prepare("SELECT 1 FROM shareholders WHERE holder = ?1 AND exchange = ?2 AND account = ?3");
  h.Bind(1, holder).Bind(2, exchange).Bind(3, account);
  const bool holder_ok = h.Step();
  h.Reset();
  if (!holder_ok) Refuse(kNoHolder, "股东代码不存在或不属于该交易所");
  Stmt &s = db.Prepare("SELECT 1 FROM securities WHERE exchange = ?1 AND code = ?2");
  s.Bind(1, exchange).Bind(2, security);
  const bool security_ok = s.Step();
  s.Reset();
  if (!security_ok) Refuse(kNoSecurity, "证券代码不存在");
  if (side != "B" && side != "S") Refuse(kMalformed, "请求格式错误：买卖类别应为 B 或 S");
  if (price <= 0 || quantity <= 0) Refuse(kBadAmount, "价格与数量必须大于零");
  const std::int64_t amount = OrderAmount(price, quantity);
  const std::int64_t fee = SecFee(amount);
  const std::int64_t stamp = side == "S" ? amount / 1000 : 0;
  const std::int64_t cash_change = side == "B" ? -(amount + fee) : amount - fee - stamp;
  if (side == "S") {
    Stmt &q = db.Prepare(
        "SELECT quantity, cost FROM positions WHERE holder = ?1 AND security = ?2 "
        "AND available >= ?3");
    q.Bind(1, holder).Bind(2, security).Bind(3, quantity);
    if (!q.Step()) {
      q.Reset();
      Refuse(kNoUnits, "可卖数量不足");
    }
    const std::int64_t held = q.Int(0), cost = q.Int(1);
    q.Reset();
    // The shares sold take their part of the cost with them, so that the
    // cost price of the shares still held stays what it was.
    const auto sold_cost = static_cast<std::int64_t>(static_cast<__int128>(cost) * quantity / held);
    Stmt &p = db.Prepare(
        "UPDATE positions SET quantity = quantity - ?3, available = available - ?3, "
        "cost = cost - ?4 WHERE holder = ?1 AND security = ?2");
    p.Bind(1, holder).Bind(2, security).Bind(3, quantity).Bind(4, sold_cost).Run();
  } else {
    // A position beyond what 64 bits count is refused, as cash beyond them
    // is (AddCash): SQLite would carry the sum on as a floating-point number.
    Stmt &p = db.Prepare(
        "INSERT INTO positions VALUES (?1, ?2, ?3, ?4, ?4, 0, 0, ?5) ON CONFLICT(holder, security) "
        "DO UPDATE SET quantity = quantity + ?4, available = available + ?4, cost = cost + ?5 "
        "WHERE quantity <= 9223372036854775807 - ?4 AND available <= 9223372036854775807 - ?4 "
        "AND cost <= 9223372036854775807 - ?5");
    p.Bind(1, holder).Bind(2, exchange).Bind(3, security).Bind(4, quantity).Bind(5, amount + fee).Run();
    if (db.Changes() != 1) Refuse(kBadAmount, "数量超出范围：持仓将超出可记的范围");
  }
  const std::int64_t cash_after = AddCash(db, account, cash_change);
  Stmt &o = db.Prepare(
      "INSERT INTO sec_orders VALUES ((SELECT coalesce(max(contract), 100000) + 1 FROM sec_orders), "
      "?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?7, 0)");
  o.Bind(1, Today()).Bind(2, Now()).Bind(3, holder).Bind(4, exchange).Bind(5, security).Bind(6, side)
      .Bind(7, price).Bind(8, quantity).Run();
  const std::int64_t contract = db.LastInsertId();
  Stmt &t = db.Prepare(
      "INSERT INTO sec_trades(contract, trade_date, trade_time, holder, exchange, security, side, "
      "price, quantity, amount, fee, stamp_tax, transfer_fee, cash_after, units_after, summary_code, "
      "summary) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 0, ?13, "
      "coalesce((SELECT quantity FROM positions WHERE holder = ?4 AND security = ?6), 0), ?14, ?15)");
  t.Bind(1, contract).Bind(2, Today()).Bind(3, Now()).Bind(4, holder).Bind(5, exchange)
      .Bind(6, security).Bind(7, side).Bind(8, price).Bind(9, quantity).Bind(10, amount)
      .Bind(11, fee).Bind(12, stamp).Bind(13, cash_after)
      .Bind(14, static_cast<std::int64_t>(side == "B" ? 4001 : 4101))
      .Bind(15, side == "B" ? "证券买入" : "证券卖出")
      .Run();
  Stmt &mv = db.Prepare(
      "INSERT INTO cash_moves(account, move_date, move_time, amount, balance, kind, method) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, '委托')");
  mv.Bind(1, account).Bind(2, Today()).Bind(3, Now()).Bind(4, cash_change).Bind(5, cash_after)
      .Bind(6, side == "B" ? "证券买入" : "证券卖出")
      .Run();
  return contract;
}

// Shareholder codes of a customer (5): id kind, funds account, password,
// exchange (a space or "0": both).
Answer SqliteBook::HoldersOfAccount(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = Resolve(f[1]);
  CheckPassword(c.account, f[2]);
  return Table(kHolders,
               "FROM shareholders h JOIN exchanges e ON e.code = h.exchange "
               "WHERE h.account = ?1 AND (?2 = '' OR h.exchange = ?2) ORDER BY h.exchange",
               {c.account, ExchangeFilter(f[3])});
}

// One shareholder code (6): exchange, holder code, and two options.
Answer SqliteBook::Holder(const std::vector<std::string> &f, const peer::Request &) {
  static constexpr Column kHolder[] = {
      {"JYSDM", 1, "h.exchange"}, {"JYSJC", 6, "e.short_name"}, {"GDDM", 10, "h.holder"},
      {"GDXM", 12, "h.name"},     {"ZJZH", 12, "h.account"}};
  const Customer c = Resolve(f[1]);
  return Table(kHolder,
               "FROM shareholders h JOIN exchanges e ON e.code = h.exchange "
               "WHERE h.account = ?1 AND (?2 = '' OR h.holder = ?2) ORDER BY h.exchange",
               {c.account, f[1] == c.account ? std::string() : f[1]});
}

// Quote of a security (7): exchange digit, security code, then ten fields
// of which the one of the digit may carry the code instead.  A text answer
// of 36 fields: prices in thousandths-exact texts, amounts in cents.
Answer SqliteBook::Quote(const std::vector<std::string> &f, const peer::Request &) {
  std::string code = f[1];
  for (std::size_t i = 2; code.empty() && i < f.size(); ++i) code = f[i];
  static constexpr const char *kQuote[] = {
      "s.exchange", "e.short_name", "s.code", "length(s.code)", "s.code", "s.name", "100", "3", "''",
      "dec(s.turnover, 2)", "s.volume", "'0'", "'A'", "dec(s.last_close, 3)", "dec(s.open, 3)",
      "dec(s.high, 3)", "dec(s.low, 3)", "dec(s.price, 3)", "dec(s.price, 3)", "dec(s.turnover, 2)",
      "s.volume",
      // three bids and three offers around the price: price, quantity
      "dec(s.price - 10, 3)", "1000", "dec(s.price - 20, 3)", "2000", "dec(s.price - 30, 3)", "3000",
      "dec(s.price + 10, 3)", "1500", "dec(s.price + 20, 3)", "2500", "dec(s.price + 30, 3)", "3500",
      // limits: the 34th field is the lower, the 35th the upper one
      "dec(s.last_close * 9 / 10, 3)", "dec(s.last_close * 11 / 10, 3)", "'0'"};
  Stmt &s = Query("SELECT 1 FROM securities WHERE exchange = ?1 AND code = ?2", {f[0], code});
  const bool found = s.Step();
  s.Reset();
  if (!found) Refuse(kNoSecurity, "证券代码不存在：" + gbk_.ToUtf8(code));
  return Text(kQuote,
              "FROM securities s JOIN exchanges e ON e.code = s.exchange "
              "WHERE s.exchange = ?1 AND s.code = ?2",
              {f[0], code});
}

// Largest quantity to buy (8): exchange, holder, code, price (empty: the
// last price).  Whole lots of 100 that the cash pays for.
Answer SqliteBook::MaxQuantity(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = Resolve(f[1]);
  Stmt &s = Query("SELECT price FROM securities WHERE exchange = ?1 AND code = ?2", {f[0], f[2]});
  if (!s.Step()) {
    s.Reset();
    Refuse(kNoSecurity, "证券代码不存在：" + gbk_.ToUtf8(f[2]));
  }
  std::int64_t price = s.Int(0);
  s.Reset();
  if (!f[3].empty()) price = Amount(f[3], 3, "价格");
  if (price <= 0) Refuse(kBadAmount, "价格必须大于零");
  // The lots that the cash pays for with the fee, as a buy order of that
  // quantity takes it.  The fee is at least 0.3 % of the amount, so the
  // count starts at most a lot above the answer (more only where the
  // smallest fee counts) and goes down until the cost fits.  The cash of a
  // customer who sold far above the market times 1000 is beyond 64 bits:
  // the bounds are counted in 128, and both fit 64 again.
  const __int128 cash = c.cash;
  std::int64_t lots = static_cast<std::int64_t>(
      std::min(cash * 10 / price / 100, cash * 1000 / 1003 * 10 / price / 100 + 1));
  // A buy whose amount is beyond range is refused (OrderAmount): no larger
  // quantity is one to buy, however much cash there is.
  lots = std::min(lots, std::numeric_limits<std::int64_t>::max() / price / 100);
  while (lots > 0 && BuyCost(price, lots * 100) > c.cash) --lots;
  return Text({std::to_string(lots * 100)});
}

// Cancellation of a securities order (10): exchange, option, holder,
// contract, remark.
Answer SqliteBook::SecCancel(const std::vector<std::string> &f, const peer::Request &) {
  Resolve(f[2]);
  const std::int64_t contract = Amount(f[3], 0, "合同序号");
  Stmt &s = Query("SELECT quantity - filled - cancelled FROM sec_orders WHERE contract = ?1 AND holder = ?2",
                  {contract, f[2]});
  if (!s.Step()) {
    s.Reset();
    Refuse(kNoOrder, "委托不存在：" + std::to_string(contract));
  }
  const std::int64_t open = s.Int(0);
  s.Reset();
  if (open <= 0) Refuse(kConfirmed, "委托已成交或已撤单，不能撤单：" + std::to_string(contract));
  Query("UPDATE sec_orders SET cancelled = cancelled + ?2 WHERE contract = ?1", {contract, open}).Run();
  return Text({"0", "撤单成功"});
}

// Funds password change (11): option, holder code or account, old
// password, new password (6 to 19 characters).
Answer SqliteBook::ChangePassword(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = Resolve(f[1]);
  CheckPassword(c.account, f[2]);
  if (f[3].size() < 6 || f[3].size() > 19) Refuse(kMalformed, "新密码应为 6 到 19 个字符");
  Stmt &s = Query("SELECT salt, iterations FROM customers WHERE account = ?1", {c.account});
  s.Step();
  const std::string salt = s.Text(0);
  const int iterations = static_cast<int>(s.Int(1));
  s.Reset();
  Stmt &u = db_->Prepare("UPDATE customers SET password_hash = ?2 WHERE account = ?1");
  u.Bind(1, c.account).BindBlob(2, HashPassword(f[3], salt, iterations)).Run();
  return Text({"0", "密码修改成功"});
}

// Cash (12): currency, account.
Answer SqliteBook::Cash(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = Resolve(f[1]);
  return Table(kCash, "FROM customers WHERE account = ?1", {c.account});
}

// Positions (13): exchange, account, option, code (empty: all), two options.
Answer SqliteBook::Positions(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = Resolve(f[1]);
  return Table(kPositions, kPositionsFrom, {c.account, ExchangeFilter(f[0]), f[3]});
}

// Orders (14): exchange, account, option, code, text, two options.
Answer SqliteBook::SecOrders(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = Resolve(f[1]);
  return Table(kSecOrders, kSecOrdersFrom, {c.account, ExchangeFilter(f[0]), f[3], "", ""});
}

// Orders between dates (15): option, account, exchange, option, code, "",
// start, end, count.
Answer SqliteBook::SecOrderHistory(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = Resolve(f[1]);
  return Table(kSecOrderHistory, kSecOrdersFrom,
               {c.account, ExchangeFilter(f[2]), f[4], f[6], f[7]});
}

// Trades (16): exchange, account, option, code, text, option.
Answer SqliteBook::SecTrades(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = Resolve(f[1]);
  return Table(kSecTrades, kSecTradesFrom, {c.account, ExchangeFilter(f[0]), f[3], "", ""});
}

// Allotment numbers (17): option, account, exchange, and five fixed fields.
Answer SqliteBook::Allotments(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = Resolve(f[1]);
  return Table(kAllotments, kAllotmentsFrom, {c.account});
}

// Settlement records (18): option, account, exchange, option, code, " ",
// start, end, count.
Answer SqliteBook::Settlement(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = Resolve(f[1]);
  return Table(kSettlement, kSecTradesFrom, {c.account, ExchangeFilter(f[2]), f[4], f[6], f[7]});
}

// Fund flow (19): option, account, start, end, count.
Answer SqliteBook::FundFlow(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = Resolve(f[1]);
  return Table(kFundFlow, kSecTradesFrom, {c.account, "", "", f[2], f[3]});
}

// The first step of a bank transfer, a balance query or a bank password
// change: checks the customer, the funds password and the bank, carries
// the operation out at once and files it with a new contract number, whose
// outcome the polls (23) give after `pending_polls` "pending" answers.
// Fields: account, currency, password, bank code, bank account, ...
Answer SqliteBook::FirstTransferStep(const std::vector<std::string> &f, char kind,
                                     std::int64_t amount, std::size_t bank_field) {
  const Customer c = ActiveResolved(f[0]);
  CheckPassword(c.account, f[2]);
  Stmt &s = Query("SELECT c.bank_account, c.bank_balance FROM customers c JOIN banks b "
                  "ON b.code = c.bank_code WHERE c.account = ?1 AND b.code = ?2",
                  {c.account, f[3]});
  if (!s.Step()) {
    s.Reset();
    Refuse(kNoBank, "银行不符：" + gbk_.ToUtf8(f[3]));
  }
  const std::string bank_account = s.Text(0);
  std::int64_t bank_balance = s.Int(1);
  s.Reset();
  if (bank_field != 0 && f[bank_field] != bank_account) Refuse(kNoBank, "银行账号不符");
  std::string outcome = "0", note = "成功";
  if (kind == '1' || kind == '2') {
    if (amount <= 0) Refuse(kBadAmount, "金额必须大于零");
    if (kind == '1' && bank_balance < amount) {
      outcome = "1";
      note = "余额不足";
    } else if (kind == '2' && c.cash < amount) {
      outcome = "2";
      note = "资金不足";
    } else {
      // Cash that would carry the bank balance beyond 64 bits is refused,
      // as cash beyond them is (AddCash): the sum would wrap around.
      if (kind == '2' && bank_balance > std::numeric_limits<std::int64_t>::max() - amount)
        Refuse(kBadAmount, "金额超出范围：银行余额将超出可记的范围");
      const std::int64_t to_funds = kind == '1' ? amount : -amount;
      MoveCash(c.account, to_funds, kind == '1' ? "银行转入" : "转出银行", "银证转账");
      bank_balance -= to_funds;
      Query("UPDATE customers SET bank_balance = ?2 WHERE account = ?1", {c.account, bank_balance})
          .Run();
    }
  }
  Query("INSERT INTO transfers VALUES ((SELECT coalesce(max(contract), 200000) + 1 FROM transfers), "
        "?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        {c.account, f[3], std::string(1, kind), amount, outcome, note, bank_balance,
         static_cast<std::int64_t>(std::max(0, options_.pending_polls)), Today(), Now()})
      .Run();
  return Text({std::to_string(db_->LastInsertId()), "已受理"});
}

// Bank transfer (20): account, currency, password, bank code, bank account,
// direction ("1" bank to funds, "2" funds to bank), amount, remark.
Answer SqliteBook::BankTransfer(const std::vector<std::string> &f, const peer::Request &) {
  if (f[5] != "1" && f[5] != "2") Refuse(kMalformed, "请求格式错误：转账方向应为 1 或 2");
  return FirstTransferStep(f, f[5][0], Amount(f[6], 2, "金额"), 4);
}

// Bank balance (21): account, currency, password, bank code, bank account,
// remark.
Answer SqliteBook::BankBalance(const std::vector<std::string> &f, const peer::Request &) {
  return FirstTransferStep(f, '3', 0, 4);
}

// Bank password change (22): account, currency, password, bank code, old
// and new bank password, remark.  The bank's own password is not kept by
// the simulator: the change always succeeds once the funds password holds.
Answer SqliteBook::BankPassword(const std::vector<std::string> &f, const peer::Request &) {
  return FirstTransferStep(f, '4', 0, 0);
}

// Transfers (23) and the polls of 20 to 22: option ("Z" for a poll),
// account, contract number (empty: all), "0".  A poll of a pending
// transfer uses up one of its "pending" answers.
Answer SqliteBook::Transfers(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = Resolve(f[1]);
  std::int64_t contract = 0;
  if (!f[2].empty()) {
    contract = Amount(f[2], 0, "合同序号");
    Stmt &s = Query("SELECT polls_left FROM transfers WHERE contract = ?1 AND account = ?2",
                    {contract, c.account});
    if (!s.Step()) {
      s.Reset();
      Refuse(kNoTransfer, "转账委托不存在：" + std::to_string(contract));
    }
    const std::int64_t left = s.Int(0);
    s.Reset();
    Answer a = Table(kTransfers, kTransfersFrom, {c.account, contract});
    if (left > 0)
      Query("UPDATE transfers SET polls_left = polls_left - 1 WHERE contract = ?1", {contract}).Run();
    return a;
  }
  return Table(kTransfers, kTransfersFrom, {c.account, contract});
}

// Cash that may leave (24): currency, account, password.
Answer SqliteBook::Withdrawable(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = Resolve(f[1]);
  CheckPassword(c.account, f[2]);
  return Text({c.account, FormatDecimal(c.cash, 2)});
}

// Position in one security (25): exchange, holder, code.  Available
// quantity, market value, quantity.
Answer SqliteBook::Position(const std::vector<std::string> &f, const peer::Request &) {
  Resolve(f[1]);
  // Quantity times price (thousandths) cut to cents, taken apart so that
  // no product outgrows 64 bits while the value fits: SQLite would go on
  // in floating point, cents off for a large position.
  static constexpr const char *kPosition[] = {
      "p.available", "dec(p.quantity / 10 * s.price + p.quantity % 10 * s.price / 10, 2)",
      "p.quantity"};
  Stmt &s = Query("SELECT 1 FROM positions WHERE holder = ?1 AND security = ?2", {f[1], f[2]});
  const bool found = s.Step();
  s.Reset();
  if (!found) return Text({"0", "0.00", "0"});
  return Text(kPosition,
              "FROM positions p JOIN securities s ON s.exchange = p.exchange AND s.code = p.security "
              "WHERE p.holder = ?1 AND p.security = ?2",
              {f[1], f[2]});
}

// Cost of an order (26): exchange, holder, exchange, code, price (empty:
// the last price), quantity, text.  Price and the cash it takes with fees.
Answer SqliteBook::OrderCost(const std::vector<std::string> &f, const peer::Request &) {
  Resolve(f[1]);
  Stmt &s = Query("SELECT price FROM securities WHERE exchange = ?1 AND code = ?2", {f[0], f[3]});
  if (!s.Step()) {
    s.Reset();
    Refuse(kNoSecurity, "证券代码不存在：" + gbk_.ToUtf8(f[3]));
  }
  std::int64_t price = s.Int(0);
  s.Reset();
  if (!f[4].empty()) price = Amount(f[4], 3, "价格");
  const std::int64_t quantity = f[5].empty() ? 0 : Amount(f[5], 0, "数量");
  const std::int64_t amount = OrderAmount(price, quantity);
  const std::int64_t fee = quantity > 0 ? SecFee(amount) : 0;
  return Text({FormatDecimal(price, 3), FormatDecimal(amount + fee, 2)});
}

// Position check (27): exchange, holder, code, quantity, text.  Succeeds
// when the holder has that many shares available.
Answer SqliteBook::PositionCheck(const std::vector<std::string> &f, const peer::Request &) {
  Resolve(f[1]);
  const std::int64_t quantity = Amount(f[3], 0, "数量");
  Stmt &s = Query("SELECT available FROM positions WHERE holder = ?1 AND exchange = ?2 AND security = ?3",
                  {f[1], f[0], f[2]});
  const std::int64_t available = s.Step() ? s.Int(0) : 0;
  s.Reset();
  if (available < quantity) Refuse(kNoUnits, "可用数量不足：可用 " + std::to_string(available));
  return Text({"0", "可用数量足够"});
}

// Cash movements (28): currency, account or holder, start, end, count.
Answer SqliteBook::CashMoves(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = Resolve(f[1]);
  return Table(kCashMoves, kCashMovesFrom, {c.account, f[2], f[3]});
}

// Login (29): option, account, password.
Answer SqliteBook::Login(const std::vector<std::string> &f, const peer::Request &) {
  const Customer c = Resolve(f[1]);
  CheckPassword(c.account, f[2]);
  return Text({"0", "登录成功"});
}

Answer SqliteBook::Branches(const std::vector<std::string> &, const peer::Request &) {
  return Table(kBranches, "FROM branches ORDER BY code", {});
}

// ---------------------------------------------------------------------------
// Settlement and the demo accounts

// a * b / c, cut, for settlement: a purchase's cash and a redemption's or
// conversion's units are as large as a customer's cash can be, and their
// products with a net asset value outgrow 64 bits, while the quotients
// mostly fit.  A quotient that does not is refused: cut to 64 bits it would
// wrap around.
std::int64_t Scaled(std::int64_t a, std::int64_t b, std::int64_t c, const char *what) {
  const __int128 q = static_cast<__int128>(a) * b / c;
  if (q > std::numeric_limits<std::int64_t>::max() || q < std::numeric_limits<std::int64_t>::min())
    Refuse(kBadAmount, std::string(what) + "超出范围：超出可记的范围");
  return static_cast<std::int64_t>(q);
}

int SqliteBook::Settle(std::string *error) {
  try {
    Transaction tx(*db_, true);
    const std::string today = Today();
    // Orders still waiting for their funds request are void.
    db_->Prepare("UPDATE orders SET state = 'F', info = '资金未到账' WHERE state = 'W'").Run();
    // A cancellation whose refund never came did not happen: the order
    // stands with its cash, as after a refund that failed.
    db_->Prepare("UPDATE orders SET state = 'O' WHERE state = 'K'").Run();
    struct Open {
      std::int64_t serial;
      std::string account, fund, target, business;
      std::int64_t amount, units, nav, issue_price, target_nav;
    };
    std::vector<Open> open;
    Stmt &s = db_->Prepare(
        "SELECT o.serial, o.account, o.fund, o.target_fund, o.business, o.funded, o.units, f.nav, "
        "f.issue_price, coalesce((SELECT nav FROM funds WHERE code = o.target_fund), 0) "
        "FROM orders o JOIN funds f ON f.code = o.fund WHERE o.state = 'O' ORDER BY o.serial");
    while (s.Step())
      open.push_back({s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Int(5), s.Int(6),
                      s.Int(7), s.Int(8), s.Int(9)});
    s.Reset();
    // Units beyond what 64 bits count are refused, as cash beyond them is
    // (AddCash): SQLite would carry the sum on as a floating-point number.
    auto add_units = [&](const std::string &account, const std::string &fund, std::int64_t units) {
      Query("INSERT INTO holdings VALUES (?1, ?2, ?3, 0, 0, '0', '') ON CONFLICT(account, fund) "
            "DO UPDATE SET units = units + ?3 WHERE units <= 9223372036854775807 - ?3",
            {account, fund, units})
          .Run();
      if (db_->Changes() != 1) Refuse(kBadAmount, "份额超出范围：持有份额将超出可记的范围");
    };
    auto trade = [&](const Open &o, std::int64_t units, std::int64_t amount, std::int64_t price) {
      Query("INSERT INTO trades(serial, account, fund, trade_date, units, amount, price, errcode) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0)",
            {o.serial, o.account, o.fund, today, units, amount, price})
          .Run();
    };
    auto confirm = [&](const Open &o, const std::string &info) {
      Query("UPDATE orders SET state = 'C', info = ?2 WHERE serial = ?1", {o.serial, info}).Run();
    };
    auto is_purchase = [](const Open &o) {
      return o.business == "JJSG" || o.business == "YYSG" || o.business == "JJRG" ||
             o.business == "YYRG";
    };
    auto settle = [&](const Open &o) {
      if (is_purchase(o)) {
        // Units for the cash at the day's net asset value (the issue price
        // for a subscription), cut to hundredths.
        const std::int64_t price = IsSubscription(o.business) ? o.issue_price : o.nav;
        const std::int64_t units = Scaled(o.amount, 10000, price, "份额");
        add_units(o.account, o.fund, units);
        trade(o, units, o.amount, price);
        confirm(o, "确认份额 " + FormatDecimal(units, 2));
      } else if (o.business == "JJSH" || o.business == "YYSH") {
        const std::int64_t amount = Scaled(o.units, o.nav, 10000, "金额");
        Query("UPDATE holdings SET units = units - ?3, frozen = frozen - ?3 "
              "WHERE account = ?1 AND fund = ?2",
              {o.account, o.fund, o.units})
            .Run();
        MoveCash(o.account, amount, "基金赎回", "确认");
        trade(o, o.units, amount, o.nav);
        confirm(o, "确认金额 " + FormatDecimal(amount, 2));
      } else if (o.business == "JJZH") {
        const std::int64_t amount = Scaled(o.units, o.nav, 10000, "金额");
        const std::int64_t into = o.target_nav > 0 ? Scaled(amount, 10000, o.target_nav, "份额") : 0;
        Query("UPDATE holdings SET units = units - ?3, frozen = frozen - ?3 "
              "WHERE account = ?1 AND fund = ?2",
              {o.account, o.fund, o.units})
            .Run();
        add_units(o.account, o.target, into);
        trade(o, o.units, amount, o.nav);
        confirm(o, "转入 " + o.target + " 份额 " + FormatDecimal(into, 2));
      }
    };
    // An order that cannot be confirmed, its units or cash beyond what the
    // book can count, is void with the reason, and gives back what it
    // holds: a purchase its cash, a redemption or conversion its frozen
    // units.  The other orders settle all the same.
    auto void_order = [&](const Open &o, const std::string &reason) {
      if (is_purchase(o)) {
        if (o.amount > 0) MoveCash(o.account, o.amount, "确认失败退款", "确认");
      } else if (o.units > 0) {
        Query("UPDATE holdings SET frozen = frozen - ?3 WHERE account = ?1 AND fund = ?2",
              {o.account, o.fund, o.units})
            .Run();
      }
      Query("UPDATE orders SET state = 'F', info = ?2 WHERE serial = ?1", {o.serial, reason}).Run();
    };
    int confirmed = 0;
    for (const Open &o : open) {
      db_->Exec("SAVEPOINT settle_order");
      try {
        settle(o);
        db_->Exec("RELEASE settle_order");
        ++confirmed;
        continue;
      } catch (const Refusal &r) {
        db_->Exec("ROLLBACK TO settle_order");
        try {
          void_order(o, r.message);
          db_->Exec("RELEASE settle_order");
          continue;
        } catch (const Refusal &) {
          // Its cash cannot come back either (the balance would go beyond
          // range): the order stays open with the reason, for a later
          // settlement, and nothing of it moves.
          db_->Exec("ROLLBACK TO settle_order");
          Query("UPDATE orders SET info = ?2 WHERE serial = ?1", {o.serial, r.message}).Run();
        }
      }
      db_->Exec("RELEASE settle_order");
    }
    db_->Prepare("UPDATE holdings SET units_yesterday = units").Run();
    tx.Commit();
    return confirmed;
  } catch (const Refusal &r) {
    *error = r.message;
  } catch (const std::exception &e) {
    *error = e.what();
  }
  return -1;
}

std::string SqliteBook::DemoAccountsJson() {
  nlohmann::json out = nlohmann::json::array();
  for (const DemoCustomer &c : DemoCustomers()) {
    Stmt &s = db_->Prepare("SELECT cash, bank_account FROM customers WHERE account = ?1");
    s.Bind(1, c.account);
    if (s.Step())
      out.push_back({{"account", c.account},
                     {"password", c.password},
                     {"cash", FormatDecimal(s.Int(0), 2)},
                     {"bank_account", s.Text(1)}});
    s.Reset();
  }
  return out.dump(2);
}

}  // namespace

std::unique_ptr<Book> Book::Open(const std::string &path, const BookOptions &options,
                                 std::string *error) {
  std::unique_ptr<Db> db = Db::Open(path, error);
  if (!db) return nullptr;
  try {
    // FULL: a commit is on disk before the answer that acknowledges it.
    db->Exec("PRAGMA synchronous = FULL");
    db->Exec("PRAGMA foreign_keys = ON");
    Migrate(*db);  // also puts the book in WAL mode
    return std::make_unique<SqliteBook>(std::move(db), options);
  } catch (const std::exception &e) {
    *error = path + ": " + e.what();
    return nullptr;
  }
}

}  // namespace verez::sim
