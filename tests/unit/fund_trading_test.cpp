// Fund orders against the loopback peer: the whole conversation of each
// operation (which requests go out, in which order, with which fields), the
// result records and codes, the refused business codes, and what the
// operations write into the caller's input record.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fund_fixture.h"

namespace verez::test {
namespace {

// The first character picks the path of an operation. A purchase or cancellation for this account
// goes on from the order to the cash steps and returns 15; the same call for kOwnAccount, which
// differs only in that character, ends after the order and returns 81.
const std::string kAccount = "0123456789012";    // 13 characters
const std::string kOwnAccount = "1123456789012";  // settles its funds elsewhere
const std::string kPassword = "pw123456";

// ---- Expected requests ------------------------------------------------------

Expect FundsRequest(uint32_t type, const std::string &digit, const std::string &text20,
                    const std::string &account, const std::string &password,
                    const std::string &amount, const std::string &name) {
  // The position in this list is the position in the request. The amount is field 6, counting from
  // 0, and the locale test at the end reads it by that index. It carries no sign: the direction
  // lies in the type, 103 for a debit and 105 for a credit.
  return {type, 0, {kTeller1, kTeller2, digit, text20, account, password, amount, "FT000001", name}};
}

// The serial is fixed to 4711, so a test that expects this request must first let the order be
// answered with that serial. cancellation is "1" after VQ_Jycd and "0" after a purchase; funds_ok
// turns "0" when a cancellation's funds request was refused, and text then holds that refusal's
// message instead of kLegal.
Expect OrderCheck(const std::string &cancellation, const std::string &funds_ok,
                  const std::string &text) {
  return {230, 0, {"AB", "4711", cancellation, funds_ok, "WXYZ", text}};
}

// ---- VQ_Jjmr ------------------------------------------------------------------

PurchaseInput MakePurchase(const std::string &code, char mode, const std::string &account) {
  PurchaseInput in;
  // Zeroing the whole record first gives the texts that a test does not fill a defined, empty
  // content.
  std::memset(&in, 0, sizeof in);
  in.mode = mode;
  Put(in.fund_code, "000001");
  Put(in.account, account);
  Put(in.funds_password, kPassword);
  in.option = 'A';
  Put(in.number1, "");  // empty: goes out as "0"
  Put(in.number2, "200");
  Put(in.text8, "20240101");
  Put(in.business_code, code);
  Put(in.text20, "REMARK");
  return in;
}

// The fixed fields repeat what MakePurchase fills in, with the empty number1 already replaced by
// "0"; change the two together. The mode is the numeric value here: both the character '3' and the
// raw byte 3 are expected to arrive as 3.
Expect Order130(uint8_t mode, const std::string &code, const std::string &account) {
  return {130, mode, {"000001", account, "A", "0", "200", "20240101", code, "REMARK"}};
}

// One purchase and all that is expected of it. result is 15 when the order check was accepted, 81
// when the order stands alone and -4 when a later step is refused; flag is the done byte, '1' for
// the first two and '0' for the refusal.
struct PurchaseCase {
  const char *name;
  std::string code;
  char mode;
  std::string account;
  std::string amount;       // amount text of the order answer
  uint32_t refused_type;    // this request gets an error answer; 0 none
  int32_t result;
  char flag;
  std::vector<Expect> conversation;
};

// Adds nothing to the fixture; it gives these tests their own suite name and passes on handle_ and
// server_.
class FundTrading : public FundTest {};

// A purchase runs in up to three steps: the order (130), the funds request (103) if the amount is
// not zero, and the order check (230). A refused funds request ends the sequence, so no check
// follows, unlike in a cancellation.
TEST_F(FundTrading, PurchaseConversations) {
  // The order answers -1500.5 and 1500.5 both lead to this text: a purchase drops the sign and
  // debits the absolute amount with six decimals.
  const std::string debit = "1500.500000";
  const PurchaseCase cases[] = {
      {"JJSG, a debit of -1500.5", "JJSG", '3', kAccount, "-1500.5", 0, 15, '1',
       {Order130(3, "JJSG", kAccount),
        FundsRequest(103, "3", "REMARK", kAccount, kPassword, debit, kJjsgName),
        OrderCheck("0", "1", kLegal)}},
      {"JJRG, a positive amount is a debit too", "JJRG", '3', kAccount, "1500.5", 0, 15, '1',
       {Order130(3, "JJRG", kAccount),
        FundsRequest(103, "3", "REMARK", kAccount, kPassword, debit, kJjrgName),
        OrderCheck("0", "1", kLegal)}},
      {"YYRG", "YYRG", '3', kAccount, "-1500.5", 0, 15, '1',
       {Order130(3, "YYRG", kAccount),
        FundsRequest(103, "3", "REMARK", kAccount, kPassword, debit, kYyrgName),
        OrderCheck("0", "1", kLegal)}},
      {"YYSG", "YYSG", '3', kAccount, "-1500.5", 0, 15, '1',
       {Order130(3, "YYSG", kAccount),
        FundsRequest(103, "3", "REMARK", kAccount, kPassword, debit, kYysgName),
        OrderCheck("0", "1", kLegal)}},
      {"amount 0.00 skips the funds request", "JJSG", '3', kAccount, "0.00", 0, 15, '1',
       {Order130(3, "JJSG", kAccount), OrderCheck("0", "1", kLegal)}},
      {"amount -0.00 is 0 too", "JJSG", '3', kAccount, "-0.00", 0, 15, '1',
       {Order130(3, "JJSG", kAccount), OrderCheck("0", "1", kLegal)}},
      {"account beginning with 1: the order alone", "JJSG", '3', kOwnAccount, "-1500.5", 0, 81,
       '1', {Order130(3, "JJSG", kOwnAccount)}},
      {"mode byte 3 (not a digit) gives digit 0", "JJSG", 3, kAccount, "-1500.5", 0, 15, '1',
       {Order130(3, "JJSG", kAccount),
        FundsRequest(103, "0", "REMARK", kAccount, kPassword, debit, kJjsgName),
        OrderCheck("0", "1", kLegal)}},
      {"mode 7", "JJSG", '7', kAccount, "2", 0, 15, '1',
       {Order130(7, "JJSG", kAccount),
        FundsRequest(103, "7", "REMARK", kAccount, kPassword, "2.000000", kJjsgName),
        OrderCheck("0", "1", kLegal)}},
      {"refused funds request: no order check", "JJSG", '3', kAccount, "-1500.5", 103, -4, '0',
       {Order130(3, "JJSG", kAccount),
        FundsRequest(103, "3", "REMARK", kAccount, kPassword, debit, kJjsgName)}},
      {"refused order check", "JJSG", '3', kAccount, "-1500.5", 230, -4, '0',
       {Order130(3, "JJSG", kAccount),
        FundsRequest(103, "3", "REMARK", kAccount, kPassword, debit, kJjsgName),
        OrderCheck("0", "1", kLegal)}},
  };
  for (const PurchaseCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The answers are set anew for each case. A refusal of 103 that stayed in place would stop the
    // next case, which expects to get as far as the order check.
    ClearAnswers();
    AnswerWith(130, OrderAnswer("4711", c.amount));
    // The message names the refused request, so the error text compared below also shows which of
    // the steps failed.
    const std::string refusal = std::string("refused by ") + std::to_string(c.refused_type);
    if (c.refused_type != 0) AnswerWith(c.refused_type, peer::ErrorAnswer("2001", refusal));
    // Conversation() is compared with what this one call sends, so the mark has to come after the
    // previous case and before the call.
    Mark();
    PurchaseInput in = MakePurchase(c.code, c.mode, c.account);
    // The serial -1 and the flag 'x' match no expected outcome, so a record that was never written
    // can be told from one that was.
    TradeResult result{-1, 'x'};
    EXPECT_EQ(VQ_Jjmr(&in, &result, handle_), c.result);
    ExpectConversation(Conversation(), c.conversation);
    // Holds for the refused cases too: once the order is accepted its serial reaches the caller,
    // even if a later step fails and the result is -4. The caller then sees serial 4711 with done
    // '0', an order that exists but was not completed.
    EXPECT_EQ(int32_t{result.serial}, 4711);
    EXPECT_EQ(result.done, c.flag);
    EXPECT_EQ(Text(in.number1), "0");  // the caller's record holds the replacement
    if (c.refused_type != 0) {
      EXPECT_EQ(ErrorText(), refusal);
    }
  }
}

// When the order itself is refused, the operation stops after that single request, returns -4 and
// leaves the result record as the caller passed it. This differs from a refusal in a later step,
// which does write the serial and a '0' flag.
TEST_F(FundTrading, ARefusedOrderLeavesTheResultAndFilesTheMessage) {
  AnswerWith(130, peer::ErrorAnswer("3001", "order refused"));
  AnswerWith(142, peer::ErrorAnswer("3001", "order refused"));
  AnswerWith(140, peer::ErrorAnswer("3001", "order refused"));
  AnswerWith(150, peer::ErrorAnswer("3001", "order refused"));
  AnswerWith(160, peer::ErrorAnswer("3001", "order refused"));

  PurchaseInput p = MakePurchase("JJSG", '3', kAccount);
  // The purchase and redemption records need a valid business code, because a wrong one is refused
  // before anything is sent and the order's own refusal would not be reached. Conversion and
  // cancellation are set up without one.
  PurchaseKhInput k;
  std::memset(&k, 0, sizeof k);
  k.mode = '3';
  Put(k.account, kAccount);
  Put(k.business_code, "JJRG");
  RedeemInput r;
  std::memset(&r, 0, sizeof r);
  r.mode = '3';
  Put(r.business_code, "JJSH");
  ConvertInput v;
  std::memset(&v, 0, sizeof v);
  v.mode = '3';
  CancelInput x;
  std::memset(&x, 0, sizeof x);
  x.mode = '3';
  Put(x.account, kAccount);

  // Holds the operations that share TradeResult, so one loop can check them. VQ_Jjzh fills a
  // ConvertResult and is checked separately below. The lambdas refer to the records above, which
  // must outlive the loop.
  struct {
    const char *name;
    uint32_t type;
    std::function<int32_t(TradeResult *)> call;
  } const orders[] = {
      {"VQ_Jjmr", 130, [&](TradeResult *t) { return VQ_Jjmr(&p, t, handle_); }},
      {"VQ_Jjmrkh", 142, [&](TradeResult *t) { return VQ_Jjmrkh(&k, t, handle_); }},
      {"VQ_Jjsh", 140, [&](TradeResult *t) { return VQ_Jjsh(&r, t, handle_); }},
      {"VQ_Jycd", 160, [&](TradeResult *t) { return VQ_Jycd(&x, t, handle_); }},
  };
  for (const auto &o : orders) {
    SCOPED_TRACE(o.name);
    Mark();
    TradeResult result{-1, 'x'};
    EXPECT_EQ(o.call(&result), -4);
    const auto sent = Conversation();
    // An ASSERT, since the next line indexes the first request and must not run on an empty list.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].number, NumberOf(o.type));
    EXPECT_EQ(int32_t{result.serial}, -1);
    EXPECT_EQ(result.done, 'x');
    EXPECT_EQ(ErrorText(), "order refused");
  }
  ConvertResult cr;
  // With each byte set to 'x' (0x78), an untouched 32-bit serial reads as 0x78787878, which is the
  // value expected below.
  std::memset(&cr, 'x', sizeof cr);
  EXPECT_EQ(VQ_Jjzh(&v, &cr, handle_), -4);
  EXPECT_EQ(cr.done, 'x');
  EXPECT_EQ(int32_t{cr.serial}, 0x78787878);
}

// ---- Business codes ----------------------------------------------------------

TEST_F(FundTrading, BusinessCodesAreComparedExactly) {
  // The code is kept as five raw bytes rather than as a string, so that a case can fill the fifth
  // byte, where the terminator belongs, with 'X'.
  struct Refusal {
    const char *name;
    const char code[5];
  };
  const Refusal purchase[] = {
      {"lower case", {'j', 'j', 's', 'g', 0}},
      {"JJSG followed by a fifth byte", {'J', 'J', 'S', 'G', 'X'}},
      {"redemption code", {'J', 'J', 'S', 'H', 0}},
      {"three characters", {'J', 'J', 'S', 0, 0}},
      {"empty", {0, 0, 0, 0, 0}},
  };
  for (const Refusal &c : purchase) {
    SCOPED_TRACE(std::string("VQ_Jjmr ") + c.name);
    PurchaseInput in = MakePurchase("", '3', kAccount);
    // Copies all five bytes, terminator or not. A code that starts with JJSG but does not end
    // there must be refused, so the comparison has to cover the fifth byte as well.
    std::memcpy(in.business_code, c.code, 5);
    // number1 is empty in this record and would become "0" in an accepted purchase. The unchanged
    // copy therefore shows that the business code is checked before the operation edits the
    // caller's record.
    const PurchaseInput before = in;
    TradeResult result{-1, 'x'};
    Mark();
    EXPECT_EQ(VQ_Jjmr(&in, &result, handle_), -4);
    EXPECT_TRUE(Conversation().empty());
    EXPECT_EQ(std::memcmp(&in, &before, sizeof in), 0) << "input touched";
    EXPECT_EQ(int32_t{result.serial}, -1);
    EXPECT_EQ(result.done, 'x');
  }
  // VQ_Jjmrkh takes JJRG and JJSG only.
  for (const char *code : {"YYRG", "YYSG", "jjrg", "JJSH"}) {
    // YYRG and YYSG are accepted by VQ_Jjmr but not here: each operation has its own set of codes,
    // and they must not be merged into one shared check.
    SCOPED_TRACE(std::string("VQ_Jjmrkh ") + code);
    PurchaseKhInput in;
    std::memset(&in, 0, sizeof in);
    in.mode = '3';
    Put(in.business_code, code);
    TradeResult result{-1, 'x'};
    Mark();
    EXPECT_EQ(VQ_Jjmrkh(&in, &result, handle_), -4);
    EXPECT_TRUE(Conversation().empty());
    EXPECT_EQ(result.done, 'x');
  }
  // VQ_Jjsh takes JJSH and YYSH only.
  for (const char *code : {"JJSG", "jjsh", "YYRG"}) {
    // The purchase codes JJSG and YYRG must fail here just as the redemption code JJSH fails in
    // the purchases.
    SCOPED_TRACE(std::string("VQ_Jjsh ") + code);
    RedeemInput in;
    std::memset(&in, 0, sizeof in);
    in.mode = '3';
    Put(in.business_code, code);
    TradeResult result{-1, 'x'};
    Mark();
    EXPECT_EQ(VQ_Jjsh(&in, &result, handle_), -4);
    EXPECT_TRUE(Conversation().empty());
    EXPECT_EQ(result.done, 'x');
  }
}

// ---- VQ_Jjmrkh, VQ_Jjsh, VQ_Jjzh ------------------------------------------------

TEST_F(FundTrading, PurchaseKhSendsType142AndItsSecondTextToTheFundsRequest) {
  AnswerWith(142, OrderAnswer("4711", "-1500.5"));
  for (const char *code : {"JJRG", "JJSG"}) {
    SCOPED_TRACE(code);
    PurchaseKhInput in;
    std::memset(&in, 0, sizeof in);
    in.mode = '3';
    Put(in.fund_code, "000002");
    Put(in.account, kAccount);
    Put(in.funds_password, kPassword);
    // The two texts are given different contents so that a mix-up shows: the first travels in the
    // order, the second in the funds request.
    Put(in.text20_1, "FIRST-TWENTY");
    in.option = 'B';
    Put(in.number, "");
    Put(in.business_code, code);
    Put(in.text20_2, "SECOND-TWENTY");
    TradeResult result{-1, 'x'};
    Mark();
    EXPECT_EQ(VQ_Jjmrkh(&in, &result, handle_), 15);
    // The name in the funds request follows the business code, so each code of the loop expects a
    // different last field.
    const std::string name = std::string(code) == "JJRG" ? kJjrgName : kJjsgName;
    ExpectConversation(
        Conversation(),
        {{142, 3, {"000002", kAccount, "FIRST-TWENTY", "B", "0", code}},
         FundsRequest(103, "3", "SECOND-TWENTY", kAccount, kPassword, "1500.500000", name),
         OrderCheck("0", "1", kLegal)});
    EXPECT_EQ(int32_t{result.serial}, 4711);
    EXPECT_EQ(result.done, '1');
    EXPECT_EQ(Text(in.number), "0");
  }
}

// Neither operation sends a funds request or an order check, whatever the amount. A redemption
// returns 81, as a purchase without cash steps does, and a conversion returns 68.
TEST_F(FundTrading, RedemptionAndConversionAreTheOrderAlone) {
  // A non-zero amount and an account beginning with 0 bring no follow-up.
  AnswerWith(140, OrderAnswer("812", "-99.5"));
  AnswerWith(150, OrderAnswer("813", "-99.5"));
  for (const char *code : {"JJSH", "YYSH"}) {
    SCOPED_TRACE(code);
    RedeemInput in;
    std::memset(&in, 0, sizeof in);
    in.mode = '2';
    Put(in.fund_code, "000003");
    Put(in.account, kAccount);
    in.option1 = 'C';
    // Both numbers are left empty, to show that each is replaced by "0" separately, in the request
    // and in the caller's record.
    Put(in.number1, "");
    Put(in.number2, "");
    in.option2 = 'D';
    Put(in.text4, "ABCD");
    Put(in.text8, "EFGHIJKL");
    Put(in.business_code, code);
    Put(in.text20, "REDEEM");
    TradeResult result{-1, 'x'};
    Mark();
    EXPECT_EQ(VQ_Jjsh(&in, &result, handle_), 81);
    ExpectConversation(Conversation(), {{140, 2,
                                         {"000003", kAccount, "C", "0", "0", "D", "ABCD",
                                          "EFGHIJKL", code, "REDEEM"}}});
    EXPECT_EQ(int32_t{result.serial}, 812);
    EXPECT_EQ(result.done, '1');
    EXPECT_EQ(Text(in.number1), "0");
    EXPECT_EQ(Text(in.number2), "0");
  }

  ConvertInput in;
  std::memset(&in, 0, sizeof in);
  in.mode = '2';
  Put(in.fund_code, "000003");
  Put(in.account, kAccount);
  Put(in.number, "");
  Put(in.target_fund_code, "000004");
  ConvertResult result;
  // The fill makes it visible which bytes of the result the operation writes; those of not_written
  // must still be 'x' after a successful call.
  std::memset(&result, 'x', sizeof result);
  Mark();
  EXPECT_EQ(VQ_Jjzh(&in, &result, handle_), 68);
  ExpectConversation(Conversation(), {{150, 2, {"000003", kAccount, "0", "000004"}}});
  EXPECT_EQ(int32_t{result.serial}, 813);
  EXPECT_EQ(result.done, '1');
  for (uint8_t b : result.not_written) ASSERT_EQ(b, 'x');
  EXPECT_EQ(Text(in.number), "0");
}

// ---- VQ_Jycd ------------------------------------------------------------------

CancelInput MakeCancel(const std::string &account) {
  CancelInput in;
  std::memset(&in, 0, sizeof in);
  in.mode = '3';
  Put(in.fund_code, "000001");
  Put(in.account, account);
  // Twenty bytes without a NUL: the library reads 19 and leaves the slot.
  std::memset(in.funds_password, 'P', sizeof in.funds_password);
  // A negative serial shows that the number is sent as signed text, "-5", and not as a large
  // unsigned value.
  in.serial = -5;
  return in;
}

// Same layout as PurchaseCase without code and mode, which do not vary here. refused_type 0 again
// means that no request is refused.
struct CancelCase {
  const char *name;
  std::string account;
  std::string amount;
  uint32_t refused_type;
  int32_t result;
  char flag;
  std::vector<Expect> conversation;
};

// In a cancellation the sign counts: a negative amount is debited with 103, a positive one
// credited with 105. The order check goes out even after a refused funds request, reporting "0"
// and the refusal's message, and the operation still returns -4 although that check was accepted.
TEST_F(FundTrading, CancellationConversations) {
  // The slot holds twenty 'P' bytes, of which the request may carry just the first 19.
  const std::string password(19, 'P');
  const std::string amount = "1500.500000";
  // Shared by the cases for kAccount; the case for the account beginning with 1 spells out its own
  // order.
  const Expect order{160, 3, {"000001", kAccount, "-5"}};
  // 39 ASCII bytes, then a double-byte character over bytes 39 and 40: the
  // check text keeps the 39 bytes and not half of the character.
  const std::string reason = std::string(39, 'E') + kJjsgName + "!";
  const CancelCase cases[] = {
      {"negative amount: a debit", kAccount, "-1500.5", 0, 15, '1',
       {order, FundsRequest(103, "3", "", kAccount, password, amount, kCancelName),
        OrderCheck("1", "1", kLegal)}},
      {"positive amount: a credit", kAccount, "1500.5", 0, 15, '1',
       {order, FundsRequest(105, "3", "", kAccount, password, amount, kCancelName),
        OrderCheck("1", "1", kLegal)}},
      {"amount 0.00 skips the funds request", kAccount, "0.00", 0, 15, '1',
       {order, OrderCheck("1", "1", kLegal)}},
      {"account beginning with 1", kOwnAccount, "1500.5", 0, 81, '1',
       {{160, 3, {"000001", kOwnAccount, "-5"}}}},
      {"refused funds request: the check still goes out", kAccount, "1500.5", 105, -4, '0',
       {order, FundsRequest(105, "3", "", kAccount, password, amount, kCancelName),
        OrderCheck("1", "0", std::string(39, 'E'))}},
      {"refused order check", kAccount, "-1500.5", 230, -4, '0',
       {order, FundsRequest(103, "3", "", kAccount, password, amount, kCancelName),
        OrderCheck("1", "1", kLegal)}},
  };
  for (const CancelCase &c : cases) {
    SCOPED_TRACE(c.name);
    ClearAnswers();
    AnswerWith(160, OrderAnswer("4711", c.amount));
    if (c.refused_type != 0) AnswerWith(c.refused_type, peer::ErrorAnswer("2002", reason));
    Mark();
    CancelInput in = MakeCancel(c.account);
    TradeResult result{-1, 'x'};
    EXPECT_EQ(VQ_Jycd(&in, &result, handle_), c.result);
    ExpectConversation(Conversation(), c.conversation);
    EXPECT_EQ(int32_t{result.serial}, 4711);
    EXPECT_EQ(result.done, c.flag);
    EXPECT_EQ(in.funds_password[19], 'P');  // the password slot is not terminated
  }
}

// Both later steps fail here, each with its own message, to separate the two places where they end
// up: "no funds" travels in the text of the order check, while "no check" stays behind as the
// connection's error text.
TEST_F(FundTrading, ARefusedFundsRequestAndOrderCheckReturnTheChecksCode) {
  AnswerWith(160, OrderAnswer("4711", "-7"));
  AnswerWith(103, peer::ErrorAnswer("2002", "no funds"));
  AnswerWith(230, peer::ErrorAnswer("2003", "no check"));
  CancelInput in = MakeCancel(kAccount);
  TradeResult result{-1, 'x'};
  Mark();
  EXPECT_EQ(VQ_Jycd(&in, &result, handle_), -4);
  ExpectConversation(Conversation(),
                     {{160, 3, {"000001", kAccount, "-5"}},
                      FundsRequest(103, "3", "", kAccount, std::string(19, 'P'), "7.000000",
                                   kCancelName),
                      OrderCheck("1", "0", "no funds")});
  EXPECT_EQ(result.done, '0');
  EXPECT_EQ(ErrorText(), "no check");  // the last refusal is the connection's error text
}

// A text that only the funds request carries (the funds password, the
// long form's second text) holding the separator byte: the encoder would
// refuse the funds request after the order had been placed, leaving it
// without its cash.  Refused before the order, nothing sent.
TEST_F(FundTrading, ASeparatorInATextOfTheFundsStepIsRefusedBeforeTheOrder) {
  // The literal is split after \x01 because a hex escape takes in all hex digits that follow;
  // unsplit, the two nines would become part of the escape.
  const std::string bad = "pw\x01" "99";
  const std::string kBadArgument = "\xb2\xce\xca\xfd\xb7\xc7\xb7\xa8\xa3\xa1";  // 参数非法！
  AnswerWith(130, OrderAnswer("4711", "-1000"));
  AnswerWith(142, OrderAnswer("4711", "-1000"));
  AnswerWith(160, OrderAnswer("4711", "-1000"));
  // sent tells the outcomes apart: 0 is a refusal before the order, 1 an order alone, 3 the full
  // sequence of order, funds request and order check. The last two cases guard against refusing
  // too much, since the separator there is in a byte that no request carries.
  const struct {
    const char *what;
    std::function<int32_t(TradeResult &)> call;
    size_t sent;  // requests that go out
  } cases[] = {
      {"purchase, funds password",
       [&](TradeResult &r) {
         PurchaseInput in = MakePurchase("JJRG", '3', kAccount);
         Put(in.funds_password, bad);
         return VQ_Jjmr(&in, &r, handle_);
       },
       0},
      {"long purchase, second text",
       [&](TradeResult &r) {
         PurchaseKhInput in;
         std::memset(&in, 0, sizeof in);
         in.mode = '3';
         Put(in.fund_code, "000002");
         Put(in.account, kAccount);
         Put(in.funds_password, kPassword);
         Put(in.business_code, "JJRG");
         Put(in.text20_2, bad);
         return VQ_Jjmrkh(&in, &r, handle_);
       },
       0},
      {"cancellation, funds password",
       [&](TradeResult &r) {
         CancelInput in = MakeCancel(kAccount);
         Put(in.funds_password, bad);
         return VQ_Jycd(&in, &r, handle_);
       },
       0},
      // An account that settles its funds elsewhere sends no funds request:
      // its password goes nowhere.
      {"purchase of an own account",
       [&](TradeResult &r) {
         PurchaseInput in = MakePurchase("JJRG", '3', kOwnAccount);
         Put(in.funds_password, bad);
         return VQ_Jjmr(&in, &r, handle_);
       },
       1},
      // A cancellation's password is read as at most 19 bytes: its last
      // byte goes nowhere, whatever it holds.
      {"cancellation, last byte of the password",
       [&](TradeResult &r) {
         CancelInput in = MakeCancel(kAccount);
         in.funds_password[19] = '\x01';
         return VQ_Jycd(&in, &r, handle_);
       },
       3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TradeResult result{-1, 'x'};
    Mark();
    // A refusal must look as if the operation never began: no request, the result record untouched
    // and the message in the error text.
    const int32_t r = c.call(result);
    EXPECT_EQ(Conversation().size(), c.sent);
    if (c.sent == 0) {
      EXPECT_EQ(r, -4);
      EXPECT_EQ(int32_t{result.serial}, -1);
      EXPECT_EQ(result.done, 'x');
      EXPECT_EQ(ErrorText(), kBadArgument);
    } else {
      // The accepted cases return different codes, 81 for the order alone and 15 for the full
      // sequence, so the check is just for a non-negative result.
      EXPECT_GE(r, 0);
      EXPECT_EQ(result.done, '1');
    }
  }
}

// The same refusal on a connection that an earlier request lost: the
// connection is connected again first, as for a refused request, so that
// the refusal's message becomes the error text; with no entry answering
// the result is -5, as for every request.
TEST_F(FundTrading, ASeparatorRefusalOnALostConnectionReconnectsFirst) {
  const std::string kBadArgument = "\xb2\xce\xca\xfd\xb7\xc7\xb7\xa8\xa3\xa1";  // 参数非法！
  PurchaseInput in = MakePurchase("JJRG", '3', kAccount);
  Put(in.funds_password, "pw\x01" "99");
  TradeResult result{-1, 'x'};
  // Sets the lost state by hand, so the call finds it just as an earlier failed request would have
  // left it.
  LiveConnection(handle_)->state = VQ_ERR_LOST;
  Mark();
  EXPECT_EQ(VQ_Jjmr(&in, &result, handle_), -4);
  EXPECT_TRUE(Conversation().empty());
  // The state is back to VQ_OK although no request was recorded: the reconnect happened, and the
  // refusal followed on the new connection.
  EXPECT_EQ(LiveConnection(handle_)->state, VQ_OK);
  EXPECT_EQ(ErrorText(), kBadArgument);
  EXPECT_EQ(result.done, 'x');

  LiveConnection(handle_)->state = VQ_ERR_LOST;
  // With the peer stopped, the reconnect itself must fail. The call then returns that error
  // instead of the -4 of the bad argument, so the connection is dealt with before the refusal is
  // reported.
  server_->Stop();
  in = MakePurchase("JJRG", '3', kAccount);
  Put(in.funds_password, "pw\x01" "99");
  EXPECT_EQ(VQ_Jjmr(&in, &result, handle_), VQ_ERR_RECONNECT);
  EXPECT_EQ(result.done, 'x');
}

// The funds request moves the amount that the order's answer names, to the
// cent: a double holds large amounts a millionth off ("%f" of 9841079958.71
// is 9841079958.709999), which a server refuses or cuts to another amount.
TEST_F(FundTrading, TheFundsAmountIsTheOrderAmountDigitForDigit) {
  // The expected amounts are at most 17 characters long, and decimals give way to keep that limit.
  // Twelve integer digits, the point and four decimals make 123456789012.3400, and fifteen digits
  // leave room for a single decimal. Leading blanks, leading zeros and the sign are dropped, so
  // -00012.50 becomes 12.500000.
  const struct {
    std::string answer;  // the order answer's amount text
    std::string funds;   // the funds request's amount
  } cases[] = {
      {"-1500.5", "1500.500000"},
      {"-00012.50", "12.500000"},
      {"-9841079958.71", "9841079958.710000"},
      {"8963819266.45", "8963819266.450000"},
      {"-123456789012.34", "123456789012.3400"},  // six decimals do not fit: zeros dropped
      {"-99999999999999.99", "99999999999999.99"},
      {"-999999999999999", "999999999999999.0"},
      {"  -0.000001", "0.000001"},
      {"-1e3", "1000.000000"},                   // not a plain decimal: read as atof reads it
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answer);
    ClearAnswers();
    AnswerWith(130, OrderAnswer("4711", c.answer));
    AnswerWith(160, OrderAnswer("4711", c.answer));
    Mark();
    PurchaseInput purchase = MakePurchase("JJSG", '3', kAccount);
    TradeResult result{-1, 'x'};
    EXPECT_EQ(VQ_Jjmr(&purchase, &result, handle_), 15);
    ExpectConversation(Conversation(),
                       {Order130(3, "JJSG", kAccount),
                        FundsRequest(103, "3", "REMARK", kAccount, kPassword, c.funds, kJjsgName),
                        OrderCheck("0", "1", kLegal)});
    // A second mark in the same round separates the cancellation's requests from those of the
    // purchase above, which was fed the same amount.
    Mark();
    CancelInput cancel = MakeCancel(kAccount);
    EXPECT_EQ(VQ_Jycd(&cancel, &result, handle_), 15);
    // The minus sign in the answer's text decides the type expected of the cancellation:
    // 8963819266.45 has none and is credited with 105, the other amounts are debited with 103.
    const uint32_t type = c.answer.find('-') == std::string::npos ? 105 : 103;
    ExpectConversation(Conversation(),
                       {{160, 3, {"000001", kAccount, "-5"}},
                        FundsRequest(type, "3", "", kAccount, std::string(19, 'P'), c.funds,
                                     kCancelName),
                        OrderCheck("1", "1", kLegal)});
  }
}

// ---- The caller's record ---------------------------------------------------------

// Fills every byte of a record with 'Z' and returns it as the type.
template <typename T>
T AllZ() {
  // No byte is zero, so no text ends by itself: a slot that the operation failed to terminate
  // would run on into the next field and show up in the request. T has to be a plain record that
  // may be filled bytewise.
  T in;
  std::memset(&in, 'Z', sizeof in);
  return in;
}

// at lists the offsets that must hold a NUL after the call, keep those the test filled itself,
// which are skipped. Any other byte must still be 'Z', so a stray write is caught as well as a
// missing terminator.
template <typename T>
void ExpectNulsExactlyAt(const T &in, std::vector<size_t> at, std::vector<size_t> keep = {}) {
  const uint8_t *b = reinterpret_cast<const uint8_t *>(&in);
  for (size_t i = 0; i < sizeof in; ++i) {
    const bool nul = std::find(at.begin(), at.end(), i) != at.end();
    const bool kept = std::find(keep.begin(), keep.end(), i) != keep.end();
    if (kept) continue;
    EXPECT_EQ(b[i], nul ? 0 : 'Z') << "offset " << i;
  }
}

// The operations write a NUL into the last byte of a text slot in the caller's own record. The
// amount "0" keeps the funds request out, so the purchases and the cancellation consist of the
// order and its check.
TEST_F(FundTrading, TextsEndInsideTheirSlotsOfTheCallersRecord) {
  AnswerWith(130, OrderAnswer("1", "0"));
  AnswerWith(142, OrderAnswer("1", "0"));
  AnswerWith(140, OrderAnswer("1", "0"));
  AnswerWith(150, OrderAnswer("1", "0"));
  AnswerWith(160, OrderAnswer("1", "0"));
  TradeResult result;

  {
    auto in = AllZ<PurchaseInput>();
    in.mode = '1';
    // Five bytes, with the terminator: the code must compare equal as a whole, or the call would
    // be refused before it touches the record.
    std::memcpy(in.business_code, "JJSG", 5);
    Mark();
    EXPECT_EQ(VQ_Jjmr(&in, &result, handle_), 15);
    // The offsets follow from the slots: the mode is byte 0 and the fund code takes bytes 1 to 7,
    // so its NUL at 7 leaves the six 'Z' expected in the order. Bytes 90 to 93 hold the JJSG
    // copied above, and the NUL at 94 came with it.
    ExpectNulsExactlyAt(in, {7, 21, 41, 61, 80, 89, 94, 115}, {0, 90, 91, 92, 93});
    ExpectConversation(Conversation(),
                       {{130, 1,
                         {std::string(6, 'Z'), std::string(13, 'Z'), "Z", std::string(18, 'Z'),
                          std::string(18, 'Z'), std::string(8, 'Z'), "JJSG",
                          std::string(20, 'Z')}},
                        {230, 0, {}}});
  }
  {
    auto in = AllZ<PurchaseKhInput>();
    in.mode = '1';
    std::memcpy(in.business_code, "JJSG", 5);
    EXPECT_EQ(VQ_Jjmrkh(&in, &result, handle_), 15);
    // The first text ends at 62 and the second at 108, each with twenty characters before its NUL;
    // 83 to 86 are the business code.
    ExpectNulsExactlyAt(in, {7, 21, 41, 62, 82, 87, 108}, {0, 83, 84, 85, 86});
  }
  {
    auto in = AllZ<RedeemInput>();
    in.mode = '1';
    std::memcpy(in.business_code, "JJSH", 5);
    Mark();
    EXPECT_EQ(VQ_Jjsh(&in, &result, handle_), 81);
    // Bytes 22 to 60 must stay 'Z' throughout: the redemption puts no terminator between the
    // account and the first number.
    ExpectNulsExactlyAt(in, {7, 21, 61, 80, 86, 95, 100, 121}, {0, 96, 97, 98, 99});
    ExpectConversation(Conversation(),
                       {{140, 1,
                         {std::string(6, 'Z'), std::string(13, 'Z'), "Z", std::string(18, 'Z'),
                          std::string(18, 'Z'), "Z", "ZZZZ", std::string(8, 'Z'), "JJSH",
                          std::string(20, 'Z')}}});
  }
  {
    auto in = AllZ<ConvertInput>();
    in.mode = '1';
    ConvertResult cr;
    EXPECT_EQ(VQ_Jjzh(&in, &cr, handle_), 68);
    // A conversion has no business code to keep, so the mode is the one byte left out of the
    // comparison.
    ExpectNulsExactlyAt(in, {7, 21, 59, 67}, {0});
  }
  {
    auto in = AllZ<CancelInput>();
    in.mode = '1';
    EXPECT_EQ(VQ_Jycd(&in, &result, handle_), 15);
    // Just the fund code and the account are terminated. The password is read with a length limit
    // and its slot left alone, and the serial is a binary number, so both keep their 'Z' bytes.
    ExpectNulsExactlyAt(in, {7, 21}, {0});
  }
}

// ---- Amounts whatever the host's locale ---------------------------------------------

// A locale whose decimal separator is a comma, built for this process only
// (LOCPATH); skipped where the locale sources are not installed.
bool UseCommaLocale() {
  // Returns false when the locale cannot be built or selected, and the caller then skips its test.
  // On success the whole process has the comma as its decimal separator until the caller sets
  // LC_NUMERIC back.
  const std::string dir = ::testing::TempDir() + "verez_fund_locale";
  const std::string cmd = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  // The directory has to exist before localedef runs, which writes its output into it.
  std::system(("mkdir -p " + dir).c_str());
  if (std::system(cmd.c_str()) != 0) return false;
  ::setenv("LOCPATH", dir.c_str(), 1);
  // Comes after LOCPATH is set, because setlocale looks there for the new locale. Only the number
  // format is switched.
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST_F(FundTrading, AmountsAreReadAndWrittenWithAPointUnderAnyLocale) {
  if (!UseCommaLocale()) GTEST_SKIP() << "no comma-decimal locale can be built here";
  char probe[32];
  std::snprintf(probe, sizeof probe, "%f", 1.5);
  // Makes sure that the comma is really in force; without it the test would pass under the plain
  // "C" locale and prove nothing.
  ASSERT_STREQ(probe, "1,500000");  // the host's printf would write a comma now

  // A locale-bound conversion would stop at the point, read 1500 and write 1500,000000. The
  // expected 1500.500000 therefore checks both the reading of the answer and the writing of the
  // request.
  AnswerWith(160, OrderAnswer("4711", "1500.5"));
  CancelInput in = MakeCancel(kAccount);
  TradeResult result{-1, 'x'};
  Mark();
  EXPECT_EQ(VQ_Jycd(&in, &result, handle_), 15);
  // Put back before the ASSERTs below, which leave the test at once on failure and would otherwise
  // carry the comma locale into the tests that follow.
  std::setlocale(LC_NUMERIC, "C");
  const auto sent = Conversation();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].number, NumberOf(105));
  // Field 6 is read directly below, so the request must have at least seven fields.
  ASSERT_GE(sent[1].fields.size(), 7u);
  EXPECT_EQ(sent[1].fields[6], "1500.500000");
}

}  // namespace
}  // namespace verez::test
