#include "verez/core/record_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "verez/gbk.h"

namespace verez {
namespace {

// A field-definition run as the server sends it: 13 bytes per field, the
// name padded with spaces to 10.
std::string Specs(const std::vector<std::pair<std::string, int>> &fields) {
  std::string run;
  for (const auto &[name, width] : fields) {
    std::string spec(kFieldSpecSize, '\0');
    spec.replace(0, 10, (name + std::string(10, ' ')).substr(0, 10));
    spec[10] = 'C';
    spec[11] = static_cast<char>(static_cast<int8_t>(width));
    spec[12] = 'x';
    run += spec;
  }
  return run;
}

// One raw row: the leading byte, then each value given exactly as stored.
std::string Row(const std::vector<std::string> &values) {
  std::string row = "#";
  for (const std::string &v : values) row += v;
  return row;
}

// Left-justified in width, padded with spaces, as a server typically sends.
std::string Pad(const std::string &s, size_t width) { return s + std::string(width - s.size(), ' '); }

// The table with a guard behind its row area and behind the table itself,
// so a write past either shows even without a sanitizer.
struct GuardedRecordSet {
  RecordSet rs;
  unsigned char guard[4096];
};

class RecordSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(table_->guard, 0xA5, sizeof table_->guard);
    std::memset(area_.data() + kRowAreaSize, 0xA5, kGuardSize);
    rs_->UseRowArea(area_.data(), static_cast<uint32_t>(kRowAreaSize));
  }
  void TearDown() override {
    for (unsigned char b : table_->guard) ASSERT_EQ(b, 0xA5) << "written past the table";
    for (size_t i = kRowAreaSize; i < area_.size(); ++i) {
      ASSERT_EQ(area_[i], 0xA5) << "written past the row area";
    }
  }

  static constexpr size_t kGuardSize = 4096;
  std::unique_ptr<GuardedRecordSet> table_ = std::make_unique<GuardedRecordSet>();
  std::vector<unsigned char> area_ = std::vector<unsigned char>(kRowAreaSize + kGuardSize);
  RecordSet *const rs_ = &table_->rs;

  void Define(const std::vector<std::pair<std::string, int>> &fields) {
    const std::string run = Specs(fields);
    ASSERT_TRUE(rs_->DefineFields(run.data(), static_cast<int32_t>(fields.size())));
  }

  // Stores a row run the way the answer-block receiver does.
  void Append(const std::string &run) {
    const uint32_t n = static_cast<uint32_t>(run.size() / rs_->RowSize());
    ASSERT_TRUE(rs_->StoreRows(run.data(), rs_->RowCount() + 1, n));
    rs_->SetRowCount(std::min(rs_->RowCount() + n, rs_->CapacityRows()));
  }

  // A packed field is copied, never bound to a reference: its address need
  // not be aligned.
  uint32_t OffsetOf(uint32_t i) const { return rs_->Descriptor(i).offset; }

  std::string Get(const char *name) {
    char buf[256];
    return rs_->GetString(name, buf, sizeof buf);
  }
};

TEST_F(RecordSetTest, EmptyAtConstruction) {
  EXPECT_EQ(rs_->RowCount(), 0u);
  EXPECT_EQ(rs_->FieldCount(), 0u);
  EXPECT_EQ(rs_->RowSize(), 0u);
  EXPECT_EQ(rs_->CapacityRows(), 0u);
  EXPECT_EQ(rs_->FetchRow(1), 0u);
  EXPECT_EQ(Get("JJDM"), "");
}

