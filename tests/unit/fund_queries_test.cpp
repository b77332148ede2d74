// Fund queries against the loopback peer: what each member sends, the row
// count it returns, VQ_GetCxResult's repacking of every result layout, and
// the funds query VQ_JJZjcx.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fund_fixture.h"

namespace verez::test {
namespace {

// Checks both halves of a fund query: the request built from the input record, and the rows handed
// back afterwards. A query returns its row count and leaves the rows with the connection;
// VQ_GetCxResult then takes the next one at each call and returns its record length, or 0 when
// none is left. Inputs filled with 'Z' and results filled with 'x' make stray writes visible. The
// expected result layouts are kept as short texts from which both the scripted answer and the
// checks are derived. The funds query at the end returns its two amounts directly in an output
// record.
const std::string kAccount = "0123456789012";

class FundQueries : public FundTest {};

// ---- Members ------------------------------------------------------------------

// A member called on a record of all 'Z' bytes: every text field goes out as
// its slot width less one, every char as "Z", and the record gets a NUL at
// the last byte of each text slot and nowhere else.
struct MemberCase {
  const char *name;
  uint32_t type;
  size_t size;  // input record
  std::function<int32_t(void *, VQHandle)> call;
  // The texts expected on the wire, in the order in which they are sent; the mode is not among
  // them because it travels in the header.
  std::vector<std::string> fields;
  // Offsets from the start of the record, where byte 0 is the mode. A fund code slot takes bytes 1
  // to 7, so six 'Z' are sent and the NUL stands at 7.
  std::vector<size_t> nuls;
};

std::string Z(size_t n) { return std::string(n, 'Z'); }

// Hides the record type behind a void pointer, so that one byte buffer can serve the differing
// input records of the table.
template <typename T>
std::function<int32_t(void *, VQHandle)> Call(int32_t(VQ_CALL *f)(T *, VQHandle)) {
  return [f](void *in, VQHandle h) { return f(static_cast<T *>(in), h); };
}

TEST_F(FundQueries, EachMemberSendsItsFieldsAndReturnsTheRowCount) {
  // Comes to 1515870810 in either byte order, as the four bytes are equal.
  const std::string zzzz = std::to_string(0x5A5A5A5A);  // an int32 of four 'Z' bytes
  const MemberCase cases[] = {
      {"VQ_Cxjjdm", 110, sizeof(CxjjdmInput), Call(VQ_Cxjjdm), {Z(6), "Z"}, {7}},
      {"VQ_Cxjjxx", 111, sizeof(CxjjxxInput), Call(VQ_Cxjjxx), {Z(6)}, {7}},
      {"VQ_Cxjyjjxx", 112, sizeof(CxjyjjxxInput), Call(VQ_Cxjyjjxx), {Z(6), Z(4)}, {7, 12}},
      {"VQ_Jjgfcx", 120, sizeof(JjgfcxInput), Call(VQ_Jjgfcx), {Z(13), Z(6), "Z"}, {14, 21}},
      {"VQ_Jjwtcx", 190, sizeof(JjwtcxInput), Call(VQ_Jjwtcx), {Z(13), Z(6), zzzz}, {14, 21}},
      {"VQ_Jjcjcx", 200, sizeof(JjcjcxInput), Call(VQ_Jjcjcx), {Z(13), Z(8)}, {14, 23}},
      {"VQ_Cxtadm", 210, sizeof(CxtadmInput), Call(VQ_Cxtadm), {Z(6), Z(13)}, {7, 21}},
      {"VQ_Cxjyzh", 250, sizeof(CxjyzhInput), Call(VQ_Cxjyzh), {Z(13)}, {14}},
      {"VQ_Cxzjyzh", 260, sizeof(CxzjyzhInput), Call(VQ_Cxzjyzh), {Z(6), Z(13)}, {7, 21}},
      {"VQ_Qbwtcx", 280, sizeof(QbwtcxInput), Call(VQ_Qbwtcx), {Z(8), Z(8), Z(13), Z(6)},
       {9, 18, 32, 39}},
      {"VQ_Cxfhmx", 290, sizeof(CxfhmxInput), Call(VQ_Cxfhmx), {Z(6), Z(13), "Z", Z(8), Z(8)},
       {7, 21, 31, 40}},
      {"VQ_Jjjdcjcx", 310, sizeof(JjjdcjcxInput), Call(VQ_Jjjdcjcx), {Z(8), Z(8), Z(13)},
       {9, 18, 32}},
  };
  // Three rows of a single column serve for every type, because the members are judged here by the
  // row count alone and not by the contents.
  const Blocks rows = peer::TableAnswer({{"JYZH", 12}}, {{"A"}, {"B"}, {"C"}});
  for (const MemberCase &c : cases) {
    SCOPED_TRACE(c.name);
    AnswerWith(c.type, rows);
    uint8_t in[64];
    // The buffer is larger than the records, and the loop below checks it to its end, so a write
    // past a record is noticed as well.
    ASSERT_LE(c.size, sizeof in);
    std::memset(in, 'Z', sizeof in);
    in[0] = '2';  // operation mode
    Mark();
    EXPECT_EQ(c.call(in, handle_), 3);
    ExpectConversation(Conversation(), {{c.type, 2, c.fields}});
    // Starts at 1 because byte 0 holds the mode. For VQ_Cxfhmx the slots take bytes 1 to 7, 8 to
    // 21, 23 to 31 and 32 to 40 with a char at 22, which puts the NULs at 7, 21, 31 and 40.
    for (size_t i = 1; i < sizeof in; ++i) {
      const bool nul = std::find(c.nuls.begin(), c.nuls.end(), i) != c.nuls.end();
      ASSERT_EQ(in[i], nul ? 0 : 'Z') << "offset " << i;
    }
  }
}

// The exception among the queries: three rows are scripted, yet the call returns 1, so its result
// must not be used as a row count.
TEST_F(FundQueries, CxgtgyReturnsOneWhateverTheRowCount) {
  AnswerWith(240, peer::TableAnswer({{"X", 4}}, {{"1"}, {"2"}, {"3"}}));
  CxgtgyInput in;
  in.mode = '0';
  Put(in.text2, "GT");
  Mark();
  EXPECT_EQ(VQ_Cxgtgy(&in, handle_), 1);
  ExpectConversation(Conversation(), {{240, 0, {"GT"}}});

  AnswerWith(240, peer::ErrorAnswer("4001", "no counter"));
  EXPECT_EQ(VQ_Cxgtgy(&in, handle_), -4);
  EXPECT_EQ(ErrorText(), "no counter");
}

TEST_F(FundQueries, ARefusedQueryFilesTheMessageAndLeavesNoRows) {
  AnswerWith(250, peer::ErrorAnswer("4002", "no such account"));
  CxjyzhInput in;
  in.mode = '0';
  Put(in.account, kAccount);
  EXPECT_EQ(VQ_Cxjyzh(&in, handle_), -4);
  EXPECT_EQ(ErrorText(), "no such account");
  CxResult result;
  std::memset(&result, 'x', sizeof result);
  // After a refused member call there is nothing to fetch: the call returns 0 and does not touch
  // the result.
  EXPECT_EQ(VQ_GetCxResult(&result, handle_), 0);
  for (uint8_t b : result.bytes) ASSERT_EQ(b, 'x');
}

// ---- VQ_GetCxResult -------------------------------------------------------------

TEST_F(FundQueries, GetCxResultReadsAThreeRowAnswerRowByRow) {
  // Just four of the layout's columns are sent, so the test also shows what becomes of a field
  // that the answer lacks: it turns into an empty text.
  const std::vector<peer::FieldSpec> specs = {
      {"JJDM", 6}, {"TADM", 12}, {"LSH", 8}, {"HFBZ", 40}};
  AnswerWith(190, peer::TableAnswer(specs, {{"01", "TA1", "101", "first"},
                                            {"02", "TA2", "-102", "second"},
                                            {"03", "TA3", "103", "third"}}));
  JjwtcxInput in;
  std::memset(&in, 0, sizeof in);
  in.mode = '0';
  Put(in.account, kAccount);
  ASSERT_EQ(VQ_Jjwtcx(&in, handle_), 3);
  const char *jjdm[] = {"01", "02", "03"};
  const int32_t lsh[] = {101, -102, 103};
  const char *hfbz[] = {"first", "second", "third"};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row + 1);
    CxResult result;
    // Filled again for each row, so that nothing left from the previous row can pass for a value
    // of this one.
    std::memset(&result, 'x', sizeof result);
    // 216 is the length of the answer record, not the number of bytes written to result, which
    // ends at sizeof(JjwtcxResult).
    ASSERT_EQ(VQ_GetCxResult(&result, handle_), 216);
    EXPECT_EQ(Text(result.jjwt.jjdm), jjdm[row]);
    EXPECT_EQ(result.jjwt.jjdm[3], 'x');  // after the text's NUL: as it was
    EXPECT_EQ(Text(result.jjwt.tadm), std::string("TA") + char('1' + row));
    const int32_t serial = result.jjwt.lsh;  // packed: copied, not referenced
    EXPECT_EQ(serial, lsh[row]);
    EXPECT_EQ(Text(result.jjwt.hfbz), hfbz[row]);
    EXPECT_EQ(Text(result.jjwt.jyzh), "");  // a field the answer lacks
    for (size_t i = sizeof(JjwtcxResult); i < sizeof result; ++i) ASSERT_EQ(result.bytes[i], 'x');
  }
  CxResult result;
  // Asked twice, because the end of the rows has to be a lasting state: a further call must not
  // start over at the first row.
  EXPECT_EQ(VQ_GetCxResult(&result, handle_), 0);
  EXPECT_EQ(VQ_GetCxResult(&result, handle_), 0);
}

