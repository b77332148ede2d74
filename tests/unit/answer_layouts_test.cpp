// Every answer layout filled from a table or a text answer of the test
// peer, checked byte for byte against the record the layout describes.
//
// Each case lists the payload fields of one request type as
// "offset kind source" (kinds: c char, tN text[N], h int16, i int32,
// m Money, s SmallMoney; source a field name of the table answer or #n, field
// n of the text answer; "h=3" a derived value with the value expected).  The
// answer gives every field a value derived from its offset, too long for a
// text slot, so that a wrong offset, width, kind or source shows in the
// bytes; every byte that no field covers must keep the caller's byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "answer_fixture.h"

namespace verez::test {
namespace {

// One row of the layout table: a request type and what the record must look like after a single
// answer. The fields string is parsed anew in the test, so a new layout needs a new row and no new
// test code.
struct LayoutCase {
  uint32_t type;
  // Both the value Answer() must return and the number stored in bytes 0 and 1 of the record. It
  // is written out, not summed from the fields, because the two can differ: type 102 lists no
  // field but has length 16, so byte 15 must keep the caller's byte.
  int length;
  // Offsets count from the start of the record and begin at 15, just after the header. Items are
  // split at ';' alone, and blanks around them are skipped.
  const char *fields;
  // Further table fields that the derived values read.
  std::vector<std::pair<std::string, std::string>> inputs = {};
};

// GoogleTest finds this overload through the argument's namespace and uses it to print the
// parameter; without it a failure would show the struct as raw bytes.
void PrintTo(const LayoutCase &c, std::ostream *os) { *os << "type " << c.type; }

// Worked values for the derived fields. Type 2: ZR flags 1 and 1 give 1 + 2 * 1 = 3, ZC flags 1
// and 0 give 1, YHGM 0 gives 65535, YHYE 7 with flags 0 and 1 gives 0 + 2 * 1 = 2, and JW -50 has
// two digits, which gives 1. Type 18: ZYDM 1200 is padded to 01200, whose third character 2 is not
// zero, so the byte is S. Text field numbers may skip or run out of order, as in types 7 and 25.
const LayoutCase kLayoutCases[] = {
    {0, 37, "15 c JYSDM; 16 t7 JYSJC; 23 t5 JYSBS; 28 c HBDM; 29 h GDDMCD; 31 h NBGDDMCD; "
            "33 h ZQDMCD; 35 h NBZQDMCD"},
    {1, 30, "15 c HBDM; 16 t5 HBBS; 21 t9 HBMC"},
    {2, 43, "15 c HBDM; 16 t3 YHDM; 19 t9 YHMC; 28 c FQFX; 29 h YHMMCD; 31 h=3; 33 h=1; "
            "35 h=65535; 37 h=2; 39 h=1; 41 h TIMEOUT",
     {{"ZR_ZJMM", "1"}, {"ZR_CZMM", "1"}, {"ZC_ZJMM", "1"}, {"ZC_CZMM", "0"}, {"YHGM", "0"},
      {"YHGM_ZJMM", "1"}, {"YHGM_CZMM", "1"}, {"YHYE", "7"}, {"YHYE_ZJMM", "0"},
      {"YHYE_CZMM", "1"}, {"JW", "-50"}}},
    {3, 53, "15 c JYSDM; 16 t7 JYSJC; 23 t8 ZQDM; 31 t9 ZQMC; 40 t8 NBZQDM; 48 t5 PYBM"},
    {4, 34, "15 c JYSDM; 16 t11 GDDM; 27 t7 HTXH"},
    {5, 60, "15 t13 ZJZH; 28 c JYSDM; 29 t7 JYSJC; 36 t11 GDDM; 47 t13 GDXM"},
    {6, 60, "15 c JYSDM; 16 t7 JYSJC; 23 t11 GDDM; 34 t13 GDXM; 47 t13 ZJZH"},
    {7, 153, "15 c #1; 16 t7 #2; 23 h #4; 25 t8 #5; 33 t9 #6; 42 h #7; 44 h #8; 46 m #10; "
             "54 i #11; 58 c #12; 59 c #13; 60 s #14; 64 s #15; 68 s #16; 72 s #17; 76 s #18; "
             "80 s #19; 84 m #20; 92 i #21; 96 s #22; 100 i #23; 104 s #24; 108 i #25; "
             "112 s #26; 116 i #27; 120 s #28; 124 i #29; 128 s #30; 132 i #31; 136 s #32; "
             "140 i #33; 144 s #35; 148 s #34; 152 c #36"},
    {8, 19, "15 i #1"},
    {9, 34, "15 t7 #1; 22 m #6; 30 i #8"},
    {10, 15, ""},
    {11, 15, ""},
    {12, 45, "15 t13 ZJZH; 28 c HBDM; 29 m ZJYE; 37 m ZJKYS"},
    {13, 144, "15 c JYSDM; 16 t7 JYSJC; 23 t11 GDDM; 34 t13 GDXM; 47 t8 ZQDM; 55 t9 ZQMC; "
              "64 m GFYE; 72 m GFKYS; 80 m MRDJS; 88 m MCDJS; 96 m YCDJS; 104 m CKCB; "
              "112 m CKCBJG; 120 m CKSZ; 128 m CKSZJG; 136 m CKYK"},
    {14, 120, "15 t9 WTSJ; 24 t7 HTXH; 31 c JYSDM; 32 t7 JYSJC; 39 t11 GDDM; 50 t13 GDXM; "
              "63 t8 ZQDM; 71 t9 ZQMC; 80 c MMLB; 81 t9 MMLBSM; 90 c CDBZ; 91 t9 CDBZSM; "
              "100 s WTJG; 104 i WTSL; 108 s CJJG; 112 i CJSL; 116 i CDSL"},
    {15, 109, "15 t9 WTRQ; 24 t7 HTXH; 31 t7 JYSJC; 38 t11 GDDM; 49 t13 GDXM; 62 t8 ZQDM; "
              "70 t9 ZQMC; 79 c MMLB; 80 t9 MMLBSM; 89 s WTJG; 93 i WTSL; 97 s CJJG; 101 i CJSL; "
              "105 i CDSL"},
    {16, 123, "15 c JYSDM; 16 t7 HTXH; 23 t7 JYSJC; 30 t11 GDDM; 41 t13 GDXM; 54 t8 ZQDM; "
              "62 t9 ZQMC; 71 c MMLB; 72 t9 MMLBSM; 81 t9 WTSJ; 90 t9 CJSJ; 99 s WTJG; "
              "103 i WTSL; 107 s CJJG; 111 i CJSL; 115 m CJJE"},
    {17, 113, "15 t9 RQ; 24 t7 JYSJC; 31 t11 GDDM; 42 t13 GDXM; 55 t7 HTXH; 62 t8 ZQDM; "
              "70 t9 ZQMC; 79 i CJSL; 83 t21 SGPH; 104 t9 ZQBZSM"},
    {18, 170, "15 t9 WTRQ; 24 t7 HTXH; 31 c JYSDM; 32 t7 JYSJC; 39 t11 GDDM; 50 t13 GDXM; "
              "63 t8 ZQDM; 71 t9 ZQMC; 80 t13 ZYDMSM; 93 c=S; 94 s WTJG; 98 i WTSL; 102 s CJJG; "
              "106 i CJSL; 110 m CJJE; 118 s SXF; 122 s YHS; 126 s GHF; 130 s QSF; 134 s JYGF; "
              "138 s WTDF; 142 s CJDF; 146 s CDDF; 150 m ZJFSS; 158 m ZJBCYE; 166 i GFBCYE",
     {{"ZYDM", "1200"}}},
    {19, 168, "15 t9 FSRQ; 24 t7 HTXH; 31 t7 JYSJC; 38 t11 GDDM; 49 t13 GDXM; 62 t8 ZQDM; "
              "70 t9 ZQMC; 79 t13 ZYDMSM; 92 s WTJG; 96 i WTSL; 100 s CJJG; 104 i CJSL; "
              "108 m CJJE; 116 s SXF; 120 s YHS; 124 s GHF; 128 s QSF; 132 s JYGF; 136 s WTDF; "
              "140 s CJDF; 144 s CDDF; 148 m ZJFSS; 156 m ZJBCYE; 164 i GFBCYE"},
    {20, 95, "15 t80 #2"},
    {21, 95, "15 t80 #2"},
    {22, 95, "15 t80 #2"},
    {23, 85, "15 t9 WTSJ; 24 t3 YHDM; 27 t9 YHMC; 36 t7 HTXH; 43 t9 CQLBSM; 52 m WTJE; "
             "60 t9 ZTSM; 69 m YHYE; 77 t8 FQFXSM"},
    {24, 23, "15 m #2"},
    {25, 31, "15 i #3; 19 i #1; 23 m #2"},
    {26, 27, "15 s #1; 19 m #2"},
    {27, 15, ""},
    {28, 89, "15 t9 FSRQ; 24 t9 FSSJ; 33 t13 ZJZH; 46 m ZJFSS; 54 t9 HBMC; 63 t17 CXFLBSM; "
             "80 t9 CZFSSM"},
    {29, 15, ""},
    {30, 47, "15 t5 YYBDM; 20 t11 YYBMC; 31 t11 ZJZHQZ; 42 t5 FZDM"},
    {101, 51, "15 t18 #1; 33 t18 #2"},
    {102, 16, ""},
    {103, 15, ""},
    {104, 16, ""},
    {105, 15, ""},
    {110, 212, "15 t7 JJDM; 22 t9 JJMC; 31 c ZTBZ; 41 t19 FXZS; 60 t19 FXJG; 79 t19 JJJG; "
               "98 t19 GRZDRGJE; 117 t19 FRZDRGJE; 136 t19 ZDCYFE; 155 t19 ZGSHFE; "
               "174 t19 GRZGCYBL; 193 t19 FRZGCYBL"},
    {111, 183, "15 t7 JJDM; 22 t9 DJGSJC; 31 t9 JJMC; 40 c ZTBZ; 41 t19 FXZS; 60 t19 FXJG; "
               "79 t19 JJJG; 98 t19 GRZDRGJE; 117 t19 FRZDRGJE; 136 t19 ZDCYFE; 155 t19 ZGSHFE; "
               "174 t9 SFFS"},
    {112, 175, "15 t7 JJDM; 22 t9 DJGSJC; 31 t9 JJMC; 40 c ZTBZ; 41 t19 FXZS; 60 t30 JYLXMC; "
               "90 t19 GRZDFSS; 109 t19 FRZDFSS; 128 t19 FXJG; 147 t19 JJJG; 166 t9 SFFS"},
    {120, 139, "15 t13 TADM; 28 t7 JJDM; 35 t9 JJMC; 44 t19 ZRGFYE; 63 t19 GFYE; 82 t19 GFKYS; "
               "101 t19 GFYCDJS; 120 t19 ZQSZ"},
    {130, 81, "15 i #1; 19 t13 #2; 32 t19 #3; 51 t3 #4; 54 t5 #5; 59 t13 #6; 72 t9 #7"},
    {140, 81, "15 i #1; 19 t13 #2; 32 t19 #3; 51 t3 #4; 54 t5 #5; 59 t13 #6; 72 t9 #7"},
    {142, 81, "15 i #1; 19 t13 #2; 32 t19 #3; 51 t3 #4; 54 t5 #5; 59 t13 #6; 72 t9 #7"},
    {150, 68, "15 i #1; 19 t13 #2; 32 t19 #3; 51 t3 #4; 54 t5 #5; 59 t9 #7"},
    {160, 81, "15 i #1; 19 t13 #2; 32 t19 #3; 51 t3 #4; 54 t5 #5; 59 t13 #6; 72 t9 #7"},
    {170, 81, "15 i #1; 19 t13 #2; 32 t19 #3; 51 t3 #4; 54 t5 #5; 59 t13 #6; 72 t9 #7"},
    {190, 216, "15 t7 JJDM; 22 t13 TADM; 35 t13 JYZH; 48 i LSH; 52 t30 JYLX; 82 t19 WTJE; "
               "101 t19 WTSL; 120 t9 WTSJ; 129 t5 SHFS; 134 t41 FSBZ; 175 t41 HFBZ"},
    {200, 222, "15 t13 TADM; 28 t13 JYZH; 41 t14 ZJZH; 55 t9 JJMC; 64 t7 JJDM; 71 t9 WTRQ; "
               "80 i LSH; 84 t19 WTSL; 103 t19 WTJE; 122 t9 CJRQ; 131 t19 CJSL; 150 t19 CJJE; "
               "169 t19 CJJG; 188 t30 JYLX; 218 i ERRCODE"},
    {210, 65, "15 c ZHZT; 16 t13 TADM; 29 t17 GDXM; 46 t19 ZJHM"},
    {220, 51, "15 t18 #1; 33 t18 #2"},
    {230, 15, ""},
    {240, 126, "15 t3 #1; 18 t5 #2; 23 t21 #3; 44 t21 #4; 65 t21 #5; 86 t7 #6; 93 t21 #7; "
               "114 i #8; 118 t3 #9; 121 t5 #10"},
    {250, 28, "15 t13 JYZH"},
    {260, 30, "15 t13 JYZH; 28 t2 MAINJYZH"},
    {270, 29, "15 t14 #1"},
    {280, 264, "15 t7 JJDM; 22 t13 TADM; 35 t13 JYZH; 48 i LSH; 52 t30 JYLX; 82 t19 WTJE; "
               "101 t19 WTSL; 120 t9 WTSJ; 129 t5 SHFS; 134 t41 FSBZ; 175 t41 HFBZ; "
               "216 t30 WTERRINFO; 246 t9 WTRQ; 255 t9 JJMC"},
    {290, 210, "15 t9 FHRQ; 24 t7 JJDM; 31 t9 JJMC; 40 t19 FHDJGS; 59 t3 DJGSDM; 62 t14 ZJZH; "
               "76 t13 TADM; 89 t5 YYBDM; 94 t5 CITY; 99 c FHBZ; 100 t19 FHJE; 119 t19 FHGS; "
               "138 t7 FHBL; 145 t19 MGFHJE; 164 t19 SXF; 183 t9 YHS; 192 t9 ZF1; 201 t9 ZF2"},
    {310, 222, "15 t13 TADM; 28 t13 JYZH; 41 t14 ZJZH; 55 t9 JJMC; 64 t7 JJDM; 71 t9 WTRQ; "
               "80 i LSH; 84 t19 WTSL; 103 t19 WTJE; 122 t9 CJRQ; 131 t19 CJSL; 150 t19 CJJE; "
               "169 t19 CJJG; 188 t30 JYLX; 218 i ERRCODE"},
};

// One parsed item of a layout string. A cell has one of three sources: a table name, a text field
// number from 1 up, or a derived value; number 0 therefore means "not from a text answer".
struct Cell {
  int offset = 0;
  char kind = 0;  // c t h i m s
  int width = 0;
  std::string name;   // table field
  int number = 0;     // text field
  bool derived = false;
  long long derived_value = 0;
};

// Turns a layout string into cells in the order written. An empty string gives no cells. The
// string must not end in "; ", since the blank left over would be parsed as an item without a kind
// and the width lookup would throw.
std::vector<Cell> ParseCells(const char *text) {
  std::vector<Cell> cells;
  std::stringstream all(text);
  std::string item;
  while (std::getline(all, item, ';')) {
    std::stringstream in(item);
    Cell c;
    std::string kind, source;
    in >> c.offset >> kind >> source;
    // A derived item such as "31 h=3" has no third word, so source stays empty and the expected
    // value sits inside kind.
    const size_t eq = kind.find('=');
    if (eq != std::string::npos) {
      c.derived = true;
      const std::string v = kind.substr(eq + 1);
      // A single character that is not a digit stands for its own code, so "c=S" expects 83, while
      // "h=3" expects the number 3. By the same rule "c=1" would mean the byte 1, not the
      // character '1'.
      c.derived_value = (v.size() == 1 && !isdigit(static_cast<unsigned char>(v[0])))
                            ? v[0] : std::stoll(v);
      // Cut off the value so that the kind letter and width below are read as for an ordinary
      // field.
      kind = kind.substr(0, eq);
    }
    c.kind = kind[0];
    static const std::map<char, int> widths = {{'c', 1}, {'h', 2}, {'i', 4}, {'m', 8}, {'s', 4}};
    // Only text carries its width in the layout string, "t13" being 13 bytes with the closing NUL.
    // An unknown letter makes at() throw instead of passing with width 0.
    c.width = c.kind == 't' ? std::stoi(kind.substr(1)) : widths.at(c.kind);
    if (!source.empty() && source[0] == '#') {
      c.number = std::stoi(source.substr(1));
    } else {
      c.name = source;
    }
    cells.push_back(c);
  }
  return cells;
}

// The value the answer carries for a field at this offset, and what the
// record must hold for it.
std::string WireValue(const Cell &c) {
  // Offsets differ within a layout, so building the value on the offset ties it to its slot.
  const int o = c.offset;
  switch (c.kind) {
    case 't': {
      std::string s;
      // Two letters more than the slot has bytes, so the library has to cut. For "16 t7" this is
      // QRSTUVWXY, nine letters, of which QRSTUV may reach the record.
      for (int k = 0; k < c.width + 2; ++k) s += static_cast<char>('A' + (o + k) % 26);
      return s;
    }
    case 'c':
      // The second letter must be dropped: a char field takes one byte, and a Z in the record
      // would mean that more was copied.
      return std::string{static_cast<char>('a' + o % 26), 'Z'};
    case 'h':
      // From offset 33 on this exceeds the signed 16-bit range, so those cases also check that the
      // low 16 bits are kept: 35007 is stored as 0x88BF.
      return std::to_string(o * 1000 + 7);
    case 'i':
      return std::to_string(o * 100000 + 123);
    case 'm':
      // Two decimals only, because Money drops digits beyond the hundredths.
      return std::to_string(o) + ".75";
    case 's':
      // Three decimals, so that the last digit a SmallMoney can hold is checked too.
      return std::to_string(o) + ".125";
  }
  return "";
}

// Writes the low width bytes of v, lowest first, whatever the byte order of the machine running
// the test. For example 467500 (0x7222C) in 8 bytes becomes 2C 22 07 and five zeros. The caller
// must keep at + width within the image.
void PutLE(std::vector<uint8_t> &image, size_t at, unsigned long long v, int width) {
  for (int k = 0; k < width; ++k) image[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// Computes the expected bytes from the offset alone, without calling the library's conversions.
// The formulas must stay in step with WireValue(): changing one side alone fails the layouts that
// use that kind.
void PutExpected(std::vector<uint8_t> &image, const Cell &c) {
  const int o = c.offset;
  // A derived cell has no value of its own on the wire, so it must be handled before WireValue()
  // is used.
  if (c.derived) {
    PutLE(image, o, static_cast<unsigned long long>(c.derived_value), c.width);
    return;
  }
  const std::string wire = WireValue(c);
  switch (c.kind) {
    case 't':  // cut to width - 1, then NUL to the slot's end
      // The letters are ASCII, so no double-byte character can shorten the cut and exactly width -
      // 1 of them remain.
      for (int k = 0; k < c.width; ++k) image[o + k] = k < c.width - 1 ? wire[k] : 0;
      break;
    case 'c':
      image[o] = static_cast<uint8_t>(wire[0]);
      break;
    case 'h':
      PutLE(image, o, (o * 1000 + 7) & 0xFFFF, 2);
      break;
    case 'i':
      PutLE(image, o, o * 100000 + 123, 4);
      break;
    case 'm':
      // Money counts ten-thousandths: offset 46 sends "46.75" and expects 467500.
      PutLE(image, o, o * 10000ULL + 7500, 8);
      break;
    case 's':
      // SmallMoney counts thousandths: offset 60 sends "60.125" and expects 60125.
      PutLE(image, o, o * 1000 + 125, 4);
      break;
  }
}

// Starts with the whole record set to the caller's byte and writes only the header parts the
// library fills. Bytes 2, 3 and 10 are left alone, so a write to them shows up as a difference, as
// does one past the layout's length.
std::vector<uint8_t> ExpectedHeader(uint32_t type, int length, uint16_t number) {
  std::vector<uint8_t> image(sizeof(AnswerRecord), kCallerByte);
  PutLE(image, 0, static_cast<unsigned>(length), 2);
  PutLE(image, 4, number, 2);
  PutLE(image, 6, type, 4);
  PutLE(image, 11, 0, 4);
  return image;
}

// Compares the whole record but reports at most eight differences, since a shifted field would
// otherwise print a line for each byte after it. The counter moves only on a mismatch, because &&
// skips it for equal bytes.
void ExpectBytes(const Record &rec, const std::vector<uint8_t> &want) {
  int shown = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    if (rec.bytes()[i] != want[i] && shown++ < 8) {
      ADD_FAILURE() << "offset " << i << ": 0x" << std::hex << int(rec.bytes()[i])
                    << ", expected 0x" << int(want[i]);
    }
  }
}

// Each parameter runs on a fixture object of its own, so SetUp() opens a new connection per layout
// and no row from another layout can remain in it.
class EveryLayout : public AnswerTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(EveryLayout, FillsTheRecordFromItsAnswer) {
  const LayoutCase &lc = GetParam();
  const std::vector<Cell> cells = ParseCells(lc.fields);

  bool text = false, table = false;
  int last_field = 0;
  for (const Cell &c : cells) {
    // Derived cells have number 0 and would be taken for table fields; what they read comes from
    // inputs instead.
    if (c.derived) continue;
    (c.number > 0 ? text : table) = true;
    last_field = std::max(last_field, c.number);
  }
  // An exchange here is answered with a table or with text, so a row that mixes names and #n could
  // not be filled in one go.
  ASSERT_FALSE(text && table);

  std::vector<peer::AnswerBlock> answer;
  // Inputs alone also call for a table, because derived values are computed from table fields.
  if (table || !lc.inputs.empty()) {
    std::vector<peer::FieldSpec> specs;
    peer::Row row;
    for (const Cell &c : cells) {
      if (c.derived) continue;
      // The declared column width is the value's full length, so any shortening happens when the
      // record is filled and not in the table.
      specs.push_back({c.name, static_cast<int>(WireValue(c).size())});
      row.push_back(WireValue(c));
    }
    for (const auto &[name, value] : lc.inputs) {
      specs.push_back({name, static_cast<int>(value.size())});
      row.push_back(value);
    }
    answer = peer::TableAnswer(specs, {row});
  } else if (text) {
    // Fields that no layout names carry a value of their own: reading one
    // of them would show in the record.
    std::vector<std::string> fields;
    // The list ends at the highest number the layout uses. In type 150, for instance, field 6 is
    // not named and holds "unread6".
    for (int n = 1; n <= last_field; ++n) fields.push_back("unread" + std::to_string(n));
    // Field numbers start at 1, the vector at 0. A text layout must have no derived cell, whose
    // number 0 would index outside the vector.
    for (const Cell &c : cells) fields[c.number - 1] = WireValue(c);
    answer = peer::TextAnswer(fields);
  } else {
    // The exchange still needs an answer to hand out; the "0" must not appear in the record, which
    // holds just the header.
    answer = peer::TextAnswer({"0"});  // a layout without payload
  }
  ASSERT_EQ(Load(lc.type, answer), 0u);

  // The record number is 1 because Load() sets the cursor to 1 and this is the first Answer()
  // after it.
  std::vector<uint8_t> want = ExpectedHeader(lc.type, lc.length, 1);
  for (const Cell &c : cells) PutExpected(want, c);

  Record rec;
  ASSERT_EQ(Answer(rec), lc.length);
  ExpectBytes(rec, want);
  // The answer held a single row or one text, so a second call has nothing left and returns 0.
  Record after;
  EXPECT_EQ(Answer(after), 0);
}

// Names each case after its type, for example Type130, so that one layout can be picked with a
// filter. GoogleTest requires these names to be unique, so a type may appear only once in the
// table.
INSTANTIATE_TEST_SUITE_P(AnswerLayouts, EveryLayout, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase> &info) {
                           return "Type" + std::to_string(info.param.type);
                         });

}  // namespace
}  // namespace verez::test