TEST_F(RecordSetTest, LayoutAndLookupIgnoringCase) {
  Define({{"JJDM", 6}, {"JJMC", 8}});
  EXPECT_EQ(rs_->FieldCount(), 2u);
  EXPECT_EQ(rs_->RowSize(), 15u);
  EXPECT_EQ(OffsetOf(0), 1u);
  EXPECT_EQ(OffsetOf(1), 7u);
  // The two kept bytes of each field definition stay as they came.
  EXPECT_EQ(rs_->Descriptor(1).spec.kept1, 'C');
  EXPECT_EQ(rs_->Descriptor(1).spec.kept2, 'x');

  Append(Row({"ABCDEF", "GHIJKLMN"}));
  ASSERT_EQ(rs_->RowCount(), 1u);
  ASSERT_EQ(rs_->FetchRow(1), 1u);
  EXPECT_EQ(Get("JJDM"), "ABCDEF");
  EXPECT_EQ(Get("jjmc"), "GHIJKLMN");
  EXPECT_STREQ(rs_->Value("JjMc"), "GHIJKLMN");
  EXPECT_EQ(rs_->GetChar("jjdm"), 'A');

  EXPECT_EQ(rs_->FindField("JJMC"), 1u);
  EXPECT_EQ(rs_->FindField("JJM"), 2u);  // a prefix is another name
  EXPECT_EQ(rs_->FindField("ZQDM"), 2u);
  EXPECT_EQ(rs_->FindField(nullptr), 2u);
  EXPECT_EQ(Get("ZQDM"), "");
  EXPECT_EQ(rs_->GetChar("ZQDM"), 0);
  EXPECT_EQ(rs_->GetLong("ZQDM"), 0);
}

TEST_F(RecordSetTest, LookupNameRules) {
  std::string run = Specs({{"JJDMXXXXXX", 2}, {"DUP", 1}, {"DUP", 1}});
  // A name padded with NULs instead of spaces can never be found.
  std::string nul_padded = Specs({{"NUL", 1}});
  std::memset(&nul_padded[3], 0, 7);
  run += nul_padded;
  ASSERT_TRUE(rs_->DefineFields(run.data(), 4));
  Append(Row({"ab", "1", "2", "3"}));
  ASSERT_EQ(rs_->FetchRow(1), 1u);

  EXPECT_EQ(rs_->FindField("JJDMXXXXXXYY"), 0u);  // matched by its first 10
  EXPECT_EQ(Get("jjdmxxxxxxyy"), "ab");
  EXPECT_EQ(rs_->FindField("DUP"), 1u);  // first match wins
  EXPECT_EQ(rs_->FindField("NUL"), 4u);
}

// Values are trimmed of leading spaces and trailing spaces and line feeds,
// end at an embedded NUL, and each field is moved into its own terminated
// slot without touching its neighbours.
TEST_F(RecordSetTest, FetchedValues) {
  struct Case {
    std::string raw;  // exactly 8 bytes
    std::string text;
    char first;
    int32_t number;
  };
  const Case cases[] = {
      {"        ", "", 0, 0},
      {"  -12   ", "-12", '-', -12},
      {"  ab\n\n  ", "ab", 'a', 0},
      {"\t7 x    ", "\t7 x", '\t', 7},
      {"\n       ", "\n", '\n', 0},
      {std::string("AB\0CD   ", 8), "AB", 'A', 0},
      {"+0042abc", "+0042abc", '+', 42},
      {"12345678", "12345678", '1', 12345678},
  };
  Define({{"L", 3}, {"V", 8}, {"Z", 0}, {"R", 4}});
  std::string run;
  for (const Case &c : cases) {
    ASSERT_EQ(c.raw.size(), 8u);
    run += Row({"lft", c.raw, "", " rt "});
  }
  Append(run);
  ASSERT_EQ(rs_->RowCount(), std::size(cases));

  for (uint32_t n = 1; n <= std::size(cases); ++n) {
    const Case &c = cases[n - 1];
    ASSERT_EQ(rs_->FetchRow(n), 1u);
    EXPECT_EQ(Get("V"), c.text) << "row " << n;
    EXPECT_EQ(rs_->GetChar("V"), c.first) << "row " << n;
    EXPECT_EQ(rs_->GetLong("V"), c.number) << "row " << n;
    EXPECT_EQ(Get("L"), "lft");
    EXPECT_EQ(Get("Z"), "");
    EXPECT_EQ(Get("R"), "rt");
  }
}