// Every result layout, field by field: "NAME:tW@O" a text of width W at
// result offset O, "NAME:c@O" a char, "NAME:i@O" an int32, "-:tW@O" a slot
// that is always an empty text.
struct LayoutCase {
  uint32_t type;
  int32_t length;  // answer record length
  size_t result_size;
  const char *fields;
};

// The record length is 15 more than the result size in each entry except type 290. There both are
// 210, the first field stands at offset 15, and the bytes before it must stay as the caller left
// them.
const LayoutCase kLayouts[] = {
    {110, 212, 197,
     "JJDM:t7@0 JJMC:t9@7 ZTBZ:c@16 -:t9@17 FXZS:t19@26 FXJG:t19@45 JJJG:t19@64 "
     "GRZDRGJE:t19@83 FRZDRGJE:t19@102 ZDCYFE:t19@121 ZGSHFE:t19@140 GRZGCYBL:t19@159 "
     "FRZGCYBL:t19@178"},
    {111, 183, 168,
     "JJDM:t7@0 DJGSJC:t9@7 JJMC:t9@16 ZTBZ:c@25 FXZS:t19@26 FXJG:t19@45 JJJG:t19@64 "
     "GRZDRGJE:t19@83 FRZDRGJE:t19@102 ZDCYFE:t19@121 ZGSHFE:t19@140 SFFS:t9@159"},
    {112, 175, 160,
     "JJDM:t7@0 DJGSJC:t9@7 JJMC:t9@16 ZTBZ:c@25 FXZS:t19@26 JYLXMC:t30@45 GRZDFSS:t19@75 "
     "FRZDFSS:t19@94 FXJG:t19@113 JJJG:t19@132 SFFS:t9@151"},
    {120, 139, 124,
     "TADM:t13@0 JJDM:t7@13 JJMC:t9@20 ZRGFYE:t19@29 GFYE:t19@48 GFKYS:t19@67 "
     "GFYCDJS:t19@86 ZQSZ:t19@105"},
    {190, 216, 201,
     "JJDM:t7@0 TADM:t13@7 JYZH:t13@20 LSH:i@33 JYLX:t30@37 WTJE:t19@67 WTSL:t19@86 "
     "WTSJ:t9@105 SHFS:t5@114 FSBZ:t41@119 HFBZ:t41@160"},
    {280, 264, 249,
     "JJDM:t7@0 TADM:t13@7 JYZH:t13@20 LSH:i@33 JYLX:t30@37 WTJE:t19@67 WTSL:t19@86 "
     "WTSJ:t9@105 SHFS:t5@114 FSBZ:t41@119 HFBZ:t41@160 WTERRINFO:t30@201 WTRQ:t9@231 "
     "JJMC:t9@240"},
    {200, 222, 207,
     "TADM:t13@0 JYZH:t13@13 ZJZH:t14@26 JJMC:t9@40 JJDM:t7@49 WTRQ:t9@56 LSH:i@65 "
     "WTSL:t19@69 WTJE:t19@88 CJRQ:t9@107 CJSL:t19@116 CJJE:t19@135 CJJG:t19@154 "
     "JYLX:t30@173 ERRCODE:i@203"},
    {310, 222, 207,
     "TADM:t13@0 JYZH:t13@13 ZJZH:t14@26 JJMC:t9@40 JJDM:t7@49 WTRQ:t9@56 LSH:i@65 "
     "WTSL:t19@69 WTJE:t19@88 CJRQ:t9@107 CJSL:t19@116 CJJE:t19@135 CJJG:t19@154 "
     "JYLX:t30@173 ERRCODE:i@203"},
    {210, 65, 50, "ZHZT:c@0 TADM:t13@1 GDXM:t17@14 ZJHM:t19@31"},
    {250, 28, 13, "JYZH:t13@0"},
    {260, 30, 15, "JYZH:t13@0 MAINJYZH:t2@13"},
    {290, 210, 210,
     "FHRQ:t9@15 JJDM:t7@24 JJMC:t9@31 FHDJGS:t19@40 DJGSDM:t3@59 ZJZH:t14@62 TADM:t13@76 "
     "YYBDM:t5@89 CITY:t5@94 FHBZ:c@99 FHJE:t19@100 FHGS:t19@119 FHBL:t7@138 "
     "MGFHJE:t19@145 SXF:t19@164 YHS:t9@183 ZF1:t9@192 ZF2:t9@201"},
};

