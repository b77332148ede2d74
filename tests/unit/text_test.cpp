/*
 * Checks the in-place text helpers against tables of inputs and expected texts. Each case is
 * copied into a stack buffer filled with Z, handed to the helper and judged twice: by the returned
 * pointer, which must be the buffer's start, and by the text left in it. The last test pads a text
 * that has no terminator.
 */
#include "verez/core/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace verez {
namespace {

struct TrimCase {
  const char *what;
  char *(*fn)(char *);
  std::string in;
  std::string out;
};

const TrimCase kTrimCases[] = {
    {"both sides", Trim, "  JJDM  ", "JJDM"},
    {"inner blanks kept", Trim, " a b ", "a b"},
    {"all spaces", Trim, "     ", ""},
    {"empty", Trim, "", ""},
    {"trailing line feeds", Trim, "abc \n\n ", "abc"},
    {"lone line feed stays", Trim, "\n", "\n"},
    {"leading line feed stays", Trim, "\n  ", "\n"},
    {"line feed is not trimmed on the left", Trim, "\nab", "\nab"},
    {"tabs kept", Trim, "\tab\t", "\tab\t"},
    {"carriage return kept", Trim, " ab\r\n", "ab\r"},
    {"left only", TrimLeft, "  ab  ", "ab  "},
    {"left leaves line feeds", TrimLeft, "\n ab", "\n ab"},
    {"right only", TrimRight, "  ab  ", "  ab"},
    {"right never removes the first character", TrimRight, "   ", " "},
    {"right keeps a single space", TrimRight, " ", " "},
    {"right on one character", TrimRight, "x \n", "x"},
    {"right on empty", TrimRight, "", ""},
};

TEST(TextTest, TrimHelpers) {
  for (const TrimCase &c : kTrimCases) {
    char buf[32];
    std::memset(buf, 'Z', sizeof buf);
    std::memcpy(buf, c.in.c_str(), c.in.size() + 1);
    // Both sides are char pointers, so this compares addresses, not texts: a left trim has to move
    // the text down to the buffer's start instead of returning a pointer past the blanks.
    EXPECT_EQ(c.fn(buf), buf) << c.what;
    EXPECT_EQ(std::string(buf), c.out) << c.what;
  }
}

struct PadCase {
  std::string in;
  char fill;
  int width;
  std::string out;
};

const PadCase kPadCases[] = {
    {"12345678", '0', 16, "0000000012345678"},
    {"", '0', 4, "0000"},
    {"abcd", ' ', 4, "abcd"},
    {"a", '*', 3, "**a"},
    {"12345678901234567890", '0', 16, "1234567890123456"},  // first width kept
    {"abc", '0', 0, ""},
};

TEST(TextTest, PadLeft) {
  for (const PadCase &c : kPadCases) {
    char buf[40];
    // With Z behind the copied text, a result without its own NUL shows up as extra characters.
    std::memset(buf, 'Z', sizeof buf);
    std::memcpy(buf, c.in.c_str(), c.in.size() + 1);
    EXPECT_EQ(PadLeft(buf, c.fill, c.width), buf) << c.in;
    EXPECT_EQ(std::string(buf), c.out) << c.in << " width " << c.width;
  }
}

// A text longer than the width is read no further than the width: here the
// buffer holds width + 1 bytes and no terminator at all.
TEST(TextTest, PadLeftReadsAtMostWidth) {
  // With width 4 the text kept is bytes 0 to 3, and the NUL replaces the e at index 4.
  char buf[5] = {'a', 'b', 'c', 'd', 'e'};  // no NUL anywhere
  PadLeft(buf, '0', 4);
  EXPECT_STREQ(buf, "abcd");
}

}  // namespace
}  // namespace verez