TEST_F(RecordSetTest, GetLongFollowsAtol) {
  struct Case {
    const char *raw;
    int32_t number;
  };
  const Case cases[] = {
      {"  -12 ", -12},          {"\t\v 5", 5},
      {"- 5", 0},               {"abc", 0},
      {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
      {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
  };
  Define({{"N", 12}});
  std::string run;
  for (const Case &c : cases) run += Row({Pad(c.raw, 12)});
  Append(run);
  for (uint32_t n = 1; n <= std::size(cases); ++n) {
    ASSERT_EQ(rs_->FetchRow(n), 1u);
    EXPECT_EQ(rs_->GetLong("n"), cases[n - 1].number) << cases[n - 1].raw;
  }
}

TEST_F(RecordSetTest, GetStringIsBoundedAndCutsAtGbkBoundary) {
  Define({{"JJMC", 8}});
  Append(Row({Pad("\xbb\xf9\xbd\xf0", 8)}));  // 基金
  ASSERT_EQ(rs_->FetchRow(1), 1u);
  struct Case {
    size_t size;
    std::string text;
  };
  for (const Case &c : {Case{5, "\xbb\xf9\xbd\xf0"}, Case{4, "\xbb\xf9"}, Case{3, "\xbb\xf9"},
                        Case{2, ""}, Case{1, ""}}) {
    char buf[8];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(rs_->GetString("JJMC", buf, c.size), buf);
    EXPECT_EQ(std::string(buf), c.text) << "size " << c.size;
    EXPECT_EQ(buf[c.size], 'Z') << "size " << c.size;  // nothing written past dest_size
  }
}

// CopyValue reads the raw row straight into a slot: the same value as
// GetString for every slot size, zero-filled behind it, nothing past it.
TEST_F(RecordSetTest, CopyValueGivesWhatGetStringGivesZeroFilled) {
  Define({{"A", 8}, {"B", 6}, {"C", 4}, {"D", 3}});
  Append(Row({Pad("  \xbb\xf9\xbd\xf0", 8), std::string("ab\0cd ", 6), "\n \n ", "   "}) +
         Row({"12345678", "xyz\n\n ", " q  ", "\xb0  "}));
  for (uint32_t row : {1u, 2u}) {
    for (size_t size : {1u, 2u, 3u, 4u, 5u, 7u, 9u, 40u}) {
      for (uint32_t i = 0; i <= rs_->FieldCount(); ++i) {
        const std::string name(1, static_cast<char>('A' + i));  // "E": no such field
        ASSERT_EQ(rs_->FetchRow(row), 1u);
        char slot[48];
        std::memset(slot, 'Z', sizeof slot);
        const size_t n = rs_->CopyValue(i, slot, size);
        char expected[48];
        rs_->GetString(name.c_str(), expected, size);  // the row made by name
        const std::string where = "row " + std::to_string(row) + " field " + name +
                                  " size " + std::to_string(size);
        EXPECT_EQ(std::string(slot, n), std::string(expected)) << where;
        for (size_t k = n; k < size; ++k) ASSERT_EQ(slot[k], '\0') << where;
        EXPECT_EQ(slot[size], 'Z') << where;
      }
    }
  }
  ASSERT_EQ(rs_->FetchRow(1), 1u);
  EXPECT_EQ(Get("A"), "\xbb\xf9\xbd\xf0");
  EXPECT_EQ(Get("B"), "ab");
  EXPECT_EQ(Get("C"), "\n");  // the first character is never trimmed
  EXPECT_EQ(Get("D"), "");
}

// The trimming rules, byte by byte: a value ends at its first NUL, loses
// its leading spaces and its trailing spaces and line feeds, but never its
// first character.
std::string Trimmed(const std::string &raw) {
  size_t end = std::min(raw.find('\0'), raw.size());
  size_t start = 0;
  while (start < end && raw[start] == ' ') ++start;
  while (end > start + 1 && (raw[end - 1] == ' ' || raw[end - 1] == '\n')) --end;
  return raw.substr(start, end - start);
}

// CopyTexts fills a whole plan of slots from the raw row in one pass: each
// slot holds the trimmed value cut at a GBK boundary to the slot's size - 1,
// then NUL bytes to its end, for fields of every width the word-wise reading
// treats apart (below 8, 8 to 16, wider) and for a column the table lacks;
// no byte between the slots is written.
TEST_F(RecordSetTest, CopyTextsFillsEachSlotByTheTrimmingRules) {
  const int widths[] = {1, 2, 7, 8, 9, 12, 13, 15, 16, 17, 24, 40};
  const std::string patterns[] = {
      "",                                   // all blanks
      "ab",                                 // padded
      "   ab c",                            // leading blanks, a blank inside
      "ab\n \n\n",                         // line feeds and blanks at the end
      "\n",                                // a first character never trimmed
      "  \n\n",                            // ... after leading blanks
      std::string("a\0bc", 4),             // a NUL inside
      std::string("\0abc", 4),             // a NUL first
      std::string("   ab   \0  cd", 14),   // a NUL after the padding
      std::string("abc    \0x", 9),        // ... ending the first word
      std::string("ab      \0cd", 11),     // ... just after it
      "a       b",                          // the last character just after it
      "abcdefghijk",                        // ending inside the second word
      "x\xbb\xf9\xbd\xf0\xbb\xf9\xbd\xf0\xbb\xf9\xbd\xf0\xbb\xf9\xbd\xf0\xbb\xf9\xbd\xf0",
      "\xbb\xf9\xbd\xf0\xbb\xf9\xbd\xf0\xbb\xf9\xbd\xf0\xbb\xf9\xbd\xf0\xbb\xf9\xbd\xf0",
      "0123456789abcdefghijklmnopqrstuvwxyzABCD",  // fills every field
      "                                      z",   // the value at the far end
      "ab\xb0",                             // a lead byte with no trail byte
  };
  std::vector<std::pair<std::string, int>> fields;
  for (int w : widths) fields.push_back({"W" + std::to_string(w), w});
  Define(fields);
  std::string run;
  std::vector<std::vector<std::string>> raws;
  for (const std::string &pattern : patterns) {
    std::vector<std::string> row;
    for (int w : widths) {
      std::string raw = (pattern + std::string(40, ' ')).substr(0, static_cast<size_t>(w));
      row.push_back(raw);
    }
    run += Row(row);
    raws.push_back(row);
  }
  Append(run);

  const uint32_t missing = rs_->FieldCount();
  for (size_t slot_width :
       {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 12u, 13u, 14u, 15u, 16u, 17u, 25u, 41u}) {
    // One slot per field and one for the missing column, a guard byte
    // before each.
    std::vector<TextCopy> plan;
    uint16_t at = 1;
    for (uint32_t i = 0; i <= missing; ++i) {
      plan.push_back(rs_->TextCopyOf(i, at, static_cast<uint8_t>(slot_width)));
      at = static_cast<uint16_t>(at + slot_width + 1);
    }
    for (uint32_t n = 1; n <= std::size(patterns); ++n) {
      ASSERT_EQ(rs_->FetchRow(n), 1u);
      std::vector<unsigned char> record(at + 8u, 'Z');
      ASSERT_TRUE(rs_->CopyTexts(plan.data(), plan.size(), record.data()));
      std::vector<unsigned char> want(record.size(), 'Z');
      for (uint32_t i = 0; i <= missing; ++i) {
        const std::string value = i < missing ? Trimmed(raws[n - 1][i]) : "";
        const size_t cut = GbkCutLength(value.data(), value.size(), slot_width - 1);
        const uint16_t slot = plan[i].slot;
        for (size_t k = 0; k < slot_width; ++k) {
          want[slot + k] = k < cut ? static_cast<unsigned char>(value[k]) : 0;
        }
      }
      for (size_t b = 0; b < record.size(); ++b) {
        ASSERT_EQ(int{record[b]}, int{want[b]})
            << "pattern " << n << ", slot size " << slot_width << ", record byte " << b;
      }
    }
  }
}

// Without a raw row to read, CopyTexts writes nothing and says so: the
// current row made by a name, or a row not held.
TEST_F(RecordSetTest, CopyTextsNeedsAFetchedRawRow) {
  Define({{"JJDM", 6}, {"JJMC", 8}});
  Append(Row({"ABCDEF", "GHIJKLMN"}));
  const TextCopy plan[] = {rs_->TextCopyOf(0, 0, 7), rs_->TextCopyOf(1, 7, 9)};
  unsigned char record[16];
  std::memset(record, 'Z', sizeof record);
  ASSERT_EQ(rs_->FetchRow(1), 1u);
  EXPECT_EQ(Get("JJMC"), "GHIJKLMN");
  EXPECT_FALSE(rs_->CopyTexts(plan, std::size(plan), record));
  EXPECT_EQ(rs_->FetchRow(2), 0u);
  EXPECT_FALSE(rs_->CopyTexts(plan, std::size(plan), record));
  for (unsigned char b : record) EXPECT_EQ(b, 'Z');
  ASSERT_EQ(rs_->FetchRow(1), 1u);
  EXPECT_TRUE(rs_->CopyTexts(plan, std::size(plan), record));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(record), 16),
            std::string("ABCDEF\0GHIJKLMN\0", 16));
}