struct LayoutField {
  std::string name;
  char kind;
  // Slot size of a text, its NUL included. Chars and ints get 1, which nothing reads: the check
  // uses four bytes for an int.
  size_t width;
  size_t offset;
  std::string value;  // sent by the server
};

// Turns a layout text into fields and invents a value for each. "JJMC:t9@7" as the second word
// gives kind 't', width 9, offset 7 and the value "c" followed by nine 'v', of which the nine-byte
// slot can keep "cvvvvvvv".
std::vector<LayoutField> ParseLayout(const char *text) {
  std::vector<LayoutField> out;
  std::istringstream words(text);
  std::string w;
  int n = 0;
  while (words >> w) {
    LayoutField f;
    const size_t colon = w.find(':'), at = w.find('@');
    f.name = w.substr(0, colon);
    f.kind = w[colon + 1];
    f.width = f.kind == 't' ? std::stoul(w.substr(colon + 2, at - colon - 2)) : 1;
    f.offset = std::stoul(w.substr(at + 1));
    // The position goes into the value, so that fields of equal width differ and a mix-up between
    // neighbours shows.
    ++n;
    if (f.kind == 't') {
      // A value one longer than the slot takes: the copy must cut it.
      f.value = std::string(1, static_cast<char>('a' + n % 26)) + std::string(f.width, 'v');
    } else if (f.kind == 'c') {
      f.value = std::string(1, static_cast<char>('A' + n % 26));
    } else {
      // The fourth field becomes -4007, for example; a negative number also checks that the sign
      // survives.
      f.value = std::to_string(-1000 * n - 7);
    }
    out.push_back(f);
  }
  return out;
}

