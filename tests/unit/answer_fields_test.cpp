// How each kind of payload field is filled from a table field and from a
// text field: trimming, cutting at GBK character boundaries, numbers read
// as atol reads them, money conversions, missing fields, and the derived
// values of types 2 and 18.  Two records are checked against their whole
// byte image written out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "answer_fixture.h"

namespace verez::test {
namespace {

using AnswerFields = AnswerTest;

std::vector<uint8_t> Image(std::initializer_list<int> bytes) {
  std::vector<uint8_t> v;
  for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
  return v;
}

void ExpectPrefix(const Record &rec, const std::vector<uint8_t> &want) {
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(rec.bytes()[i], want[i]) << "offset " << i;
  for (size_t i = want.size(); i < sizeof rec.r; ++i) {
    ASSERT_EQ(rec.bytes()[i], kCallerByte) << "offset " << i;
  }
}

constexpr int E = kCallerByte;

TEST_F(AnswerFields, Type130OrderAnswerByteForByte) {
  ASSERT_EQ(Load(130, peer::TextAnswer({"17", "TA01", "1000.50", "01", "JJSG", "20240105", "OK"})),
            0u);
  Record rec;
  ASSERT_EQ(Answer(rec), 81);
  ExpectPrefix(rec, Image({
      81, 0, E, E, 1, 0, 130, 0, 0, 0, E, 0, 0, 0, 0,              // header
      17, 0, 0, 0,                                                 // 15 int32 #1
      'T', 'A', '0', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0,               // 19 text[13] #2
      '1', '0', '0', '0', '.', '5', '0', 0, 0, 0, 0, 0, 0, 0, 0,   // 32 text[19] #3
      0, 0, 0, 0,                                                  //
      '0', '1', 0,                                                 // 51 text[3] #4
      'J', 'J', 'S', 'G', 0,                                       // 54 text[5] #5
      '2', '0', '2', '4', '0', '1', '0', '5', 0, 0, 0, 0, 0,       // 59 text[13] #6
      'O', 'K', 0, 0, 0, 0, 0, 0, 0,                               // 72 text[9] #7
  }));
}

TEST_F(AnswerFields, Type0TableRowByteForByte) {
  ASSERT_EQ(Load(0, peer::TableAnswer({{"JYSDM", 1}, {"JYSJC", 8}, {"JYSBS", 4}, {"HBDM", 1},
                                       {"GDDMCD", 3}, {"NBGDDMCD", 3}, {"ZQDMCD", 6},
                                       {"NBZQDMCD", 3}},
                                      {{"1", " SHSE ", "SH", "0", "10", "-1", "70000", "6"},
                                       {"2", "SZSE", "SZ", "0", "", "", "", ""}})),
            0u);
  Record rec;
  ASSERT_EQ(Answer(rec), 37);
  ExpectPrefix(rec, Image({
      37, 0, E, E, 1, 0, 0, 0, 0, 0, E, 0, 0, 0, 0,  // header
      '1',                                           // 15 char JYSDM
      'S', 'H', 'S', 'E', 0, 0, 0,                   // 16 text[7] JYSJC, trimmed
      'S', 'H', 0, 0, 0,                             // 23 text[5] JYSBS
      '0',                                           // 28 char HBDM
      10, 0,                                         // 29 int16 GDDMCD
      0xFF, 0xFF,                                    // 31 int16 NBGDDMCD: -1
      0x70, 0x11,                                    // 33 int16 ZQDMCD: 70000 & 0xFFFF
      6, 0,                                          // 35 int16 NBZQDMCD
  }));
  Record second;
  ASSERT_EQ(Answer(second), 37);
  EXPECT_EQ(second.U16(4), 2);
  EXPECT_EQ(second.Text(16, 7), "SZSE");
  EXPECT_EQ(second.U16(29), 0);  // an empty value reads 0
  EXPECT_EQ(Answer(second), 0);
}

TEST_F(AnswerFields, TextFieldsAreTrimmedAndCutAtCharacterBoundaries) {
  // Type 101: two text[18] slots from fields 1 and 2.  Field 2 is "AB" and
  // eight double-byte characters, 18 bytes: at most 17 fit, and the 17th
  // byte would be half of the eighth character, so it is left out whole.
  std::string zhong8;
  for (int i = 0; i < 8; ++i) zhong8 += "\xd6\xd0";  // 中
  ASSERT_EQ(Load(101, peer::TextAnswer({"  1234.50 \n", "AB" + zhong8})), 0u);
  Record rec;
  ASSERT_EQ(Answer(rec), 51);
  EXPECT_EQ(rec.Text(15, 18), "1234.50");
  EXPECT_EQ(rec.Text(33, 18), "AB" + zhong8.substr(0, 14));
  EXPECT_EQ(rec.bytes()[49], 0);
  EXPECT_EQ(rec.bytes()[50], 0);

  // The same from a table: JYZH of type 250, text[13], a 13-byte value of
  // "A" and six characters.
  std::string zhong6 = zhong8.substr(0, 12);
  ASSERT_EQ(Load(250, peer::TableAnswer({{"JYZH", 13}}, {{"A" + zhong6}})), 0u);
  Record row;
  ASSERT_EQ(Answer(row), 28);
  EXPECT_EQ(row.Text(15, 13), "A" + zhong6.substr(0, 10));
  for (size_t i = 26; i < 28; ++i) EXPECT_EQ(row.bytes()[i], 0) << i;
}

struct TextNumberCase {
  const char *field;
  int32_t int32_value;
  uint16_t int16_value;
};

TEST_F(AnswerFields, NumbersFromTextFollowAtol) {
  // Type 7: field 11 is the int32 at 54, field 4 the int16 at 23.
  const TextNumberCase cases[] = {
      {"17", 17, 17},
      {" -12x", -12, 0xFFF4},
      {"+5", 5, 5},
      {"abc", 0, 0},
      {"", 0, 0},
      {"70000", 70000, 4464},
      {"99999999999", INT32_MAX, 0xFFFF},
      {"-99999999999", INT32_MIN, 0},
  };
  for (const TextNumberCase &c : cases) {
    SCOPED_TRACE(c.field);
    std::vector<std::string> fields(36, "");
    fields[3] = c.field;
    fields[10] = c.field;
    ASSERT_EQ(Load(7, peer::TextAnswer(fields)), 0u);
    Record rec;
    ASSERT_EQ(Answer(rec), 153);
    EXPECT_EQ(static_cast<int32_t>(rec.U32(54)), c.int32_value);
    EXPECT_EQ(rec.U16(23), c.int16_value);
  }
}

TEST_F(AnswerFields, CharFromTextIsTheFirstByteAsReceived) {
  std::vector<std::string> fields(36, "");
  fields[0] = " X";  // 15 char #1
  fields[11] = "Y";  // 58 char #12
  ASSERT_EQ(Load(7, peer::TextAnswer(fields)), 0u);
  Record rec;
  ASSERT_EQ(Answer(rec), 153);
  EXPECT_EQ(rec.bytes()[15], ' ');
  EXPECT_EQ(rec.bytes()[58], 'Y');
  EXPECT_EQ(rec.bytes()[59], 0);  // 59 char #13, empty
  EXPECT_EQ(rec.bytes()[152], 0);  // 152 char #36, empty
}

TEST_F(AnswerFields, MoneyFromText) {
  // Type 26: SmallMoney #1 at 15, Money #2 at 19.
  ASSERT_EQ(Load(26, peer::TextAnswer({"-12.5", "-12.5"})), 0u);
  Record rec;
  ASSERT_EQ(Answer(rec), 27);
  EXPECT_EQ(static_cast<int32_t>(rec.U32(15)), -12501);
  EXPECT_EQ(rec.U32(19), 4294842296u);
  EXPECT_EQ(rec.U32(23), 4294967295u);

  // Type 24: Money #2 at 15; digits beyond the hundredths are dropped.
  ASSERT_EQ(Load(24, peer::TextAnswer({"0", "12.345"})), 0u);
  ASSERT_EQ(Answer(rec), 23);
  EXPECT_EQ(rec.U32(15), 123400u);
  EXPECT_EQ(rec.U32(19), 0u);
}

TEST_F(AnswerFields, MissingFieldsGiveEmptyValues) {
  // Type 12 with only ZJZH in the table: HBDM char 0, both Money 0.
  ASSERT_EQ(Load(12, peer::TableAnswer({{"ZJZH", 6}, {"OTHER", 4}}, {{"100200", "9.99"}})), 0u);
  Record rec;
  ASSERT_EQ(Answer(rec), 45);
  ExpectPrefix(rec, Image({
      45, 0, E, E, 1, 0, 12, 0, 0, 0, E, 0, 0, 0, 0,          // header
      '1', '0', '0', '2', '0', '0', 0, 0, 0, 0, 0, 0, 0,      // 15 text[13] ZJZH
      0,                                                      // 28 char HBDM
      0, 0, 0, 0, 0, 0, 0, 0,                                 // 29 Money ZJYE
      0, 0, 0, 0, 0, 0, 0, 0,                                 // 37 Money ZJKYS
  }));

  // Type 25 with a single text field: #3 and #2 lie beyond the last.
  ASSERT_EQ(Load(25, peer::TextAnswer({"5"})), 0u);
  Record text;
  ASSERT_EQ(Answer(text), 31);
  EXPECT_EQ(text.U32(15), 0u);
  EXPECT_EQ(text.U32(19), 5u);
  EXPECT_EQ(text.U32(23), 0u);
  EXPECT_EQ(text.U32(27), 0u);
}

TEST_F(AnswerFields, MoneyFromATableIsTheTrimmedValue) {
  ASSERT_EQ(Load(12, peer::TableAnswer({{"ZJZH", 4}, {"HBDM", 1}, {"ZJYE", 8}, {"ZJKYS", 8}},
                                       {{"A1", "1", "  -12.5 ", "0.05"}})),
            0u);
  Record rec;
  ASSERT_EQ(Answer(rec), 45);
  EXPECT_EQ(rec.bytes()[28], '1');
  EXPECT_EQ(rec.U32(29), 4294842296u);
  EXPECT_EQ(rec.U32(33), 4294967295u);
  EXPECT_EQ(rec.U32(37), 500u);
  EXPECT_EQ(rec.U32(41), 0u);
}

TEST_F(AnswerFields, AnAnswerOfTheOtherKindLeavesTheFieldsEmpty) {
  // A table row read earlier stays in the connection; a text answer to a
  // table layout must not show it, nor a table answer to a text layout the
  // bytes that the table's runs left in the answer text.
  ASSERT_EQ(Load(250, peer::TableAnswer({{"JYZH", 6}}, {{"OLD001"}})), 0u);
  Record rec;
  ASSERT_EQ(Answer(rec), 28);
  ASSERT_EQ(rec.Text(15, 13), "OLD001");

  ASSERT_EQ(Load(250, peer::TextAnswer({"NEW002"})), 0u);
  Record from_text;
  ASSERT_EQ(Answer(from_text), 28);
  EXPECT_EQ(from_text.Text(15, 13), "");

  ASSERT_EQ(Load(270, peer::TableAnswer({{"JYZH", 6}}, {{"ROW003"}})), 0u);
  Record from_table;
  ASSERT_EQ(Answer(from_table), 29);
  EXPECT_EQ(from_table.Text(15, 14), "");
}

struct Type2Case {
  const char *yhgm, *yhgm_zjmm, *yhgm_czmm, *jw;
  uint16_t at35, at39;
};

TEST_F(AnswerFields, Type2PasswordFlagsAndDigitClass) {
  const Type2Case cases[] = {
      {"0", "1", "1", "5", 65535, 2},   // a zero flag: 65535 whatever the passwords
      {"1", "1", "1", "12", 3, 1},
      {"2", "0", "1", "100", 2, 0},
      {"1", "1", "0", "-50", 1, 1},
      {"", "1", "1", "-9", 65535, 2},   // a missing flag reads 0
      {"1", "0", "0", "-100", 0, 0},
      {"1", "70000", "0", "99", 4464, 1},  // stored as 16 bits
  };
  std::vector<peer::Row> rows;
  for (const Type2Case &c : cases) rows.push_back({c.yhgm, c.yhgm_zjmm, c.yhgm_czmm, c.jw});
  ASSERT_EQ(Load(2, peer::TableAnswer(
                        {{"YHGM", 2}, {"YHGM_ZJMM", 6}, {"YHGM_CZMM", 2}, {"JW", 5}}, rows)),
            0u);
  for (const Type2Case &c : cases) {
    SCOPED_TRACE(std::string("YHGM ") + c.yhgm + " JW " + c.jw);
    Record rec;
    ASSERT_EQ(Answer(rec), 43);
    EXPECT_EQ(rec.U16(35), c.at35);
    EXPECT_EQ(rec.U16(39), c.at39);
    EXPECT_EQ(rec.U16(31), 0);      // ZR flags missing: 0 + 2 * 0
    EXPECT_EQ(rec.U16(37), 65535);  // YHYE missing: a zero flag
  }
}

TEST_F(AnswerFields, Type18SideFromTheHundredsDigit) {
  // "%05ld": 1200 is 01200, 12 is 00012, 30005 is 30005; -12 is -0012 and
  // -1200 is -1200, read by their third character just the same.
  const struct {
    const char *zydm;
    char side;
  } cases[] = {{"1200", 'S'}, {"12", 'B'}, {"30005", 'B'}, {"100", 'S'}, {"99999", 'S'},
               {"-12", 'B'},  {"-1200", 'S'}, {"", 'B'}, {"x", 'B'}};
  std::vector<peer::Row> rows;
  for (const auto &c : cases) rows.push_back({c.zydm});
  ASSERT_EQ(Load(18, peer::TableAnswer({{"ZYDM", 6}}, rows)), 0u);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.zydm);
    Record rec;
    ASSERT_EQ(Answer(rec), 170);
    EXPECT_EQ(rec.bytes()[93], c.side);
  }
}

}  // namespace
}  // namespace verez::test