// The slot of slot_width bytes that a raw field gives, worked out byte by
// byte: the trimmed value, cut to at most slot_width - 1 bytes where a cut
// would not split a double-byte character (a lead byte 0x81 to 0xFE takes
// the byte after it, when the value has one), then NUL bytes.
std::string ReferenceSlot(const std::string &raw, size_t slot_width) {
  const std::string value = Trimmed(raw);
  size_t n = value.size();
  if (n > slot_width - 1) {
    n = 0;
    for (;;) {
      const unsigned char c = static_cast<unsigned char>(value[n]);
      const size_t step = c >= 0x81 && c <= 0xFE && n + 1 < value.size() ? 2 : 1;
      if (n + step > slot_width - 1) break;
      n += step;
    }
  }
  return value.substr(0, n) + std::string(slot_width - n, '\0');
}

// CopyTexts against the byte-by-byte rules and against CopyValue, over
// tricky fields and many random ones: random layouts and slot sizes, values
// with leading blanks, blanks and line feeds inside and after them, NUL
// bytes, empty and full fields, double-byte characters astride the slot's
// end.  The row area holds exactly the rows stored, so the last fields of
// the last row end at its end and a read past it shows under a sanitizer.
TEST_F(RecordSetTest, CopyTextsMatchesTheRulesOverRandomRows) {
  std::mt19937 random(20240131);
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  // The bytes a value is made of: plain, blanks, line feeds, NUL, GBK lead
  // bytes (0x81, 0xFE and between), their trail bytes, and the bytes just
  // outside the lead range.
  const std::string alphabet("aZ9 \n\0\x81\xb0\xfe\x40\x7f\x80\xff", 13);
  const std::string tricky[] = {
      "",     " ",   "\n",   " \n",     "a",        "a\n\n",  "  a  ",   std::string("\0a", 2),
      "\xb0", "a\xb0", "\xb0\xa1\xb0\xa1\xb0\xa1\xb0\xa1\xb0\xa1", "\xb0\xa1 \n \n"};
  auto field = [&](size_t width) {
    std::string raw;
    if (below(4) == 0) {
      raw = tricky[below(std::size(tricky))];
    } else {
      raw.assign(below(3) == 0 ? below(4) : 0, ' ');
      for (size_t k = below(width + 2); k > 0; --k) raw += alphabet[below(alphabet.size())];
      for (size_t k = below(width + 1); k > 0; --k) raw += below(3) == 0 ? '\n' : ' ';
    }
    raw.resize(width, below(2) == 0 ? ' ' : '\n');
    return raw;
  };
  // Kept across the rounds: the next round's definition still makes the
  // row fetched last into the current row, from this area.
  std::vector<unsigned char> area;
  for (int round = 0; round < 300; ++round) {
    // Most fields of the widths read in one piece (up to 16 bytes), some
    // wider; slots from 1 byte to wider than any field.
    std::vector<std::pair<std::string, int>> fields;
    for (size_t i = 1 + below(20); i > 0; --i) {
      const int width = static_cast<int>(below(5) == 0 ? 1 + below(40) : 1 + below(16));
      fields.push_back({"F" + std::to_string(fields.size()), width});
    }
    Define(fields);
    const uint32_t rows = static_cast<uint32_t>(1 + below(12));
    std::vector<std::vector<std::string>> raws;
    std::string run;
    for (uint32_t r = 0; r < rows; ++r) {
      std::vector<std::string> row;
      for (const auto &f : fields) row.push_back(field(static_cast<size_t>(f.second)));
      run += Row(row);
      raws.push_back(row);
    }
    area.assign(run.size(), 0);
    rs_->UseRowArea(area.data(), static_cast<uint32_t>(area.size()));
    rs_->SetRowCount(0);
    Append(run);
    ASSERT_EQ(rs_->RowCount(), rows);

    // A slot per field in a random order, one more for a column the table
    // lacks, a guard byte after each.
    std::vector<uint32_t> columns;
    for (uint32_t i = 0; i <= fields.size(); ++i) columns.push_back(i);
    std::shuffle(columns.begin(), columns.end(), random);
    std::vector<TextCopy> plan;
    uint16_t at = 0;
    for (uint32_t i : columns) {
      const size_t slot_width = below(4) == 0 ? 1 + below(41) : 2 + below(18);
      plan.push_back(rs_->TextCopyOf(i, at, static_cast<uint8_t>(slot_width)));
      at = static_cast<uint16_t>(at + slot_width + 1);
    }
    for (uint32_t n = 1; n <= rows; ++n) {
      ASSERT_EQ(rs_->FetchRow(n), 1u);
      std::string record(at, 'Z');
      ASSERT_TRUE(rs_->CopyTexts(plan.data(), plan.size(), reinterpret_cast<unsigned char *>(record.data())));
      for (size_t k = 0; k < plan.size(); ++k) {
        const uint32_t i = columns[k];
        const size_t slot_width = plan[k].slot_width;
        const std::string raw = i < fields.size() ? raws[n - 1][i] : "";
        const std::string got = record.substr(plan[k].slot, slot_width + 1);
        std::string by_value(slot_width, 'Z');
        rs_->CopyValue(i, by_value.data(), slot_width);
        EXPECT_EQ(got, ReferenceSlot(raw, slot_width) + 'Z')
            << "round " << round << ", row " << n << ", field " << i << " \"" << raw
            << "\", slot size " << slot_width;
        EXPECT_EQ(got.substr(0, slot_width), by_value) << "round " << round << ", row " << n;
      }
    }
  }
}