TEST_F(FundQueries, GetCxResultRepacksEveryLayout) {
  for (const LayoutCase &c : kLayouts) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    const std::vector<LayoutField> fields = ParseLayout(c.fields);
    std::vector<peer::FieldSpec> specs;
    peer::Row row;
    for (const LayoutField &f : fields) {
      // No column is sent for these slots, yet the check below still expects an empty text in
      // them.
      if (f.name == "-") continue;
      // The column is declared as wide as its overlong value, so it is the repacking that has to
      // shorten the text.
      specs.push_back({f.name, static_cast<int>(f.value.size())});
      row.push_back(f.value);
    }
    AnswerWith(c.type, peer::TableAnswer(specs, {row}));
    // The general request entry takes the type as a number, so one loop can reach every layout
    // without going through the member functions.
    RequestRecord r;
    std::memset(&r, 0, sizeof r);
    r.request_type = c.type;
    r.operation_mode = '0';
    ASSERT_EQ(VQAPI_Request(&r, handle_), 1);

    CxResult result;
    std::memset(&result, 'x', sizeof result);
    ASSERT_EQ(VQ_GetCxResult(&result, handle_), c.length);
    // Marks the bytes that the repacking may change; the remaining ones must still hold 'x' at the
    // end.
    std::vector<bool> written(sizeof result, false);
    for (const LayoutField &f : fields) {
      SCOPED_TRACE(f.name);
      const char *at = reinterpret_cast<const char *>(result.bytes + f.offset);
      if (f.kind == 't') {
        const std::string want = f.name == "-" ? "" : f.value.substr(0, f.width - 1);
        EXPECT_EQ(Text(at, f.width), want);
        // The bound includes the NUL but not the rest of the slot, which stays as it was. An empty
        // text therefore marks a single byte.
        for (size_t i = 0; i <= want.size(); ++i) written[f.offset + i] = true;
      } else if (f.kind == 'c') {
        EXPECT_EQ(at[0], f.value[0]);
        written[f.offset] = true;
      } else {
        // Copied out byte by byte, because an int may stand at an unaligned offset such as 33.
        int32_t v;
        std::memcpy(&v, at, 4);
        EXPECT_EQ(v, std::stoi(f.value));
        for (size_t i = 0; i < 4; ++i) written[f.offset + i] = true;
      }
    }
    for (size_t i = 0; i < sizeof result; ++i) {
      if (!written[i]) {
        ASSERT_EQ(result.bytes[i], 'x') << "offset " << i;
      }
    }
    ASSERT_LE(c.result_size, sizeof result);
  }
}

