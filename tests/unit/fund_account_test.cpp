// Account and password operations against the loopback peer, and the rules
// every fund operation keeps at its boundary: null records and dead handles
// are refused before anything is read, written or sent.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fund_fixture.h"

namespace verez::test {
namespace {

// Calls the exported operations on a live connection to a scripted peer and compares the return
// value, the caller's records and the requests that arrived. A test may script an answer with
// AnswerWith (otherwise the peer replies "0"), calls Mark so that earlier requests drop out of
// view, makes the call and reads Conversation. Many records start filled with a known byte, so
// that a write, or the lack of one, can be seen. The last test puts the operations into one table
// of type-erased calls and runs the same boundary cases over it.
class FundAccount : public FundTest {};

// The first character of the account picks the route: '0' sends type 102, '1' sends type 104 and
// '2' is turned down with -4. No answer is scripted for the table, so the peer's default "0" has
// to count as a correct password.
TEST_F(FundAccount, PasswordCheckBySelector) {
  struct {
    const char *name;
    std::string account;
    int32_t result;
    std::vector<Expect> conversation;
  } const cases[] = {
      {"0: type 102 with the teller texts and an empty field", "0123456789012", 1,
       {{102, 3, {kTeller1, kTeller2, "3", "", "0123456789012", "pw123456"}}}},
      {"1: type 104 and the literal 2", "1123456789012", 1,
       {{104, 3, {"1123456789012", "pw123456", "2"}}}},
      {"2: refused, nothing sent", "2123456789012", -4, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CheckZjmmInput in;
    std::memset(&in, 0, sizeof in);
    // The mode is a character in the record but a number on the wire: '3' must arrive as 3 in the
    // header.
    in.mode = '3';
    Put(in.account, c.account);
    Put(in.funds_password, "pw123456");
    char out = 'x';
    Mark();
    EXPECT_EQ(VQ_CheckZjmm(&in, &out, handle_), c.result);
    ExpectConversation(Conversation(), c.conversation);
    // out is written on success and keeps its 'x' after a refusal, so a caller has to go by the
    // return value.
    EXPECT_EQ(out, c.result >= 0 ? '1' : 'x');
  }

  AnswerWith(102, peer::ErrorAnswer("5001", "wrong password"));
  CheckZjmmInput in;
  // Without a NUL anywhere in the record the library must end both texts itself: the account goes
  // out as '0' and twelve 'Z', the password as nineteen 'Z'.
  std::memset(&in, 'Z', sizeof in);
  in.mode = '3';
  in.account[0] = '0';
  char out = 'x';
  Mark();
  EXPECT_EQ(VQ_CheckZjmm(&in, &out, handle_), -4);
  EXPECT_EQ(out, 'x');
  EXPECT_EQ(ErrorText(), "wrong password");
  // The NULs are written into the caller's own record and stay there although the server refused
  // the password.
  EXPECT_EQ(in.account[13], 0);
  EXPECT_EQ(in.funds_password[19], 0);
  ExpectConversation(Conversation(),
                     {{102, 3, {kTeller1, kTeller2, "3", "", "0" + std::string(12, 'Z'),
                                std::string(19, 'Z')}}});
}

SzzjyzhInput MakeSetAccount() {
  SzzjyzhInput in;
  std::memset(&in, 0, sizeof in);
  in.mode = '1';
  Put(in.fund_code, "000001");
  Put(in.account, "0123456789012");
  Put(in.text12, "ACCOUNT-0012");
  return in;
}

TEST_F(FundAccount, SetMainAccount) {
  AnswerWith(270, peer::TextAnswer({"MAINACC001"}));
  SzzjyzhInput in = MakeSetAccount();
  SzzjyzhResult result;
  std::memset(&result, 'x', sizeof result);
  Mark();
  EXPECT_EQ(VQ_Szzjyzh(&in, &result, handle_), 29);
  ExpectConversation(Conversation(), {{270, 1, {"000001", "0123456789012", "ACCOUNT-0012"}}});
  EXPECT_EQ(Text(result.field1), "MAINACC001");
  EXPECT_EQ(result.done, '1');

  AnswerWith(270, peer::ErrorAnswer("5002", "not allowed"));
  // A refusal keeps field1 but sets done to '0', so this operation writes to its result even when
  // it fails, unlike VQ_Ztzfs below.
  Put(result.field1, "before");
  EXPECT_EQ(VQ_Szzjyzh(&in, &result, handle_), -4);
  EXPECT_EQ(Text(result.field1), "before");
  EXPECT_EQ(result.done, '0');
  EXPECT_EQ(ErrorText(), "not allowed");
}

TEST_F(FundAccount, Type170FillsItsResultOnSuccessOnly) {
  AnswerWith(170, OrderAnswer("4711", "-12.5"));
  ZtzfsInput in;
  std::memset(&in, 'Z', sizeof in);
  in.mode = '4';
  Put(in.fund_code, "000001");
  Put(in.account, "0123456789012");
  in.option = 'Q';
  // The six-character text fills its slot: the library terminates it.
  std::memcpy(in.text6, "ABCDEFG", 7);
  ZtzfsResult result;
  std::memset(&result, 'x', sizeof result);
  Mark();
  EXPECT_EQ(VQ_Ztzfs(&in, &result, handle_), 81);
  ExpectConversation(Conversation(), {{170, 4, {"000001", "0123456789012", "Q", "ABCDEF"}}});
  EXPECT_EQ(in.text6[6], 0);
  // Ending text6 must not spill into bytes that the request does not use.
  EXPECT_EQ(in.not_used[0], 'Z');
  // The braces make a copy, because EXPECT_EQ takes its arguments by reference and must not bind
  // to the field inside the record.
  EXPECT_EQ(int32_t{result.serial}, 4711);
  EXPECT_EQ(Text(result.field2), "TA0000000001");
  EXPECT_EQ(Text(result.field3), "-12.5");
  EXPECT_EQ(Text(result.field4), "AB");
  EXPECT_EQ(Text(result.field5), "WXYZ");
  EXPECT_EQ(result.done, '1');

  AnswerWith(170, peer::ErrorAnswer("5003", "refused"));
  ZtzfsResult untouched;
  std::memset(&untouched, 'x', sizeof untouched);
  EXPECT_EQ(VQ_Ztzfs(&in, &untouched, handle_), -4);
  // The whole record is compared byte by byte, done included: after a refusal not even that flag
  // is set.
  for (size_t i = 0; i < sizeof untouched; ++i) {
    ASSERT_EQ(reinterpret_cast<const uint8_t *>(&untouched)[i], 'x') << i;
  }
}

// ---- Boundary rules of every fund operation ---------------------------------------

// An operation called with records that it would accept: valid business
// codes and selectors, every other byte 'Z', so that a NUL written into the
// input shows.
struct Operation {
  const char *name;
  size_t input_size;
  // Receives a buffer already filled with 'Z' and overwrites just the bytes that must hold a valid
  // code or selector.
  std::function<void(uint8_t *)> make_valid;
  std::function<int32_t(void *, void *, VQHandle)> call;  // output null when none
  // False for the plain queries, which have no output record; the null output case is skipped for
  // them.
  bool has_output;
};

// Deduces the record types from the function pointer and hides them behind void pointers, so that
// operations with different records fit into one table.
template <typename In, typename Out>
std::function<int32_t(void *, void *, VQHandle)> With(int32_t(VQ_CALL *f)(In *, Out *, VQHandle)) {
  return [f](void *in, void *out, VQHandle h) {
    return f(static_cast<In *>(in), static_cast<Out *>(out), h);
  };
}

// Same signature as With, but the output pointer is dropped because a query takes none.
template <typename In>
std::function<int32_t(void *, void *, VQHandle)> Query(int32_t(VQ_CALL *f)(In *, VQHandle)) {
  return [f](void *in, void *, VQHandle h) { return f(static_cast<In *>(in), h); };
}

void Nothing(uint8_t *) {}

std::vector<Operation> AllOperations() {
  // Copies five bytes, the four letters and their NUL, to a byte offset in the record. The
  // returned lambda keeps just the pointer c, which is enough because the callers pass string
  // literals.
  auto code = [](size_t at, const char *c) {
    return [at, c](uint8_t *in) { std::memcpy(in + at, c, 5); };
  };
  // Byte 0 is the mode and byte 1 the first character of the account; '0' selects a route that
  // really sends a request, which the final loop of the test relies on.
  auto selector = [](uint8_t *in) { in[1] = '0'; };
  return {
      {"VQ_Jjmr", sizeof(PurchaseInput), code(90, "JJSG"), With(VQ_Jjmr), true},
      {"VQ_Jjmrkh", sizeof(PurchaseKhInput), code(83, "JJRG"), With(VQ_Jjmrkh), true},
      {"VQ_Jjsh", sizeof(RedeemInput), code(96, "JJSH"), With(VQ_Jjsh), true},
      {"VQ_Jjzh", sizeof(ConvertInput), Nothing, With(VQ_Jjzh), true},
      {"VQ_Jycd", sizeof(CancelInput), Nothing, With(VQ_Jycd), true},
      {"VQ_Cxjjdm", sizeof(CxjjdmInput), Nothing, Query(VQ_Cxjjdm), false},
      {"VQ_Cxjjxx", sizeof(CxjjxxInput), Nothing, Query(VQ_Cxjjxx), false},
      {"VQ_Cxjyjjxx", sizeof(CxjyjjxxInput), Nothing, Query(VQ_Cxjyjjxx), false},
      {"VQ_Jjgfcx", sizeof(JjgfcxInput), Nothing, Query(VQ_Jjgfcx), false},
      {"VQ_Jjwtcx", sizeof(JjwtcxInput), Nothing, Query(VQ_Jjwtcx), false},
      {"VQ_Jjcjcx", sizeof(JjcjcxInput), Nothing, Query(VQ_Jjcjcx), false},
      {"VQ_Cxtadm", sizeof(CxtadmInput), Nothing, Query(VQ_Cxtadm), false},
      {"VQ_Cxgtgy", sizeof(CxgtgyInput), Nothing, Query(VQ_Cxgtgy), false},
      {"VQ_Cxjyzh", sizeof(CxjyzhInput), Nothing, Query(VQ_Cxjyzh), false},
      {"VQ_Cxzjyzh", sizeof(CxzjyzhInput), Nothing, Query(VQ_Cxzjyzh), false},
      {"VQ_Qbwtcx", sizeof(QbwtcxInput), Nothing, Query(VQ_Qbwtcx), false},
      {"VQ_Cxfhmx", sizeof(CxfhmxInput), Nothing, Query(VQ_Cxfhmx), false},
      {"VQ_Jjjdcjcx", sizeof(JjjdcjcxInput), Nothing, Query(VQ_Jjjdcjcx), false},
      {"VQ_JJZjcx", sizeof(JJZjcxInput), selector, With(VQ_JJZjcx), true},
      {"VQ_CheckZjmm", sizeof(CheckZjmmInput), selector, With(VQ_CheckZjmm), true},
      {"VQ_Szzjyzh", sizeof(SzzjyzhInput), Nothing, With(VQ_Szzjyzh), true},
      {"VQ_Ztzfs", sizeof(ZtzfsInput), Nothing, With(VQ_Ztzfs), true},
  };
}

TEST_F(FundAccount, NullRecordsAndDeadHandlesTouchNothing) {
  const VQHandle dead = 0x1230;  // never the address of a live connection
  ASSERT_EQ(LiveConnection(dead), nullptr);
  for (const Operation &op : AllOperations()) {
    SCOPED_TRACE(op.name);
    uint8_t valid[256], in[256], out[256];
    std::memset(valid, 'Z', sizeof valid);
    op.make_valid(valid);

    // A null record on a live handle gives -4, a handle without a connection gives -7.
    struct Call {
      const char *what;
      bool null_input, null_output;
      VQHandle handle;
      int32_t result;
    } const calls[] = {
        {"null input", true, false, handle_, -4},
        {"null output", false, true, handle_, -4},
        {"handle 0", false, false, 0, -7},
        {"dead handle", false, false, dead, -7},
    };
    for (const Call &c : calls) {
      if (c.null_output && !op.has_output) continue;
      SCOPED_TRACE(c.what);
      // Both buffers are set up afresh for each call, so a stray write is reported under the call
      // that made it.
      std::memcpy(in, valid, sizeof in);
      std::memset(out, 'x', sizeof out);
      Mark();
      EXPECT_EQ(op.call(c.null_input ? nullptr : in, c.null_output ? nullptr : out, c.handle),
                c.result);
      EXPECT_TRUE(Conversation().empty());
      EXPECT_EQ(std::memcmp(in, valid, sizeof in), 0) << "input touched";
      for (uint8_t b : out) ASSERT_EQ(b, 'x') << "output touched";
    }
  }
  CxResult result;
  std::memset(&result, 'x', sizeof result);
  EXPECT_EQ(VQ_GetCxResult(nullptr, handle_), -4);
  EXPECT_EQ(VQ_GetCxResult(&result, 0), -4);
  // VQ_GetCxResult answers -4 for a dead handle too, where the operations in the table answer -7.
  EXPECT_EQ(VQ_GetCxResult(&result, dead), -4);
  for (uint8_t b : result.bytes) ASSERT_EQ(b, 'x');

  // The same records on the live handle are taken: the rules above are
  // what refused them.
  for (const Operation &op : AllOperations()) {
    SCOPED_TRACE(op.name);
    uint8_t in[256], out[256];
    std::memset(in, 'Z', sizeof in);
    op.make_valid(in);
    Mark();
    // The return value is dropped, since the peer's "0" need not suit every operation; what counts
    // is that a request went out.
    op.call(in, out, handle_);
    EXPECT_FALSE(Conversation().empty());
  }
}

}  // namespace
}  // namespace verez::test