// A fetched row reads as it was fetched, though the table changes after it.
TEST_F(RecordSetTest, TheCurrentRowOutlivesChangesToTheTable) {
  Define({{"JJDM", 6}});
  Append(Row({"AAAAAA"}));
  struct Case {
    const char *what;
    std::function<void()> change;
  } cases[] = {
      {"rows stored over it", [&] { ASSERT_TRUE(rs_->StoreRows(Row({"BBBBBB"}).data(), 1, 1)); }},
      {"a new definition", [&] { Define({{"JJDM", 2}, {"X", 4}}); }},
      {"a reset", [&] { rs_->Reset(); }},
  };
  for (const Case &c : cases) {
    Define({{"JJDM", 6}});
    ASSERT_TRUE(rs_->StoreRows(Row({"AAAAAA"}).data(), 1, 1));
    rs_->SetRowCount(1);
    ASSERT_EQ(rs_->FetchRow(1), 1u);
    const uint32_t generation = rs_->Generation();
    c.change();
    if (rs_->FieldCount() > 0) {
      EXPECT_EQ(Get("JJDM"), "AAAAAA") << c.what;
    }
    if (std::string(c.what) != "rows stored over it") {
      EXPECT_NE(rs_->Generation(), generation) << c.what;
    }
  }
}