TEST_F(FundQueries, GetCxResultLeavesOtherRecordsAlone) {
  // After an order: the order's own record, read again from row 1.
  AnswerWith(140, OrderAnswer("812", "0"));
  RedeemInput order;
  std::memset(&order, 0, sizeof order);
  order.mode = '0';
  Put(order.business_code, "JJSH");
  TradeResult traded;
  ASSERT_EQ(VQ_Jjsh(&order, &traded, handle_), 81);
  RequestRecord again;
  std::memset(&again, 0, sizeof again);
  again.request_type = 99;
  again.body[0] = 1;
  // Any result from 0 up will do here; what matters is what VQ_GetCxResult makes of the order's
  // record afterwards.
  ASSERT_GE(VQAPI_Request(&again, handle_), 0);
  CxResult result;
  std::memset(&result, 'x', sizeof result);
  // The length comes back although nothing is copied, so a positive return alone does not mean
  // that result was filled.
  EXPECT_EQ(VQ_GetCxResult(&result, handle_), 81);
  for (uint8_t b : result.bytes) ASSERT_EQ(b, 'x');

  // An error record carries the type of the last query that succeeded; it
  // is no row and is not repacked.
  AnswerWith(110, peer::TableAnswer({{"JJDM", 6}}, {{"000001"}}));
  // This query has to succeed first, so that type 110 is on file when the error record arrives.
  CxjjdmInput q;
  q.mode = '0';
  Put(q.fund_code, "000001");
  q.option = '1';
  ASSERT_EQ(VQ_Cxjjdm(&q, handle_), 1);
  AnswerWith(110, peer::ErrorAnswer("4003", "busy"));
  RequestRecord r;
  std::memset(&r, 0, sizeof r);
  r.request_type = 110;
  r.operation_mode = '0';
  r.body[7] = '1';
  ASSERT_EQ(VQAPI_Request(&r, handle_), -4);
  // After the raw request the error record itself is still there to be fetched, and its length 15
  // is returned. A refused member call, as tested above, leaves 0 instead.
  EXPECT_EQ(VQ_GetCxResult(&result, handle_), 15);
  // result still carries the fill from the first half of the test, so this check depends on
  // neither call having written to it.
  for (uint8_t b : result.bytes) ASSERT_EQ(b, 'x');
  EXPECT_EQ(ErrorText(), "busy");
}

