// What every request type puts on the wire: its function number and its
// payload bytes, for records read from right before an inaccessible page,
// so that any read past offset 169 of a record faults.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "request_support.h"

namespace verez {
namespace {

using test::Fields;
using test::GuardedRecord;
using test::kThirdParty;
using test::Printable;
using test::Rec;
using test::RequestTest;

// One row pairs what goes into a record with what must come out on the wire. Offsets count from
// the start of the record, not of its body, and a row names only the bytes it sets: rows such as
// "13 defaults for 0 at 15, 16, 31" count on the bytes they leave out being 0.
struct WireCase {
  // Names the row in a failure trace. Several rows share a type, so the type alone would not tell
  // them apart.
  const char *what;
  uint32_t type;
  std::vector<std::pair<size_t, std::string>> texts;  // bytes at record offsets
  // These go out as decimal text: -5 at offset 36 of type 160 becomes "-5", and INT32_MIN in type
  // 190 needs the full 11 characters of "-2147483648".
  std::vector<std::pair<size_t, int32_t>> ints;       // int32 at record offsets
  // Not a key for the type. Types 104 and 220 both send 50000630, while type 16 sends 30002915 or
  // 30002914 depending on the digit at offset 30.
  uint32_t function_number;
  // The exact bytes expected, separators included. Rows that end early or lack the last separator
  // are spelled out by hand with \x01. A hex escape swallows the hex digits after it, so a literal
  // must be split where a separator is followed by one, as in the type 6 row: "\x01" "A".
  std::string payload;
};

// Offsets 15 to 169 make 155 bytes, the longest text a record can hold from offset 15. This must
// stay above the table: objects in one source file are initialised in the order they are defined,
// and the table copies this string while it is being built.
const std::string x155(155, 'x');

// Fields often leave in another order than they lie in the record, so both sides of a row must be
// read together. In type 7 the digit at 15 picks which of ten trailing fields carries the text at
// 16: 3 fills the fourth, 9 the last. A char of 0 either takes a default, as in type 13, or cuts
// the payload there, as in types 4 and 110. Numeric texts are parsed and rewritten: "  -42x" gives
// "-42", "+7" gives "7" and "abc" gives "0". A text stops where its slot does: type 110 has 7
// bytes from 15 to 21, so a lone GBK lead byte at 21 is dropped and 6 bytes are sent.
const WireCase kWireCases[] = {
    // ---- Types 0 to 30 --------------------------------------------------------
    {"0 empty", 0, {}, {}, 30002900, ""},
    {"1 empty", 1, {}, {}, 30002901, ""},
    {"2 empty", 2, {}, {}, 30002902, ""},
    {"3 empty", 3, {}, {}, 30002903, ""},
    {"4", 4, {{15, "A"}, {16, "t16"}, {29, "B"}, {30, "t30"}, {38, "t38"}, {47, "t47"}}, {},
     30002904, Fields({"A", "t16", "B", "t30", "t38", "t47"})},
    {"4 a char holding 0 ends the payload", 4, {{15, "A"}, {16, "t16"}, {30, "t30"}}, {},
     30002904, "A\x01t16\x01"},
    {"5", 5, {{15, "A"}, {16, "B"}, {17, "t17"}, {48, "t48"}}, {}, 30002905,
     Fields({"B", "t17", "t48", "A"})},
    {"6 no separator after the last field", 6, {{15, "A"}, {16, "B"}, {17, "t17"}, {30, "C"}},
     {}, 30002908, "B\x01t17\x01" "A\x01" "C"},
    {"7 digit 3 carries ABC", 7, {{15, "3"}, {16, "ABC"}, {27, "t27"}}, {}, 30002909,
     Fields({"3", "t27", "", "", "", "ABC", "", "", "", "", "", ""})},
    {"7 digit 0 and digit 9", 7, {{15, "9"}, {16, "nine"}, {27, "t27"}}, {}, 30002909,
     Fields({"9", "t27", "", "", "", "", "", "", "", "", "", "nine"})},
    {"7 not a digit leaves all ten empty", 7, {{15, "X"}, {16, "ABC"}, {27, "t27"}}, {},
     30002909, Fields({"X", "t27", "", "", "", "", "", "", "", "", "", ""})},
    {"8", 8, {{15, "A"}, {16, "t16"}, {27, "t27"}, {35, "t35"}}, {}, 30002910,
     Fields({"A", "t16", "t27", "t35"})},
    {"9", 9,
     {{15, "A"}, {16, "t16"}, {27, "B"}, {28, "t28"}, {36, "t36"}, {45, "t45"}, {54, "t54"}},
     {}, 30003900, Fields({"A", "t16", "B", "t28", "t45", "t36", "t54"})},
    {"10", 10, {{15, "A"}, {16, "B"}, {17, "t17"}, {28, "t28"}, {35, "t35"}}, {}, 30003901,
     Fields({"A", "B", "t17", "t28", "t35"})},
    {"11", 11, {{15, "A"}, {16, "t16"}, {27, "t27"}, {38, "t38"}}, {}, 30004900,
     Fields({"A", "t16", "t27", "t38"})},
    {"12", 12, {{15, "A"}, {16, "t16"}}, {}, 30002906, Fields({"A", "t16"})},
    {"13", 13, {{15, "A"}, {16, "B"}, {17, "C"}, {18, "t18"}, {31, "D"}, {32, "t32"}}, {},
     30002907, Fields({"C", "t18", "D", "t32", "A", "B"})},
    {"13 defaults for 0 at 15, 16, 31", 13, {{17, "C"}, {18, "t18"}, {32, "t32"}}, {}, 30002907,
     Fields({"C", "t18", " ", "t32", "0", "0"})},
    {"14", 14,
     {{15, "A"}, {16, "B"}, {17, "C"}, {18, "t18"}, {31, "D"}, {32, "t32"}, {40, "t40"}}, {},
     30002913, Fields({"C", "t18", "D", "t32", "t40", "A", "B"})},
    {"14 defaults", 14, {{17, "C"}, {18, "t18"}, {32, "t32"}, {40, "t40"}}, {}, 30002913,
     Fields({"C", "t18", " ", "t32", "t40", "0", "0"})},
    {"15 default at 30, numeric text", 15,
     {{15, "A"}, {16, "B"}, {17, "t17"}, {31, "t31"}, {39, "t39"}, {48, "t48"}, {57, "  -42x"}},
     {}, 30002921, Fields({"B", "t17", "A", " ", "t31", "", "t39", "t48", "-42"})},
    {"16 digit 1 gives 2915", 16,
     {{15, "A"}, {16, "B"}, {17, "t17"}, {30, "1"}, {31, "C"}, {32, "t32"}, {40, "t40"}}, {},
     30002915, Fields({"B", "t17", "C", "t32", "t40", "A"})},
    {"16 digit 0 gives 2914, defaults", 16,
     {{16, "B"}, {17, "t17"}, {30, "0"}, {32, "t32"}, {40, "t40"}}, {}, 30002914,
     Fields({"B", "t17", " ", "t32", "t40", "0"})},
    {"17", 17, {{15, "A"}, {16, "B"}, {17, "t17"}}, {}, 30002924,
     Fields({"B", "t17", "A", " ", "", "", "", "30"})},
    {"17 default at 15", 17, {{16, "B"}, {17, "t17"}}, {}, 30002924,
     Fields({"B", "t17", "0", " ", "", "", "", "30"})},
    {"18 digit 0 gives 2922", 18,
     {{15, "A"}, {16, "B"}, {17, "t17"}, {30, "C"}, {31, "t31"}, {39, "t39"}, {48, "t48"},
      {57, "123"}, {66, "0"}},
     {}, 30002922, Fields({"B", "t17", "A", "C", "t31", " ", "t39", "t48", "123"})},
    // The numeric text fills its 9 bytes: the digit at 66 is not part of it.
    {"18 digit 5, default at 30, full numeric slot", 18,
     {{15, "A"}, {16, "B"}, {17, "t17"}, {31, "t31"}, {39, "t39"}, {48, "t48"},
      {57, "123456789"}, {66, "5"}},
     {}, 30002927, Fields({"B", "t17", "A", " ", "t31", " ", "t39", "t48", "123456789"})},
    {"19 numeric text without digits", 19,
     {{15, "A"}, {16, "t16"}, {29, "t29"}, {38, "t38"}, {47, "abc"}}, {}, 30002925,
     Fields({"A", "t16", "t29", "t38", "0"})},
    {"20 first step", 20,
     {{15, "t15"}, {28, "A"}, {29, "B"}, {30, "t30"}, {47, "ab"}, {50, "t50"}, {71, "t71"},
      {86, "t86"}},
     {}, 30003902, Fields({"t15", "A", "t71", "ab", "t50", "B", "t30", "t86" + kThirdParty})},
    {"21 first step", 21,
     {{15, "t15"}, {28, "A"}, {29, "ab"}, {32, "t32"}, {53, "t53"}, {68, "t68"}}, {}, 30004901,
     Fields({"t15", "A", "t53", "ab", "t32", "t68" + kThirdParty})},
    {"22 first step", 22,
     {{15, "t15"}, {28, "A"}, {29, "ab"}, {32, "t32"}, {53, "t53"}, {74, "t74"}, {89, "t89"}},
     {}, 30004902, Fields({"t15", "A", "t74", "ab", "t32", "t53", "t89" + kThirdParty})},
    {"23", 23, {{15, "A"}, {16, "t16"}}, {}, 30002917, Fields({"A", "t16", "", "0"})},
    {"24", 24, {{15, "A"}, {16, "t16"}, {29, "t29"}}, {}, 30003903, Fields({"A", "t16", "t29"})},
    {"25", 25, {{15, "A"}, {16, "t16"}, {27, "t27"}}, {}, 30002911, Fields({"A", "t16", "t27"})},
    {"26 the char at 15 twice", 26,
     {{15, "A"}, {16, "t16"}, {27, "t27"}, {35, "t35"}, {44, "t44"}, {53, "t53"}}, {}, 30002919,
     Fields({"A", "t16", "A", "t27", "t35", "t44", "t53"})},
    {"27", 27, {{15, "A"}, {16, "t16"}, {27, "t27"}, {35, "t35"}, {44, "t44"}}, {}, 30004903,
     Fields({"A", "t16", "t27", "t35", "t44"})},
    {"28 numeric text with a plus sign", 28,
     {{15, "A"}, {16, "t16"}, {27, "t27"}, {36, "t36"}, {45, "+7"}}, {}, 30002927,
     Fields({"A", "t16", "t27", "t36", "7"})},
    {"29", 29, {{15, "A"}, {16, "t16"}, {47, "t47"}}, {}, 30002930, Fields({"A", "t16", "t47"})},
    {"30 empty", 30, {}, {}, 30002931, ""},

    // ---- Fund types ------------------------------------------------------------
    {"101 funds password as it stands", 101,
     {{15, "t15"}, {22, "t22"}, {47, "t47"}, {68, "t68"}, {82, "pw82"}}, {{43, 3}}, 40000001,
     Fields({"t15", "t22", "3", "t47", "t68", "pw82"})},
    {"102 the text at 81 before 47 and 61", 102,
     {{15, "t15"}, {22, "t22"}, {47, "t47"}, {61, "pw61"}, {81, "t81"}}, {{43, 3}}, 40000630,
     Fields({"t15", "t22", "3", "t81", "t47", "pw61"})},
    {"103", 103,
     {{15, "t15"}, {22, "t22"}, {47, "t47"}, {68, "t68"}, {82, "pw82"}, {102, "t102"},
      {120, "t120"}, {129, "t129"}},
     {{43, 3}}, 40001010,
     Fields({"t15", "t22", "3", "t47", "t68", "pw82", "t102", "t120", "t129"})},
    {"104 the literal 2", 104, {{15, "A1"}, {29, "B2"}}, {}, 50000630, Fields({"A1", "B2", "2"})},
    {"105", 105,
     {{15, "t15"}, {22, "t22"}, {47, "t47"}, {68, "t68"}, {82, "pw82"}, {102, "t102"},
      {120, "t120"}, {129, "t129"}},
     {{43, 0}}, 40001020,
     Fields({"t15", "t22", "0", "t47", "t68", "pw82", "t102", "t120", "t129"})},
    {"110 digit", 110, {{15, "000001"}, {22, "1"}}, {}, 30000110, Fields({"000001", "1"})},
    {"110 a byte from 128 up goes empty", 110, {{15, "000001"}, {22, "\xb0"}}, {}, 30000110,
     Fields({"000001", ""})},
    {"110 0 ends the payload", 110, {{15, "000001"}}, {}, 30000110, "000001\x01"},
    {"111", 111, {{15, "t15"}}, {}, 30000111, Fields({"t15"})},
    {"112", 112, {{15, "t15"}, {22, "t22"}}, {}, 30000112, Fields({"t15", "t22"})},
    {"120", 120, {{15, "t15"}, {29, "t29"}, {36, "A"}}, {}, 30000120, Fields({"t15", "t29", "A"})},
    {"130 trailing empty field", 130,
     {{15, "t15"}, {22, "t22"}, {36, "A"}, {37, "t37"}, {56, "t56"}, {75, "t75"}, {84, "JJRG"},
      {89, "t89"}},
     {}, 30000130, Fields({"t15", "t22", "A", "t37", "t56", "t75", "JJRG", "t89", ""})},
    {"140 trailing empty field", 140,
     {{15, "t15"}, {22, "t22"}, {56, "A"}, {57, "t57"}, {76, "t76"}, {95, "B"}, {96, "t96"},
      {101, "t101"}, {110, "JJSH"}, {115, "t115"}},
     {}, 30000140,
     Fields({"t15", "t22", "A", "t57", "t76", "B", "t96", "t101", "JJSH", "t115", ""})},
    {"142 trailing empty field, 82 not sent", 142,
     {{15, "t15"}, {22, "t22"}, {36, "t36"}, {57, "A"}, {58, "t58"}, {77, "JJSG"}, {82, "t82"}},
     {}, 30000142, Fields({"t15", "t22", "t36", "A", "t58", "JJSG", ""})},
    {"150", 150, {{15, "t15"}, {22, "t22"}, {36, "t36"}, {55, "t55"}}, {}, 30000150,
     Fields({"t15", "t22", "t36", "t55"})},
    {"160 negative int32", 160, {{15, "t15"}, {22, "t22"}}, {{36, -5}}, 30000160,
     Fields({"t15", "t22", "-5"})},
    {"170", 170, {{15, "t15"}, {22, "t22"}, {36, "A"}, {37, "t37"}}, {}, 30000170,
     Fields({"t15", "t22", "A", "t37"})},
    {"190 smallest int32", 190, {{15, "t15"}, {29, "t29"}}, {{36, INT32_MIN}}, 30000190,
     Fields({"t15", "t29", "-2147483648"})},
    {"200", 200, {{15, "t15"}, {29, "t29"}}, {}, 30000200, Fields({"t15", "t29"})},
    {"210", 210, {{15, "t15"}, {22, "t22"}}, {}, 30000210, Fields({"t15", "t22"})},
    {"220", 220, {{15, "t15"}, {29, "A"}}, {}, 50000630, Fields({"t15", "A"})},
    {"230", 230, {{15, "ab"}, {22, "0"}, {23, "1"}, {24, "t24"}, {29, "t29"}}, {{18, 77}},
     20101002, Fields({"ab", "77", "0", "1", "t24", "t29"})},
    {"240", 240, {{15, "t15"}}, {}, 30000240, Fields({"t15"})},
    {"250", 250, {{15, "t15"}}, {}, 30000250, Fields({"t15"})},
    {"260", 260, {{15, "t15"}, {22, "t22"}}, {}, 30000260, Fields({"t15", "t22"})},
    {"270", 270, {{15, "t15"}, {22, "t22"}, {36, "t36"}}, {}, 30000270,
     Fields({"t15", "t22", "t36"})},
    {"280", 280, {{15, "t15"}, {24, "t24"}, {33, "t33"}, {47, "t47"}}, {}, 30000280,
     Fields({"t15", "t24", "t33", "t47"})},
    {"290 default 0 at 36", 290, {{15, "t15"}, {22, "t22"}, {37, "t37"}, {46, "t46"}}, {},
     30000290, Fields({"t15", "t22", "0", "t37", "t46"})},
    {"290 char at 36", 290, {{15, "t15"}, {22, "t22"}, {36, "1"}, {37, "t37"}, {46, "t46"}}, {},
     30000290, Fields({"t15", "t22", "1", "t37", "t46"})},
    {"310", 310, {{15, "t15"}, {24, "t24"}, {33, "t33"}}, {}, 30000400,
     Fields({"t15", "t24", "t33"})},

    // ---- Texts that fill their slots --------------------------------------------
    {"a text without its NUL ends at its slot", 110, {{15, "ABCDEFG"}, {22, "1"}}, {}, 30000110,
     Fields({"ABCDEFG", "1"})},
    {"a GBK character split by the slot's end is left out", 110,
     {{15, "AB\xb0\xa1\xb0\xa1\xb0"}, {22, "1"}}, {}, 30000110,
     Fields({"AB\xb0\xa1\xb0\xa1", "1"})},
    {"a last text runs to offset 169", 111, {{15, x155}}, {}, 30000111, Fields({x155})},
    {"a last text keeps whole characters at offset 169", 111,
     {{15, std::string(154, 'x') + "\xb0"}}, {}, 30000111, Fields({std::string(154, 'x')})},
};

// Sends the rows one after another over the fixture's single connection and compares what the peer
// received with the row. Rows for types 20 to 22 cover the first step alone, since they leave the
// time limit at 0 and no poll follows.
TEST_F(RequestTest, EveryTypeSendsItsFunctionNumberAndPayload) {
  GuardedRecord guard;
  for (const WireCase &c : kWireCases) {
    SCOPED_TRACE(c.what);
    // A new record for each row, so that bytes set by an earlier row cannot turn up in a later
    // payload.
    Rec rec(c.type);
    for (const auto &[offset, text] : c.texts) rec.Put(offset, text);
    for (const auto &[offset, value] : c.ints) rec.Int(offset, value);
    // The peer keeps counting across rows, so the check is on the increase and not on a total.
    const size_t before = RequestCount();
    ASSERT_EQ(VQAPI_Request(guard.Hold(rec.r), handle_), 1);
    // Fatal on purpose: if nothing had been sent, the last request would still be the previous
    // row's and the comparisons below would be about the wrong record.
    ASSERT_EQ(RequestCount(), before + 1);
    const peer::Request r = LastRequest();
    EXPECT_EQ(r.function_number, c.function_number);
    EXPECT_EQ(Printable(r.payload), Printable(c.payload));
    // The cut type 4 row, for example, must give 6: "A", a separator, the three bytes of "t16" and
    // a separator.
    EXPECT_EQ(r.payload_length, c.payload.size());
    // The connection remembers the record's type, not the function number. Types 18 and 28 can
    // both send 30002927, and only this value tells them apart afterwards.
    EXPECT_EQ(x_->last_request_type, c.type);
  }
}

// Records with no zero byte anywhere in their body: every text runs to the
// end of its slot and no char ends the payload early, so each type reads
// the most it can.  The page after the record is inaccessible.
TEST_F(RequestTest, EveryTypeReadsWithinTheRecordAndSendsWithinOneBlock) {
  GuardedRecord guard;
  // Offsets of the int32 time limits that have to be reset after the body is filled. Four bytes of
  // 'x' read as 0x78787878, which is 2021161080, so types 20 to 22 would go on to poll and send
  // more than the one request checked for below.
  const struct {
    uint32_t type;
    size_t time_limit;  // of the multi-step types: 0 makes no poll
  } limits[] = {{20, 82}, {21, 64}, {22, 85}};
  size_t sent = 0;
  // The highest type in the catalogue is 310, so 311 also tries the first number past the end. A
  // new type above that needs a higher bound here.
  for (uint32_t type = 0; type <= 311; ++type) {
    if (type == 99) continue;  // moves the cursor, sends nothing
    Rec rec(type);
    // Only the body is filled; the request type lies outside it and keeps the value given to the
    // constructor.
    std::memset(rec.r.body, 'x', sizeof rec.r.body);
    for (const auto &l : limits) {
      // Has to come after the fill, which would overwrite it.
      if (l.type == type) rec.Int(l.time_limit, 0);
    }
    const size_t before = RequestCount();
    const int32_t r = VQAPI_Request(guard.Hold(rec.r), handle_);
    // The gaps between types, such as 31 to 98, leave here. A catalogued type that failed with the
    // same code would leave here too, and the total after the loop is what reveals it.
    if (r == VQ_ERR_FAILED) continue;  // not in the catalogue
    SCOPED_TRACE(type);
    ASSERT_EQ(r, 1);
    ASSERT_EQ(RequestCount(), before + 1);
    const peer::Request req = LastRequest();
    // Filled slots make the payloads long: type 111 alone sends its 155 bytes of text and a
    // separator, 156 in all.
    EXPECT_LE(req.payload_length, 464u);
    // The body holds no 0, so one in the payload could only have been added while the payload was
    // built, for instance a terminator copied along with a text.
    EXPECT_EQ(req.payload.find('\0'), std::string::npos);
    // Reached only by types that were accepted and passed the fatal checks above.
    ++sent;
  }
  // Types 0 to 30 are 31, and the fund types from 101 to 310 are 27, which makes 58. Adding or
  // removing a type changes this sum, and a new type also needs its own row in the table above,
  // because this test does not look at function numbers or field order.
  EXPECT_EQ(sent, 31u + 27u);
}

}  // namespace
}  // namespace verez