// The widest layout that fits: 68 fields and row size + field count = 1025.
// Every value fills its width, so any overlap in the in-place moves shows.
TEST_F(RecordSetTest, WidestLayoutFetchesEveryValue) {
  std::vector<std::pair<std::string, int>> fields;
  std::vector<std::string> values;
  const int widths_total = static_cast<int>(kCurrentRowSize - kMaxFields - 1);  // 956
  for (size_t i = 0; i < kMaxFields; ++i) {
    const int w = i + 1 < kMaxFields ? 14 : widths_total - 14 * static_cast<int>(kMaxFields - 1);
    fields.push_back({"F" + std::to_string(i), w});
    values.push_back(std::string(static_cast<size_t>(w), static_cast<char>('A' + i % 26)));
  }
  values.back().back() = '!';
  Define(fields);
  EXPECT_EQ(rs_->RowSize() + rs_->FieldCount(), kCurrentRowSize);
  Append(Row(values) + Row(values));
  ASSERT_EQ(rs_->FetchRow(2), 1u);
  for (size_t i = 0; i < kMaxFields; ++i) {
    const std::string name = "f" + std::to_string(i);
    EXPECT_EQ(Get(name.c_str()), values[i]) << name;
  }

  // One byte more does not fit, nor does a 69th field.
  fields.back().second += 1;
  std::string run = Specs(fields);
  EXPECT_FALSE(rs_->DefineFields(run.data(), static_cast<int32_t>(fields.size())));
  fields.back().second -= 1;
  fields.push_back({"F68", 0});
  run = Specs(fields);
  EXPECT_FALSE(rs_->DefineFields(run.data(), static_cast<int32_t>(fields.size())));
}

