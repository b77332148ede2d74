/*
 * Builds, once, the table that turns each subcommand into a library call. A row joins three
 * things: a function pointer or request type, the slots of the input record that the user's values
 * go into, and the slots of the result record that are shown. Small helpers and macros write the
 * slots many rows share, column lists are declared ahead of the rows that use them, and Build()
 * puts it all together for Commands() to hand out. Records travel as untyped memory, so a row
 * works only if its function, input size, input slots and columns all speak of the same records.
 */
#include "commands.h"

#include <cstddef>

namespace verez::cli {
namespace {

// The library's functions take typed records; the table holds them behind
// one signature per call kind.
template <typename In, int32_t(VQ_CALL *F)(In *, VQHandle)>
int32_t Q(void *input, VQHandle h) {
  // The function is a template argument, so each pair of record and function becomes a plain
  // function of its own that fits QueryFn. The compiler checks that F really takes an In, but the
  // cast from void * is unchecked: the buffer must be at least sizeof(In) bytes and aligned for
  // it, which is why a row gives sizeof of the same record as its input size.
  return F(static_cast<In *>(input), h);
}
// The same adapter for calls that fill a result record directly instead of leaving rows to be
// fetched.
template <typename In, typename Out, int32_t(VQ_CALL *F)(In *, Out *, VQHandle)>
int32_t O(void *input, void *result, VQHandle h) {
  // A Command has no field for the size of the result, so the caller's result buffer has to be
  // large enough, and suitably aligned, for the biggest Out used in the table. A new row with a
  // larger result record needs that buffer checked too.
  return F(static_cast<In *>(input), static_cast<Out *>(result), h);
}

// Expands to two initializers, offset then width, and therefore fits both Field and Shown only
// while those two members stay next to each other in that order. Taking both from the record keeps
// a row right when the record's layout changes; for a text member the width is the whole array,
// its NUL included.
#define AT(rec, member) offsetof(rec, member), sizeof(rec::member)

// Inputs shared by many rows.
Field AccountOf(std::size_t offset, std::size_t width) {
  // The empty string is only there to reach the seventh member, required. The lower-case name
  // makes this an option by the table's convention, yet a value must be found, from the option or
  // from the environment.
  return {"account", "funds account (or VEREZ_ACCOUNT)", offset, width, Input::Account, "", true};
}
// The empty name means there is no argument for it, so the password is not typed on the command
// line; the kind Password says where it comes from instead.
Field PasswordOf(std::size_t offset, std::size_t width) {
  return {"", "funds password", offset, width, Input::Password, "", true};
}
// The password of an operation that sends it only for a counter account:
// an account beginning with '1' goes without the funds step.
Field CounterPasswordOf(std::size_t offset, std::size_t width) {
  // Here value is neither a default nor a constant but a marker: "counter" is the one difference
  // from PasswordOf, and it tells the code that fills the record that the password depends on the
  // account. Changing the word here alone would break that agreement.
  return {"", "funds password", offset, width, Input::Password, "counter", true};
}

// The columns of the fund query rows, by result record.
const std::vector<Shown> kFundCodes = {
    {"fund", "Fund", AT(CxjjdmResult, jjdm), Output::Text},
    {"name", "Name", AT(CxjjdmResult, jjmc), Output::Text},
    {"state", "State", AT(CxjjdmResult, ztbz), Output::Char},
    {"issue_units", "Issued units", AT(CxjjdmResult, fxzs), Output::Amount},
    {"issue_price", "Issue price", AT(CxjjdmResult, fxjg), Output::Amount},
    {"nav", "NAV", AT(CxjjdmResult, jjjg), Output::Amount},
    {"min_individual", "Min person", AT(CxjjdmResult, grzdrgje), Output::Amount},
    {"min_institution", "Min institution", AT(CxjjdmResult, frzdrgje), Output::Amount},
    {"min_holding", "Min holding", AT(CxjjdmResult, zdcyfe), Output::Amount},
    {"max_redeem", "Max redemption", AT(CxjjdmResult, zgshfe), Output::Amount},
    {"max_ratio_individual", "Max ratio person", AT(CxjjdmResult, grzgcybl), Output::Text},
    {"max_ratio_institution", "Max ratio institution", AT(CxjjdmResult, frzgcybl), Output::Text},
};

// Shares most keys with kFundCodes but must be a list of its own, since the offsets belong to
// another record. The column list and the query function are tied together by nothing but the row
// that names both; pairing this list with another query would read the wrong bytes without a
// compile error.
const std::vector<Shown> kFundInfo = {
    {"fund", "Fund", AT(CxjjxxResult, jjdm), Output::Text},
    {"company", "Company", AT(CxjjxxResult, djgsjc), Output::Text},
    {"name", "Name", AT(CxjjxxResult, jjmc), Output::Text},
    {"state", "State", AT(CxjjxxResult, ztbz), Output::Char},
    {"issue_units", "Issued units", AT(CxjjxxResult, fxzs), Output::Amount},
    {"issue_price", "Issue price", AT(CxjjxxResult, fxjg), Output::Amount},
    {"nav", "NAV", AT(CxjjxxResult, jjjg), Output::Amount},
    {"min_individual", "Min person", AT(CxjjxxResult, grzdrgje), Output::Amount},
    {"min_institution", "Min institution", AT(CxjjxxResult, frzdrgje), Output::Amount},
    {"min_holding", "Min holding", AT(CxjjxxResult, zdcyfe), Output::Amount},
    {"max_redeem", "Max redemption", AT(CxjjxxResult, zgshfe), Output::Amount},
    {"charge_mode", "Charge", AT(CxjjxxResult, sffs), Output::Text},
};

// The two minimums keep the keys used in the other fund lists but come from different members,
// grzdfss and frzdfss, because here they are the limits of the one business asked for. The
// business column shows which one that was.
const std::vector<Shown> kFundRules = {
    {"fund", "Fund", AT(CxjyjjxxResult, jjdm), Output::Text},
    {"company", "Company", AT(CxjyjjxxResult, djgsjc), Output::Text},
    {"name", "Name", AT(CxjyjjxxResult, jjmc), Output::Text},
    {"state", "State", AT(CxjyjjxxResult, ztbz), Output::Char},
    {"issue_units", "Issued units", AT(CxjyjjxxResult, fxzs), Output::Amount},
    {"business", "Business", AT(CxjyjjxxResult, jylxmc), Output::Text},
    {"min_individual", "Min person", AT(CxjyjjxxResult, grzdfss), Output::Amount},
    {"min_institution", "Min institution", AT(CxjyjjxxResult, frzdfss), Output::Amount},
    {"issue_price", "Issue price", AT(CxjyjjxxResult, fxjg), Output::Amount},
    {"nav", "NAV", AT(CxjyjjxxResult, jjjg), Output::Amount},
    {"charge_mode", "Charge", AT(CxjyjjxxResult, sffs), Output::Text},
};

// The unit figures are separate members of the result and are shown as they arrive; nothing here
// derives one from another, so they need not add up.
const std::vector<Shown> kHoldings = {
    {"ta_account", "TA account", AT(JjgfcxResult, tadm), Output::Text},
    {"fund", "Fund", AT(JjgfcxResult, jjdm), Output::Text},
    {"name", "Name", AT(JjgfcxResult, jjmc), Output::Text},
    {"units_yesterday", "Units yesterday", AT(JjgfcxResult, zrgfye), Output::Amount},
    {"units", "Units", AT(JjgfcxResult, gfye), Output::Amount},
    {"available", "Available", AT(JjgfcxResult, gfkys), Output::Amount},
    {"frozen", "Frozen", AT(JjgfcxResult, gfycdjs), Output::Amount},
    {"value", "Value", AT(JjgfcxResult, zqsz), Output::Amount},
};

// The eleven columns that both order queries return. It is a macro because AT needs the record's
// type at compile time, and the same member may sit at a different offset in each record. The last
// entry has no trailing comma, so the list that uses it supplies its own when more columns follow.
#define ORDER_COLUMNS(rec)                                           \
  {"serial", "Serial", AT(rec, lsh), Output::Int32},                 \
  {"fund", "Fund", AT(rec, jjdm), Output::Text},                     \
  {"business", "Business", AT(rec, jylx), Output::Text},             \
  {"amount", "Amount", AT(rec, wtje), Output::Amount},               \
  {"units", "Units", AT(rec, wtsl), Output::Amount},                 \
  {"time", "Time", AT(rec, wtsj), Output::Text},                     \
  {"state", "State", AT(rec, shfs), Output::Text},                   \
  {"ta_account", "TA account", AT(rec, tadm), Output::Text},         \
  {"trading_account", "Trading account", AT(rec, jyzh), Output::Text}, \
  {"note", "Note", AT(rec, fsbz), Output::Text},                     \
  {"reply", "Reply", AT(rec, hfbz), Output::Text}

const std::vector<Shown> kOrders = {ORDER_COLUMNS(JjwtcxResult)};
// Splices the shared columns between its own, which gives 14: the date first, eleven from the
// macro, then name and error. The date is needed here because this query spans several days.
const std::vector<Shown> kAllOrders = {
    {"date", "Date", AT(QbwtcxResult, wtrq), Output::Text},
    ORDER_COLUMNS(QbwtcxResult),
    {"name", "Name", AT(QbwtcxResult, jjmc), Output::Text},
    {"error", "Error", AT(QbwtcxResult, wterrinfo), Output::Text},
};

// Used by both `trades` and `period-trades`. Their input records differ, but both rows read the
// result as a JjcjcxResult, so a column added or moved here changes the output of both commands.
const std::vector<Shown> kTrades = {
    {"serial", "Serial", AT(JjcjcxResult, lsh), Output::Int32},
    {"trade_date", "Trade date", AT(JjcjcxResult, cjrq), Output::Text},
    {"fund", "Fund", AT(JjcjcxResult, jjdm), Output::Text},
    {"name", "Name", AT(JjcjcxResult, jjmc), Output::Text},
    {"business", "Business", AT(JjcjcxResult, jylx), Output::Text},
    {"units", "Units", AT(JjcjcxResult, cjsl), Output::Amount},
    {"amount", "Amount", AT(JjcjcxResult, cjje), Output::Amount},
    {"price", "Price", AT(JjcjcxResult, cjjg), Output::Amount},
    {"order_date", "Order date", AT(JjcjcxResult, wtrq), Output::Text},
    {"order_units", "Order units", AT(JjcjcxResult, wtsl), Output::Amount},
    {"order_amount", "Order amount", AT(JjcjcxResult, wtje), Output::Amount},
    {"ta_account", "TA account", AT(JjcjcxResult, tadm), Output::Text},
    {"trading_account", "Trading account", AT(JjcjcxResult, jyzh), Output::Text},
    {"funds_account", "Funds account", AT(JjcjcxResult, zjzh), Output::Text},
    {"error", "Error", AT(JjcjcxResult, errcode), Output::Int32},
};

// The ratio is shown as text while the money and unit figures are amounts, so it gets no number
// formatting of the Amount kind.
const std::vector<Shown> kDividends = {
    {"date", "Date", AT(CxfhmxResult, fhrq), Output::Text},
    {"fund", "Fund", AT(CxfhmxResult, jjdm), Output::Text},
    {"name", "Name", AT(CxfhmxResult, jjmc), Output::Text},
    {"mode", "Mode", AT(CxfhmxResult, fhbz), Output::Char},
    {"basis_units", "Basis units", AT(CxfhmxResult, fhdjgs), Output::Amount},
    {"per_unit", "Per unit", AT(CxfhmxResult, mgfhje), Output::Amount},
    {"amount", "Amount", AT(CxfhmxResult, fhje), Output::Amount},
    {"units", "Units", AT(CxfhmxResult, fhgs), Output::Amount},
    {"ratio", "Ratio", AT(CxfhmxResult, fhbl), Output::Text},
    {"fee", "Fee", AT(CxfhmxResult, sxf), Output::Amount},
    {"tax", "Tax", AT(CxfhmxResult, yhs), Output::Amount},
    {"company", "Company", AT(CxfhmxResult, djgsdm), Output::Text},
    {"funds_account", "Funds account", AT(CxfhmxResult, zjzh), Output::Text},
    {"ta_account", "TA account", AT(CxfhmxResult, tadm), Output::Text},
    {"branch", "Branch", AT(CxfhmxResult, yybdm), Output::Text},
    {"city", "City", AT(CxfhmxResult, city), Output::Text},
};

// For calls whose result is a TradeResult: purchases, redemptions and cancellations. A conversion
// shows the same two columns but returns a ConvertResult, so its row spells them out with that
// record's offsets.
const std::vector<Shown> kTrade = {
    {"serial", "Serial", AT(TradeResult, serial), Output::Int32},
    {"done", "Done", AT(TradeResult, done), Output::Flag},
};

// Answer record offsets of the composed message of the bank types.
const std::vector<Shown> kBankMessage = {
    {"message", "Message", 15, 80, Output::Text},
};

// Upper case makes it a positional argument, and it is required. The record must have a member
// called fund_code; a row whose code sits elsewhere, such as the target of a conversion, has to
// write its field by hand.
#define FUND(rec, help) Field{"FUND", help, AT(rec, fund_code), Input::Text, "", true}
// The optional form: lower case makes it `--fund`, and the members left out fall back to an empty
// default and required = false.
#define FUND_OPT(rec) Field{"fund", "only this fund (6 digits)", AT(rec, fund_code), Input::Text}
#define ACCOUNT(rec) AccountOf(AT(rec, account))
#define PASSWORD(rec) PasswordOf(AT(rec, funds_password))
#define COUNTER_PASSWORD(rec) CounterPasswordOf(AT(rec, funds_password))
// Stands in for AT where the body has no struct and the slot is given by number. Offsets count
// from the start of the RequestRecord, and nothing checks them. A quick test is that slots meet
// end to end: in the bank transfer the account fills 15 to 27, currency 28, direction 29, amount
// 30 to 46, bank 47 to 49, bank account 50 to 70, password 71 to 81, wait 82 to 85 and the note
// starts at 86.
#define RQ(offset, width) (offset), (width)

// Rows are aggregates filled by position, so a call kind that does not use a function pointer or
// request type still passes nullptr or 0 to reach the members after it. The query rows stop after
// their columns and keep the defaults for slow, action and one_record. Column lists are copied
// into each row.
std::vector<Command> Build() {
  std::vector<Command> c;

  // ---- Funds ---------------------------------------------------------------
  c.push_back({"funds", "List the funds with their state and net asset value", "Funds",
               Call::Query, Q<CxjjdmInput, VQ_Cxjjdm>, nullptr, 0, sizeof(CxjjdmInput),
               {FUND_OPT(CxjjdmInput),
                {"kind", "selector character of the fund list", AT(CxjjdmInput, option), Input::Char, "0"}},
               kFundCodes});
  c.push_back({"fund-info", "Show a fund's company, limits and charge mode", "Funds", Call::Query,
               Q<CxjjxxInput, VQ_Cxjjxx>, nullptr, 0, sizeof(CxjjxxInput),
               {FUND(CxjjxxInput, "fund code (6 digits)")}, kFundInfo});
  // The business code is typed by the user here, unlike in the order commands, where a Fixed field
  // sets it. It selects which limits come back, so it is required and has no default.
  c.push_back({"fund-rules", "Show the limits of one business (JJRG, JJSG, JJSH, ...) for a fund",
               "Funds", Call::Query, Q<CxjyjjxxInput, VQ_Cxjyjjxx>, nullptr, 0,
               sizeof(CxjyjjxxInput),
               {FUND(CxjyjjxxInput, "fund code (6 digits)"),
                {"BUSINESS", "business code, e.g. JJSG", AT(CxjyjjxxInput, text4), Input::Text, "", true}},
               kFundRules});

  // ---- Customer ------------------------------------------------------------
  c.push_back({"check-password", "Check a customer's funds password", "Customer", Call::Password,
               nullptr, nullptr, 0, sizeof(CheckZjmmInput),
               {ACCOUNT(CheckZjmmInput), PASSWORD(CheckZjmmInput)},
               {{"account", "Account", AT(CheckZjmmInput, account), Output::Text},
                {"password_ok", "Password ok", 0, 1, Output::Flag}},
               false, "the password check"});
  // A lookup, but declared as Call::Order because the function fills one result record itself;
  // there are no rows to fetch afterwards. The call kind follows the function's signature, not
  // whether the command changes anything.
  c.push_back({"cash", "Show the cash of a funds account", "Customer", Call::Order, nullptr,
               O<JJZjcxInput, JJZjcxOutput, VQ_JJZjcx>, 0, sizeof(JJZjcxInput),
               {ACCOUNT(JJZjcxInput), COUNTER_PASSWORD(JJZjcxInput),
                {"kind", "selector character of the funds query", AT(JJZjcxInput, option), Input::Char, "0"}},
               {{"balance", "Balance", AT(JJZjcxOutput, field1), Output::Amount},
                {"available", "Available", AT(JJZjcxOutput, field2), Output::Amount}},
               false, "the funds query"});
  c.push_back({"holdings", "List the fund units a customer holds", "Customer", Call::Query,
               Q<JjgfcxInput, VQ_Jjgfcx>, nullptr, 0, sizeof(JjgfcxInput),
               {ACCOUNT(JjgfcxInput), FUND_OPT(JjgfcxInput),
                {"kind", "selector character of the holdings query", AT(JjgfcxInput, option), Input::Char, "0"}},
               kHoldings});
  c.push_back({"accounts", "List a customer's trading accounts", "Customer", Call::Query,
               Q<CxjyzhInput, VQ_Cxjyzh>, nullptr, 0, sizeof(CxjyzhInput),
               {ACCOUNT(CxjyzhInput)},
               {{"trading_account", "Trading account", AT(CxjyzhResult, jyzh), Output::Text}}});
  // The mark is not worked out here: the column shows the text of mainjyzh as the library returns
  // it for each row.
  c.push_back({"main-accounts", "List a customer's trading accounts for a fund, the main one marked",
               "Customer", Call::Query, Q<CxzjyzhInput, VQ_Cxzjyzh>, nullptr, 0,
               sizeof(CxzjyzhInput), {ACCOUNT(CxzjyzhInput), FUND_OPT(CxzjyzhInput)},
               {{"trading_account", "Trading account", AT(CxzjyzhResult, jyzh), Output::Text},
                {"main", "Main", AT(CxzjyzhResult, mainjyzh), Output::Text}}});
  c.push_back({"ta-accounts", "List a customer's accounts at the fund companies (registrars)",
               "Customer", Call::Query, Q<CxtadmInput, VQ_Cxtadm>, nullptr, 0, sizeof(CxtadmInput),
               {ACCOUNT(CxtadmInput), FUND_OPT(CxtadmInput)},
               {{"ta_account", "TA account", AT(CxtadmResult, tadm), Output::Text},
                {"state", "State", AT(CxtadmResult, zhzt), Output::Char},
                {"holder", "Holder", AT(CxtadmResult, gdxm), Output::Text},
                {"id_number", "ID number", AT(CxtadmResult, zjhm), Output::Text}}});
  // The fund is optional while the trading account is positional, so the command line carries just
  // the one bare argument. The row has no password field, so none is asked for.
  c.push_back({"set-main-account", "Make a trading account the customer's main one for a fund",
               "Customer", Call::Order, nullptr, O<SzzjyzhInput, SzzjyzhResult, VQ_Szzjyzh>, 0,
               sizeof(SzzjyzhInput),
               {ACCOUNT(SzzjyzhInput), FUND_OPT(SzzjyzhInput),
                {"TRADING_ACCOUNT", "trading account to make the main one", AT(SzzjyzhInput, text12), Input::Text, "", true}},
               {{"answer", "Answer", AT(SzzjyzhResult, field1), Output::Text},
                {"done", "Done", AT(SzzjyzhResult, done), Output::Flag}},
               false, "setting the main account"});
  // MODE is required and has no default, so a dividend mode is never changed by leaving the
  // argument out. It is sent as the character itself: typing 1 puts '1' in the option slot, not
  // the number 1.
  c.push_back({"set-dividend-mode", "Choose cash or reinvested dividends for a fund (request 170)",
               "Customer", Call::Order, nullptr, O<ZtzfsInput, ZtzfsResult, VQ_Ztzfs>, 0,
               sizeof(ZtzfsInput),
               {ACCOUNT(ZtzfsInput), FUND(ZtzfsInput, "fund code (6 digits)"),
                {"MODE", "0 cash, 1 reinvested", AT(ZtzfsInput, option), Input::Char, "", true},
                {"into", "fund that reinvested dividends buy (default: the same)", AT(ZtzfsInput, text6), Input::Text}},
               {{"serial", "Serial", AT(ZtzfsResult, serial), Output::Int32},
                {"ta_account", "TA account", AT(ZtzfsResult, field2), Output::Text},
                {"done", "Done", AT(ZtzfsResult, done), Output::Flag}},
               false, "the dividend mode change"});

  // ---- Orders --------------------------------------------------------------
  struct Purchase {
    // The parts in which the purchase commands differ. The rows keep these pointers after the
    // loop's objects are gone, which works because they point to string literals; text built at
    // run time would be left dangling.
    const char *name, *help, *code, *action;
  };
  // Four commands over one library function. Only the business code tells the library which is
  // meant, so `buy` and `subscribe` with the same arguments send records that differ just in JJSG
  // and JJRG.
  for (const Purchase &p : {Purchase{"buy", "Buy units of an open fund for an amount of cash", "JJSG", "the purchase"},
                            Purchase{"subscribe", "Subscribe to a fund in its issue period", "JJRG", "the subscription"},
                            Purchase{"reserve-buy", "Place a reserved purchase", "YYSG", "the reserved purchase"},
                            Purchase{"reserve-subscribe", "Place a reserved subscription", "YYRG", "the reserved subscription"}}) {
    // `buy FUND 1000.00` puts the text 1000.00 in number1 and the fund in fund_code; number2 is
    // filled only when `--units` is given. The last field has no name, so the user cannot reach
    // it, and it writes p.code as the business code.
    c.push_back({p.name, p.help, "Orders", Call::Order, nullptr,
                 O<PurchaseInput, TradeResult, VQ_Jjmr>, 0, sizeof(PurchaseInput),
                 {FUND(PurchaseInput, "fund code (6 digits)"),
                  {"AMOUNT", "amount of cash, e.g. 1000.00", AT(PurchaseInput, number1), Input::Amount, "", true},
                  ACCOUNT(PurchaseInput), COUNTER_PASSWORD(PurchaseInput),
                  {"option", "option character of the order", AT(PurchaseInput, option), Input::Char, "0"},
                  {"units", "second number of the order", AT(PurchaseInput, number2), Input::Amount},
                  {"date", "order date YYYYMMDD (default: the server's day)", AT(PurchaseInput, text8), Input::Date},
                  {"note", "note sent with the order and its funds request", AT(PurchaseInput, text20), Input::Text},
                  {"", "", AT(PurchaseInput, business_code), Input::Fixed, p.code}},
                 kTrade, false, p.action});
  }
  // Only the plain purchase and subscription have a long form; the reserved codes are not offered
  // through this function.
  for (const Purchase &p : {Purchase{"buy-long", "Buy with the longer customer record (VQ_Jjmrkh)", "JJSG", "the purchase"},
                            Purchase{"subscribe-long", "Subscribe with the longer customer record (VQ_Jjmrkh)", "JJRG", "the subscription"}}) {
    // This record has a single number and no date slot, so `--units` and `--date` do not exist
    // here. Of its two similar text members, text20_1 takes the customer record and text20_2 the
    // note; both are plain texts, so swapping them would compile and send each in the other's
    // place.
    c.push_back({p.name, p.help, "Orders", Call::Order, nullptr,
                 O<PurchaseKhInput, TradeResult, VQ_Jjmrkh>, 0, sizeof(PurchaseKhInput),
                 {FUND(PurchaseKhInput, "fund code (6 digits)"),
                  {"AMOUNT", "amount of cash, e.g. 1000.00", AT(PurchaseKhInput, number), Input::Amount, "", true},
                  ACCOUNT(PurchaseKhInput), COUNTER_PASSWORD(PurchaseKhInput),
                  {"customer", "the customer record text", AT(PurchaseKhInput, text20_1), Input::Text},
                  {"option", "option character of the order", AT(PurchaseKhInput, option), Input::Char, "0"},
                  {"note", "note sent with the funds request", AT(PurchaseKhInput, text20_2), Input::Text},
                  {"", "", AT(PurchaseKhInput, business_code), Input::Fixed, p.code}},
                 kTrade, false, p.action});
  }
  // The numbers have the opposite roles to a purchase: number1 holds units and the optional
  // number2 an amount. The record also has two option characters, option1 for the order and
  // option2 for a large redemption. No password field is declared, so none is asked for.
  c.push_back({"redeem", "Sell units of a fund back to the fund", "Orders", Call::Order, nullptr,
               O<RedeemInput, TradeResult, VQ_Jjsh>, 0, sizeof(RedeemInput),
               {FUND(RedeemInput, "fund code (6 digits)"),
                {"UNITS", "units to redeem, e.g. 500.00", AT(RedeemInput, number1), Input::Amount, "", true},
                ACCOUNT(RedeemInput),
                {"option", "option character of the order", AT(RedeemInput, option1), Input::Char, "0"},
                {"amount", "second number of the order", AT(RedeemInput, number2), Input::Amount},
                {"large", "option character for a large redemption", AT(RedeemInput, option2), Input::Char, "0"},
                {"branch", "four-character text of the order", AT(RedeemInput, text4), Input::Text},
                {"date", "order date YYYYMMDD", AT(RedeemInput, text8), Input::Date},
                {"note", "note sent with the order", AT(RedeemInput, text20), Input::Text},
                {"", "", AT(RedeemInput, business_code), Input::Fixed, "JJSH"}},
               kTrade, false, "the redemption"});
  // The same function and record as `redeem`, told apart by the code YYSH. It offers no `--large`,
  // but option2 is still written as a fixed "0", the value `redeem` sends by default, so that the
  // slot is not left unset.
  c.push_back({"reserve-redeem", "Place a reserved redemption", "Orders", Call::Order, nullptr,
               O<RedeemInput, TradeResult, VQ_Jjsh>, 0, sizeof(RedeemInput),
               {FUND(RedeemInput, "fund code (6 digits)"),
                {"UNITS", "units to redeem, e.g. 500.00", AT(RedeemInput, number1), Input::Amount, "", true},
                ACCOUNT(RedeemInput),
                {"option", "option character of the order", AT(RedeemInput, option1), Input::Char, "0"},
                {"date", "order date YYYYMMDD", AT(RedeemInput, text8), Input::Date},
                {"", "", AT(RedeemInput, option2), Input::Fixed, "0"},
                {"", "", AT(RedeemInput, business_code), Input::Fixed, "YYSH"}},
               kTrade, false, "the reserved redemption"});
  // Both fund codes are positional and go to different slots, the source to fund_code and the
  // target to target_fund_code. No business code is set, since the function serves this one
  // operation.
  c.push_back({"convert", "Move units from one fund into another fund of the same company", "Orders",
               Call::Order, nullptr, O<ConvertInput, ConvertResult, VQ_Jjzh>, 0, sizeof(ConvertInput),
               {FUND(ConvertInput, "fund code to convert from"),
                {"TARGET", "fund code to convert into", AT(ConvertInput, target_fund_code), Input::Text, "", true},
                {"UNITS", "units to convert", AT(ConvertInput, number), Input::Amount, "", true},
                ACCOUNT(ConvertInput)},
               {{"serial", "Serial", AT(ConvertResult, serial), Output::Int32},
                {"done", "Done", AT(ConvertResult, done), Output::Flag}},
               false, "the conversion"});
  // The order is named by fund and serial number together, and both are required. Unlike a
  // redemption, this row declares the password, with the counter marker.
  c.push_back({"cancel", "Cancel an order that is not yet confirmed", "Orders", Call::Order, nullptr,
               O<CancelInput, TradeResult, VQ_Jycd>, 0, sizeof(CancelInput),
               {FUND(CancelInput, "fund code of the order"),
                {"SERIAL", "serial number of the order (see `verez orders`)", AT(CancelInput, serial), Input::Int32, "", true},
                ACCOUNT(CancelInput), COUNTER_PASSWORD(CancelInput)},
               kTrade, false, "the cancellation"});
  // In spite of its name, `--from-serial` is not the start of a range: by its help, 42 asks for
  // order 42 alone, and the default 0 asks for every order. The default is spelled out so that the
  // slot gets a real number.
  c.push_back({"orders", "List a customer's orders (all, of one fund, or the one of a serial number)", "Orders", Call::Query,
               Q<JjwtcxInput, VQ_Jjwtcx>, nullptr, 0, sizeof(JjwtcxInput),
               {ACCOUNT(JjwtcxInput), FUND_OPT(JjwtcxInput),
                {"from-serial", "only the order of this serial number (0: every order)", AT(JjwtcxInput, number), Input::Int32, "0"}},
               kOrders});
  // Either end of the period may be given without the other, and no default day is filled in here.
  // The two dates go to twin slots, text8_1 for the first day and text8_2 for the last, so their
  // order matters.
  c.push_back({"all-orders", "List a customer's orders in a period", "Orders", Call::Query,
               Q<QbwtcxInput, VQ_Qbwtcx>, nullptr, 0, sizeof(QbwtcxInput),
               {ACCOUNT(QbwtcxInput), FUND_OPT(QbwtcxInput),
                {"from", "first day YYYYMMDD", AT(QbwtcxInput, text8_1), Input::Date},
                {"to", "last day YYYYMMDD", AT(QbwtcxInput, text8_2), Input::Date}},
               kAllOrders});
  // Takes a single day and has no fund filter; a range of days needs `period-trades`, which calls
  // another function.
  c.push_back({"trades", "List a customer's confirmed trades", "Orders", Call::Query,
               Q<JjcjcxInput, VQ_Jjcjcx>, nullptr, 0, sizeof(JjcjcxInput),
               {ACCOUNT(JjcjcxInput), {"date", "only this day YYYYMMDD", AT(JjcjcxInput, text8), Input::Date}},
               kTrades});
  c.push_back({"period-trades", "List a customer's trades in a period", "Orders", Call::Query,
               Q<JjjdcjcxInput, VQ_Jjjdcjcx>, nullptr, 0, sizeof(JjjdcjcxInput),
               {ACCOUNT(JjjdcjcxInput),
                {"from", "first day YYYYMMDD", AT(JjjdcjcxInput, text8_1), Input::Date},
                {"to", "last day YYYYMMDD", AT(JjjdcjcxInput, text8_2), Input::Date}},
               kTrades});
  // The selector character is separate from the period and defaults to "0", so it is sent even
  // when the user gives no options.
  c.push_back({"dividends", "List the dividends paid to a customer", "Orders", Call::Query,
               Q<CxfhmxInput, VQ_Cxfhmx>, nullptr, 0, sizeof(CxfhmxInput),
               {ACCOUNT(CxfhmxInput), FUND_OPT(CxfhmxInput),
                {"kind", "selector character of the dividend query", AT(CxfhmxInput, option), Input::Char, "0"},
                {"from", "first day YYYYMMDD", AT(CxfhmxInput, text8_1), Input::Date},
                {"to", "last day YYYYMMDD", AT(CxfhmxInput, text8_2), Input::Date}},
               kDividends});

  // ---- Bank and counter (request types the host sends itself) --------------
  // The bank types carry the funds password and the customer's bank
  // account; the library polls for the bank's outcome up to --wait seconds.
  c.push_back({"bank-transfer", "Move cash between the customer's bank account and funds account",
               "Bank", Call::Request, nullptr, nullptr, VQ_REQ_BANK_TRANSFER, sizeof(RequestRecord),
               {{"account", "funds account (or VEREZ_ACCOUNT)", RQ(15, 13), Input::Account, "", true},
                {"DIRECTION", "1: bank to funds account, 2: funds account to bank", RQ(29, 1), Input::Char, "", true},
                {"AMOUNT", "amount, e.g. 500.00", RQ(30, 17), Input::Amount, "", true},
                {"bank-account", "the customer's bank account number", RQ(50, 21), Input::Text, "", true},
                {"bank", "bank code (see `verez request 2`)", RQ(47, 3), Input::Text, "01"},
                {"currency", "currency code (see `verez request 1`)", RQ(28, 1), Input::Char, "0"},
                {"wait", "seconds to wait for the bank's outcome", RQ(82, 4), Input::Int32, "15"},
                {"note", "note sent with the transfer", RQ(86, 70), Input::Text},
                {"", "funds password", RQ(71, 11), Input::Password, "", true}},
               kBankMessage, true, "the bank transfer", true});
  // Close to the bank transfer but with its own layout, so offsets must not be copied between the
  // two: the bank account is at 32 here and at 50 there, the password at 53 and 71, the wait at 64
  // and 82. The slots again meet end to end, from the account at 15 to the wait, which ends before
  // 68. The two true values mark it as slow and as one record.
  c.push_back({"bank-balance", "Ask the bank for the balance of the customer's bank account", "Bank",
               Call::Request, nullptr, nullptr, VQ_REQ_BANK_BALANCE, sizeof(RequestRecord),
               {{"account", "funds account (or VEREZ_ACCOUNT)", RQ(15, 13), Input::Account, "", true},
                {"bank-account", "the customer's bank account number", RQ(32, 21), Input::Text, "", true},
                {"bank", "bank code", RQ(29, 3), Input::Text, "01"},
                {"currency", "currency code", RQ(28, 1), Input::Char, "0"},
                {"wait", "seconds to wait for the bank's answer", RQ(64, 4), Input::Int32, "15"},
                {"", "funds password", RQ(53, 11), Input::Password, "", true}},
               kBankMessage, true, "the bank balance query", true});
  // The selector comes first in this body, at 15, so the account starts at 16 instead of 15, in a
  // slot of 154 bytes. The columns are listed in display order, not record order: contract is
  // shown second though it lies at 36, after the bank's name. Amount and bank balance are 8-byte
  // values, so they use Money, where the Text kind would print raw bytes. One-record display stays
  // off because the answer can be many transfers.
  c.push_back({"bank-records", "List the customer's bank transfers", "Bank", Call::Request, nullptr,
               nullptr, VQ_REQ_BANK_TRANSFER_RECORDS, sizeof(RequestRecord),
               {{"account", "funds account (or VEREZ_ACCOUNT)", RQ(16, 154), Input::Account, "", true},
                {"kind", "selector character", RQ(15, 1), Input::Char, "0"}},
               {{"time", "Time", 15, 9, Output::Text},
                {"contract", "Contract", 36, 7, Output::Text},
                {"bank", "Bank", 24, 3, Output::Text},
                {"bank_name", "Bank name", 27, 9, Output::Text},
                {"kind", "Kind", 43, 9, Output::Text},
                {"amount", "Amount", 52, 8, Output::Money},
                {"state", "State", 60, 9, Output::Text},
                {"bank_balance", "Bank balance", 69, 8, Output::Money},
                {"by", "By", 77, 8, Output::Text}},
               false, "the transfer list"});
  // The only row here about the counter rather than a customer, so it takes no account or
  // password. The answer's slots follow each other without gaps, from the code at 15 to the city,
  // which ends before 126; widening one means shifting all that follow. It is not marked slow, but
  // it is shown as one object.
  c.push_back({"counter-info", "Show the counter and its teller", "Bank", Call::Request, nullptr,
               nullptr, VQ_REQ_COUNTER_INFO, sizeof(RequestRecord),
               {{"counter", "counter code (default: the first)", RQ(15, 3), Input::Text}},
               {{"code", "Counter", 15, 3, Output::Text},
                {"branch", "Branch", 18, 5, Output::Text},
                {"name", "Name", 23, 21, Output::Text},
                {"address", "Address", 44, 21, Output::Text},
                {"phone", "Phone", 65, 21, Output::Text},
                {"teller", "Teller", 86, 7, Output::Text},
                {"teller_name", "Teller name", 93, 21, Output::Text},
                {"tellers", "Tellers", 114, 4, Output::Int32},
                {"state", "State", 118, 3, Output::Text},
                {"city", "City", 121, 5, Output::Text}},
               false, "the counter query", true});
  return c;
}

}  // namespace

const std::vector<Command> &Commands() {
  // Built on the first call, exactly once even if threads race, and kept until the program ends,
  // so references to rows stay valid. Build() copies column lists that are themselves set up at
  // program start, so Commands() must not be called from the initializer of a global in another
  // source file, where those lists might not exist yet.
  static const std::vector<Command> commands = Build();
  return commands;
}

}  // namespace verez::cli