// ---- VQ_JJZjcx ------------------------------------------------------------------

TEST_F(FundQueries, FundsQueryBySelector) {
  AnswerWith(101, peer::TextAnswer({"12.50", "7.25"}));
  // TypeOf maps the shared number to 104, so an answer filed under 220 would never be found. The
  // amounts differ from those of type 101 to show which route was taken.
  AnswerWith(104, peer::TextAnswer({"99.00", "1.00"}));  // 220 shares 104's number
  struct {
    const char *name;
    std::string account;
    int32_t result;
    std::vector<Expect> conversation;
    std::string field1, field2;
  } const cases[] = {
      {"0: type 101 with the teller texts", "0123456789012", 51,
       {{101, 3, {kTeller1, kTeller2, "3", "TWENTY", "0123456789012", "pw123456"}}}, "12.50",
       "7.25"},
      {"1: type 220", "1123456789012", 51, {{220, 3, {"1123456789012", "K"}}}, "99.00", "1.00"},
      {"2: refused, nothing sent", "2123456789012", -4, {}, "untouched", "untouched"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    JJZjcxInput in;
    std::memset(&in, 0, sizeof in);
    in.mode = '3';
    Put(in.account, c.account);
    Put(in.funds_password, "pw123456");
    // The option goes out just on the type 220 route and text20 just on the type 101 route; both
    // are set so that a field sent on the wrong route would show.
    in.option = 'K';
    Put(in.text20, "TWENTY");
    JJZjcxOutput out;
    // Put clears the slot before copying, so the marker is a proper text and can be compared as a
    // whole after a refusal.
    Put(out.field1, "untouched");
    Put(out.field2, "untouched");
    Mark();
    EXPECT_EQ(VQ_JJZjcx(&in, &out, handle_), c.result);
    ExpectConversation(Conversation(), c.conversation);
    EXPECT_EQ(Text(out.field1), c.field1);
    EXPECT_EQ(Text(out.field2), c.field2);
  }

  // A refusal leaves the output and files the message.
  AnswerWith(101, peer::ErrorAnswer("4004", "wrong password"));
  JJZjcxInput in;
  // The password stays empty, which does not matter: the peer refuses because of its script and
  // not because of what it receives.
  std::memset(&in, 0, sizeof in);
  in.mode = '3';
  Put(in.account, "0123456789012");
  JJZjcxOutput out;
  Put(out.field1, "untouched");
  EXPECT_EQ(VQ_JJZjcx(&in, &out, handle_), -4);
  EXPECT_EQ(Text(out.field1), "untouched");
  EXPECT_EQ(ErrorText(), "wrong password");
}

}  // namespace
}  // namespace verez::test