// A refused definition leaves the table exactly as it was: the old layout's
// rows still fetch.
TEST_F(RecordSetTest, RefusedDefinitionLeavesTableAsItWas) {
  Define({{"JJDM", 6}, {"JJMC", 8}});
  Append(Row({"ABCDEF", "GHIJKLMN"}) + Row({"000001", "fund two"}));

  std::vector<std::pair<std::string, int>> too_many(kMaxFields + 1, {"X", 1});
  std::vector<std::pair<std::string, int>> too_wide(9, {"W", 127});  // 1 + 1143 + 9
  struct Case {
    const char *what;
    std::string run;
    int32_t count;
  };
  const Case cases[] = {
      {"negative count", Specs({{"A", 1}}), -1},
      {"69 specs", Specs(too_many), static_cast<int32_t>(too_many.size())},
      {"negative width", Specs({{"A", 4}, {"B", -3}, {"C", 4}}), 3},
      {"row too wide", Specs(too_wide), static_cast<int32_t>(too_wide.size())},
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(rs_->DefineFields(c.run.data(), c.count)) << c.what;
    EXPECT_EQ(rs_->FieldCount(), 2u) << c.what;
    EXPECT_EQ(rs_->RowSize(), 15u) << c.what;
    EXPECT_EQ(rs_->RowCount(), 2u) << c.what;
    ASSERT_EQ(rs_->FetchRow(2), 1u) << c.what;
    EXPECT_EQ(Get("JJDM"), "000001") << c.what;
    EXPECT_EQ(Get("JJMC"), "fund two") << c.what;
    EXPECT_EQ(OffsetOf(1), 7u) << c.what;
  }
  EXPECT_FALSE(rs_->DefineFields(nullptr, 1));
}

TEST_F(RecordSetTest, RowsRefusedWithoutADefinitionAndOneByteRowsWithAnEmptyOne) {
  const std::string rows = Row({"ABCDEF", "GHIJKLMN"});
  EXPECT_FALSE(rs_->StoreRows(rows.data(), 1, 1));  // fresh table

  Define({{"JJDM", 6}, {"JJMC", 8}});
  Append(rows);
  rs_->Reset();
  const std::string other = Row({"ZZZZZZ", "YYYYYYYY"});
  EXPECT_FALSE(rs_->StoreRows(other.data(), 1, 1));  // after Reset

  // Nothing was stored: the same layout again finds the first row intact.
  Define({{"JJDM", 6}, {"JJMC", 8}});
  EXPECT_FALSE(rs_->StoreRows(other.data(), 0, 1));  // rows are numbered from 1
  rs_->SetRowCount(1);
  ASSERT_EQ(rs_->FetchRow(1), 1u);
  EXPECT_EQ(Get("JJDM"), "ABCDEF");

  // A definition of no fields: rows of their leading byte alone.
  const std::string none;
  ASSERT_TRUE(rs_->DefineFields(none.data(), 0));
  EXPECT_EQ(rs_->RowSize(), 1u);
  EXPECT_EQ(rs_->CapacityRows(), kRowAreaSize);
  EXPECT_TRUE(rs_->StoreRows(other.data(), 1, 15));
  rs_->SetRowCount(15);
  EXPECT_EQ(rs_->FetchRow(15), 1u);
  EXPECT_EQ(Get("JJDM"), "");
  EXPECT_EQ(rs_->FetchRow(16), 0u);
}

TEST_F(RecordSetTest, CapacityClipsRows) {
  Define({{"N", 99}});
  ASSERT_EQ(rs_->RowSize(), 100u);
  const uint32_t capacity = rs_->CapacityRows();
  EXPECT_EQ(capacity, 10485u);

  std::string run;
  for (uint32_t n = 1; n <= 10490; ++n) run += Row({Pad(std::to_string(n), 99)});
  Append(run);
  EXPECT_EQ(rs_->RowCount(), capacity);
  ASSERT_EQ(rs_->FetchRow(capacity), 1u);
  EXPECT_EQ(rs_->GetLong("N"), 10485);
  EXPECT_EQ(rs_->FetchRow(capacity + 1), 0u);

  // Starting beyond the capacity stores nothing and is not an error.
  EXPECT_TRUE(rs_->StoreRows(run.data(), capacity + 1, 5));
  // A row count set past the capacity still never reads outside the area.
  rs_->SetRowCount(capacity + 10);
  EXPECT_EQ(rs_->FetchRow(capacity + 1), 0u);
  EXPECT_EQ(Get("N"), "");
}

TEST_F(RecordSetTest, RowsNotHeldClearTheCurrentRow) {
  Define({{"JJDM", 6}, {"JJMC", 8}});
  Append(Row({"ABCDEF", "GHIJKLMN"}) + Row({"000002", "second  "}));
  for (uint32_t n : {0u, 3u, 0xFFFFFFFFu}) {
    ASSERT_EQ(rs_->FetchRow(1), 1u);
    EXPECT_EQ(rs_->FetchRow(n), 0u) << n;
    EXPECT_EQ(Get("JJDM"), "") << n;
    EXPECT_STREQ(rs_->Value("JJMC"), "") << n;
    EXPECT_EQ(rs_->GetChar("JJDM"), 0) << n;
  }
}

TEST_F(RecordSetTest, RunsAppendInArrivalOrder) {
  Define({{"N", 2}});
  Append(Row({"1 "}) + Row({"2 "}) + Row({"3 "}));
  Append(Row({"4 "}) + Row({"5 "}) + "#");  // a partial row is not stored
  ASSERT_EQ(rs_->RowCount(), 5u);
  for (uint32_t n = 1; n <= 5; ++n) {
    ASSERT_EQ(rs_->FetchRow(n), 1u);
    EXPECT_EQ(rs_->GetLong("N"), static_cast<int32_t>(n));
  }
  EXPECT_EQ(rs_->FetchRow(6), 0u);
}

// A new field-definition run makes the previous answer's rows unreachable,
// though they are still in the row area; DefineFields alone leaves the row
// count to its caller.
TEST_F(RecordSetTest, NewDefinitionStartsAnEmptyAnswer) {
  Define({{"JJDM", 6}, {"JJMC", 8}});
  Append(Row({"ABCDEF", "GHIJKLMN"}) + Row({"000002", "second  "}));

  Define({{"ZQDM", 6}});
  EXPECT_EQ(rs_->RowCount(), 2u);

  rs_->Reset();
  Define({{"JJDM", 6}, {"JJMC", 8}});
  rs_->SetRowCount(0);
  EXPECT_EQ(rs_->RowCount(), 0u);
  EXPECT_EQ(rs_->FetchRow(1), 0u);
  EXPECT_EQ(Get("JJDM"), "");
}

}  // namespace
}  // namespace verez
