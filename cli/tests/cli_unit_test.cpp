// The command-line host's own parts: GBK conversion and display width, the
// three printers, the settings and the command and layout tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "catalog.h"
#include "commands.h"
#include "session.h"
#include "settings.h"
#include "table.h"
#include "text.h"

namespace verez::cli {
namespace {

TEST(Text, ChineseGoesToGbkAndBack) {
  const std::string gbk = Utf8ToGbk("华信成长");
  EXPECT_EQ(gbk, "\xBB\xAA\xD0\xC5\xB3\xC9\xB3\xA4");
  EXPECT_EQ(GbkToUtf8(gbk), "华信成长");
  EXPECT_EQ(Utf8ToGbk("110001"), "110001");
}

TEST(Text, RefusesWhatGbkCannotHold) {
  try {
    Utf8ToGbk("ab😀");
    FAIL() << "no refusal";
  } catch (const TextError &e) {
    EXPECT_NE(std::string(e.what()).find("U+1F600"), std::string::npos) << e.what();
  }
  EXPECT_THROW(Utf8ToGbk("a\xFF"), TextError);  // not UTF-8 at all
  // A NUL (a settings file's value may hold one) would cut the text short.
  EXPECT_THROW(Utf8ToGbk(std::string("000100000001\0x", 14)), TextError);
  // Bytes that are not UTF-8 are said to be so, not taken for a character
  // GBK lacks: GBK text from a terminal in a GBK locale, an overlong form,
  // a surrogate, a sequence cut short.
  for (const char *bytes : {"\xD0\xC5", "\xBB\xAA\xD0\xC5", "a\xE5" "AB", "\xC0\xAF", "\xED\xA0\x80",
                            "\xF4\x90\x80\x80", "\xE5\x8D"}) {
    try {
      Utf8ToGbk(bytes);
      ADD_FAILURE() << "no refusal";
    } catch (const TextError &e) {
      EXPECT_NE(std::string(e.what()).find("is not UTF-8 text"), std::string::npos) << e.what();
    }
  }
}

TEST(Text, StrayGbkByteIsShownAsReplacement) {
  EXPECT_EQ(GbkToUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A two-byte code without a character (a user-defined one, a gap) is one
  // U+FFFD, and the character after it is read as itself.
  const std::pair<const char *, const char *> cases[] = {
      {"\xAA\xA1\xB0\xA1", "\xEF\xBF\xBD啊"},      // AAA1 user-defined, then 啊
      {"\xFE\xFE\xB0\xA1", "\xEF\xBF\xBD啊"},      // FEFE user-defined
      {"\xA2\xA0\xB0\xA1", "\xEF\xBF\xBD啊"},      // A2A0 a gap
      {"\xA1\x40\xB0\xA1", "\xEF\xBF\xBD@啊"},     // an ASCII byte after a lead is kept
      {"\x81\xFF\xB0\xA1", "\xEF\xBF\xBD\xEF\xBF\xBD啊"},
      {"\xB0\xA1\xB0", "啊\xEF\xBF\xBD"},           // cut at the slot's end
  };
  for (const auto &[gbk, utf8] : cases) EXPECT_EQ(GbkToUtf8(gbk), utf8) << gbk;
}

// What goes to a terminal: a control byte of a server's text is shown as
// an escape, never obeyed; a byte that is not UTF-8 is U+FFFD.
TEST(Text, PrintableShowsControlBytesInsteadOfSendingThem) {
  const std::pair<std::string, std::string> cases[] = {
      {"华信成长 A-1", "华信成长 A-1"},
      {"\x1B[2J\x1B]0;x\x07", "\\x1B[2J\\x1B]0;x\\x07"},
      {"a\rb\nc\td", "a\\x0Db\\x0Ac\\x09d"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x7F", "\\x7F"},
      {"\xC2\x9B" "2J", "\\u009B2J"},
      {"12\xFF", "12\xEF\xBF\xBD"},
      {"\xEF\xBF\xBD\xC2\xA0", "\xEF\xBF\xBD\xC2\xA0"},
  };
  for (const auto &[text, shown] : cases) EXPECT_EQ(Printable(text), shown) << text;
}

TEST(Text, DisplayWidthCountsChineseAsTwo) {
  const std::pair<const char *, std::size_t> cases[] = {
      {"", 0}, {"abc", 3}, {"华信", 4}, {"a华b", 4}, {"ＡＢ", 4}, {"e\xCC\x81", 1}, {"12.50", 5},
      // GBK's small form variants (U+FE50..FE6B) are wide as well.
      {"﹐﹑", 4}, {"﹙a﹚", 5}, {"﹫", 2}};
  for (const auto &[text, width] : cases) EXPECT_EQ(DisplayWidth(text), width) << text;
}

Result Funds() {
  Result r;
  r.columns = {{"fund", "Fund", Kind::Text}, {"name", "Name", Kind::Text},
               {"nav", "NAV", Kind::Amount}, {"serial", "Serial", Kind::Number}};
  r.rows = {{"110001", "华信成长", "1.2345", "7"}, {"9", "A, \"B\"", "12.00", "10"}};
  return r;
}

TEST(Printers, TableAlignsChineseByDisplayWidth) {
  std::ostringstream out;
  PrintTable(out, Funds());
  EXPECT_EQ(out.str(),
            "Fund    Name      NAV     Serial\n"
            "------  --------  ------  ------\n"
            "110001  华信成长  1.2345       7\n"
            "9       A, \"B\"     12.00      10\n"
            "(2 rows)\n");
}

TEST(Printers, TableShowsControlBytesOfATextAndStaysAligned) {
  Result r;
  r.columns = {{"fund", "Fund", Kind::Text}, {"name", "Name", Kind::Text}, {"serial", "Serial", Kind::Number}};
  r.rows = {{"110001", "华信\x1B[2J", "7"}, {"9", "A\tB\r", "10"}};
  std::ostringstream out;
  PrintTable(out, r);
  EXPECT_EQ(out.str(),
            "Fund    Name         Serial\n"
            "------  -----------  ------\n"
            "110001  华信\\x1B[2J       7\n"
            "9       A\\x09B\\x0D       10\n"
            "(2 rows)\n");
}

TEST(Printers, JsonArrayForQueriesObjectForOperations) {
  std::ostringstream out;
  Result r = Funds();
  r.rows.resize(1);
  PrintJson(out, r);
  EXPECT_EQ(out.str(),
            "[\n  {\n    \"fund\": \"110001\",\n    \"name\": \"华信成长\",\n"
            "    \"nav\": \"1.2345\",\n    \"serial\": 7\n  }\n]\n");
  Result one = Funds();
  one.single = true;
  one.rows.resize(1);
  std::ostringstream single;
  PrintJson(single, one);
  EXPECT_EQ(single.str().front(), '{');
  Result none = Funds();
  none.rows.clear();
  std::ostringstream empty;
  PrintJson(empty, none);
  EXPECT_EQ(empty.str(), "[]\n");
}

TEST(Printers, JsonWholeNumbersAreNumbersUpTo64Bits) {
  // A Money value is an unsigned 64-bit word: a negative amount's is above
  // 2^63, and is a number as every other value of its key.
  Result r;
  r.columns = {{"value", "Value", Kind::Number}};
  r.rows = {{"0"}, {"-2147483648"}, {"9223372036854775807"}, {"9223372036854775808"},
            {"18446744073709541616"}, {"18446744073709551615"}, {""}};
  std::ostringstream out;
  PrintJson(out, r);
  EXPECT_EQ(out.str(),
            "[\n  {\n    \"value\": 0\n  },\n  {\n    \"value\": -2147483648\n  },\n"
            "  {\n    \"value\": 9223372036854775807\n  },\n  {\n    \"value\": 9223372036854775808\n  },\n"
            "  {\n    \"value\": 18446744073709541616\n  },\n  {\n    \"value\": 18446744073709551615\n  },\n"
            "  {\n    \"value\": \"\"\n  }\n]\n");
}

TEST(Printers, JsonStaysJsonForBytesThatAreNotUtf8) {
  Result r;
  r.single = true;
  r.columns = {{"text", "Text", Kind::Text}, {"state", "State", Kind::Text}};
  r.rows = {{"12\xFF", "\xB0"}};
  std::ostringstream out;
  ASSERT_NO_THROW(PrintJson(out, r));
  EXPECT_EQ(out.str(), "{\n  \"text\": \"12\xEF\xBF\xBD\",\n  \"state\": \"\xEF\xBF\xBD\"\n}\n");
}

TEST(Printers, CsvQuotesWhatNeedsIt) {
  std::ostringstream out;
  PrintCsv(out, Funds());
  EXPECT_EQ(out.str(),
            "fund,name,nav,serial\r\n"
            "110001,华信成长,1.2345,7\r\n"
            "9,\"A, \"\"B\"\"\",12.00,10\r\n");
}

TEST(Printers, CsvCarriesControlBytesAsTheyCameButNotToATerminal) {
  Result r;
  r.columns = {{"name", "Name", Kind::Text}};
  r.rows = {{"华信\x1B[2J"}, {"a\r\nb"}};
  std::ostringstream piped, shown;
  PrintCsv(piped, r);
  PrintCsv(shown, r, true);
  EXPECT_EQ(piped.str(), "name\r\n华信\x1B[2J\r\n\"a\r\nb\"\r\n");
  EXPECT_EQ(shown.str(), "name\r\n华信\\x1B[2J\r\na\\x0D\\x0Ab\r\n");
}

struct EnvGuard {
  explicit EnvGuard(std::initializer_list<std::pair<const char *, const char *>> vars) {
    for (const char *name : {"VEREZ_SERVERS", "VEREZ_TIMEOUT", "VEREZ_TELLER", "VEREZ_CONFIG",
                             "VEREZ_ACCOUNT", "VEREZ_MODE"})
      unsetenv(name);
    for (const auto &[k, v] : vars) setenv(k, v, 1);
  }
  ~EnvGuard() {
    for (const char *name : {"VEREZ_SERVERS", "VEREZ_TIMEOUT", "VEREZ_TELLER", "VEREZ_CONFIG"}) unsetenv(name);
  }
};

std::string WriteFile(const std::string &name, const std::string &text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

TEST(Settings, OptionBeatsEnvironmentBeatsFile) {
  const std::string file = WriteFile("cli.ini",
                                     "# settings\n[verez]\nbase_key = PX41LUMO\nservers = 127.0.0.1:1001\n"
                                     "timeout = 7\nteller = T00001\naccount=000100000001\n"
                                     // The first line that names a setting counts, as in the library.
                                     "teller = T00009\n");
  EnvGuard env{{"VEREZ_CONFIG", file.c_str()}, {"VEREZ_TIMEOUT", "9"}};
  GivenOptions given;
  Settings s = Resolve(given);
  ASSERT_EQ(s.servers.size(), 1u);
  EXPECT_EQ(s.servers[0].port, 1001);
  EXPECT_EQ(s.timeout, 9);  // environment over file
  EXPECT_EQ(s.teller, "T00001");
  EXPECT_EQ(s.account, "000100000001");

  setenv("VEREZ_SERVERS", "127.0.0.1:2001, 127.0.0.1:2002", 1);
  given.timeout = 3;
  given.teller = "T00002";
  s = Resolve(given);
  ASSERT_EQ(s.servers.size(), 2u);
  EXPECT_EQ(s.servers[1].port, 2002);
  EXPECT_EQ(s.timeout, 3);
  EXPECT_EQ(s.teller, "T00002");

  given.servers = {"127.0.0.1:3001"};
  EXPECT_EQ(Resolve(given).servers.at(0).port, 3001);
}

TEST(Settings, DefaultsWithoutAnySetting) {
  EnvGuard env{};
  const Settings s = Resolve({});
  ASSERT_EQ(s.servers.size(), 1u);
  EXPECT_EQ(s.servers[0].host, "127.0.0.1");
  EXPECT_EQ(s.servers[0].port, 7708);
  EXPECT_EQ(s.timeout, 10);
  EXPECT_EQ(s.mode, '3');
}

TEST(Settings, BadValuesAreRefused) {
  EnvGuard env{};
  const char *bad_servers[] = {"127.0.0.1", "127.0.0.1:0", "127.0.0.1:70000", ":7708", "127.0.0.1:x"};
  for (const char *server : bad_servers) EXPECT_THROW(ParseServer(server), std::invalid_argument) << server;
  GivenOptions four;
  four.servers = {"127.0.0.1:1", "127.0.0.1:2", "127.0.0.1:3", "127.0.0.1:4"};
  EXPECT_THROW(Resolve(four), std::invalid_argument);
  GivenOptions timeout;
  timeout.timeout = 0;
  EXPECT_THROW(Resolve(timeout), std::invalid_argument);
  GivenOptions mode;
  mode.mode = "33";
  EXPECT_THROW(Resolve(mode), std::invalid_argument);
  GivenOptions missing;
  missing.config = ::testing::TempDir() + "no-such-file.ini";
  EXPECT_THROW(Resolve(missing), std::runtime_error);
  GivenOptions folder;
  folder.config = ::testing::TempDir();  // opens as a file does, but cannot be read
  EXPECT_THROW(Resolve(folder), std::runtime_error);
  setenv("VEREZ_CONFIG", missing.config->c_str(), 1);  // the library's own setting: not fatal here
  EXPECT_NO_THROW(Resolve({}));
}

// The configuration file is the library's: like the library and the
// simulator, the tool reads its first 64 KiB only, so that a setting past
// them counts for none of the three, and a path that names something
// endless (/dev/zero) is not read until memory runs out.
TEST(Settings, OnlyTheFirst64KiBOfTheFileAreRead) {
  const std::string setting = "servers = 127.0.0.1:1001\n";
  struct Case {
    size_t at;  // bytes of comment lines before the setting
    int port;
  } cases[] = {{65536 - setting.size(), 1001},
               {65536 - setting.size() + 2, 100},  // the line cut at the limit
               {70000, 7708}};
  for (const Case &c : cases) {
    std::string text;
    while (text.size() + 64 <= c.at) text += "#" + std::string(62, '-') + "\n";
    text += "#" + std::string(c.at - text.size() - 2, '-') + "\n";
    ASSERT_EQ(text.size(), c.at);
    const std::string file = WriteFile("cli-long.ini", text + setting);
    EnvGuard env{};
    GivenOptions given;
    given.config = file;
    const Settings s = Resolve(given);
    ASSERT_EQ(s.servers.size(), 1u);
    EXPECT_EQ(s.servers[0].port, c.port) << "setting at " << c.at;
  }
}

// One UTF-8 byte-order mark at the very start of the file (as Notepad
// writes it) is passed over, as the library passes over it; one anywhere
// else is a byte of its line.
TEST(Settings, AByteOrderMarkAtTheStartOfTheFileIsPassedOver) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string setting = "servers = 127.0.0.1:1001\n";
  struct Case {
    std::string text;
    int port;
  } cases[] = {{bom + setting, 1001},
               {bom + bom + setting, 7708},
               {"\n" + bom + setting, 7708},
               {"# settings\n" + setting, 1001}};
  for (const Case &c : cases) {
    const std::string file = WriteFile("cli-bom.ini", c.text);
    EnvGuard env{};
    GivenOptions given;
    given.config = file;
    const Settings s = Resolve(given);
    ASSERT_EQ(s.servers.size(), 1u);
    EXPECT_EQ(s.servers[0].port, c.port) << c.text;
  }
}

TEST(Settings, HostNameResolvesToDottedIpv4) {
  const Server s = ParseServer("localhost:7708");
  EXPECT_EQ(s.host, "127.0.0.1");
}

TEST(Inputs, ValuesAreCheckedBeforeTheyGoIntoTheRecord) {
  struct Case {
    Input kind;
    std::size_t width;
    const char *value;
    bool ok;
  } cases[] = {
      {Input::Amount, 19, "1000", true},  {Input::Amount, 19, "1000.50", true},
      {Input::Amount, 19, "12x", false},  {Input::Amount, 19, "-5", false},
      {Input::Amount, 19, "1.234", false}, {Input::Amount, 5, "12345", false},
      {Input::Int32, 4, "42", true},      {Input::Int32, 4, "4x", false},
      {Input::Int32, 4, "99999999999", false},
      {Input::Date, 9, "20261218", true}, {Input::Date, 9, "20261318", false},
      {Input::Date, 9, "2026-12-18", false},
      {Input::Date, 9, "20260231", false}, {Input::Date, 9, "20261131", false},
      {Input::Date, 9, "20250229", false}, {Input::Date, 9, "20240229", true},
      {Input::Date, 9, "19000229", false}, {Input::Date, 9, "20000229", true},
      {Input::Char, 1, "0", true},        {Input::Char, 1, "01", false},
      {Input::Text, 9, "华信成长", true}, {Input::Text, 9, "华信成长A", false},
      {Input::Text, 9, "😀", false},
  };
  for (const Case &c : cases) {
    std::uint8_t record[64];
    std::memset(record, 0xEE, sizeof record);
    const Field f{"x", "x", 4, c.width, c.kind};
    if (c.ok) {
      EXPECT_NO_THROW(PutField(f, c.value, record)) << c.value;
      EXPECT_EQ(record[3], 0xEE) << "wrote before its slot: " << c.value;
      EXPECT_EQ(record[4 + c.width], 0xEE) << "wrote past its slot: " << c.value;
    } else {
      try {
        PutField(f, c.value, record);
        ADD_FAILURE() << "accepted " << c.value;
      } catch (const Failure &e) {
        EXPECT_EQ(e.exit, kUsage) << c.value;
      }
    }
  }
  std::uint8_t record[16] = {};
  for (Input kind : {Input::Text, Input::Account, Input::Password})
    EXPECT_THROW(PutField({"x", "x", 2, 9, kind}, std::string("ab\0cd", 5), record), Failure);
  PutField({"x", "x", 2, 9, Input::Text}, "华信成长", record);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(record + 2)), Utf8ToGbk("华信成长"));
}

// A funds password that cannot go out is refused without a word of it: not
// the text, nor the character that GBK lacks.
TEST(Inputs, APasswordThatCannotBeSentIsNotShown) {
  const Field f{"", "funds password", 4, 12, Input::Password};
  for (const std::string &password : {std::string("pw\xF0\x9F\x98\x80" "9q"), std::string("pw\xFF" "9q"),
                                      std::string("pw\0" "9q", 5), std::string("pwpwpwpwpwpw9q")}) {
    std::uint8_t record[32] = {};
    try {
      PutField(f, password, record);
      ADD_FAILURE() << "accepted " << password;
    } catch (const Failure &e) {
      const std::string said = std::string(e.what()) + e.hint;
      EXPECT_EQ(e.exit, kUsage);
      EXPECT_EQ(said.rfind("funds password ", 0), 0u) << said;
      for (const char *piece : {"pw", "9q", "\xF0\x9F\x98\x80", "U+"})
        EXPECT_EQ(said.find(piece), std::string::npos) << said;
    }
  }
}

// An argument may be as long as the system lets it be (128 KiB): an amount
// that long is refused as a usage error like a short one, for what it is.
TEST(Inputs, AnAmountOfAnyLengthIsRefusedForWhatItIs) {
  const std::string digits(100000, '1');
  struct Case {
    std::string value;
    const char *said;
  } cases[] = {
      {digits, "has too many digits"},
      {digits + ".50", "has too many digits"},
      {digits + "x", "is not an amount"},
      {"1." + digits, "is not an amount"},
  };
  for (const Case &c : cases) {
    std::uint8_t record[32] = {};
    try {
      PutField({"AMOUNT", "amount", 4, 19, Input::Amount}, c.value, record);
      ADD_FAILURE() << "accepted an amount of " << c.value.size() << " characters";
    } catch (const Failure &e) {
      EXPECT_EQ(e.exit, kUsage);
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << c.value.substr(0, 8);
    }
  }
}

TEST(Inputs, ARequestBodyTextMayFillItsSlot) {
  // A body text without a NUL is read to its slot's end: text[8] holds 8.
  Field f{"field 27", "", 4, 8, Input::Text};
  f.fills_slot = true;
  std::uint8_t record[16];
  std::memset(record, 0xEE, sizeof record);
  PutField(f, "60010199", record);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(record + 4), 8), "60010199");
  EXPECT_EQ(record[12], 0xEE) << "wrote past its slot";
  PutField(f, "华信", record);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(record + 4), 8), Utf8ToGbk("华信") + std::string(4, '\0'));
  EXPECT_THROW(PutField(f, "600101991", record), Failure);
}

TEST(Tables, EveryCommandFieldFitsItsRecord) {
  std::set<std::string> names;
  for (const Command &c : Commands()) {
    EXPECT_TRUE(names.insert(c.name).second) << "two commands named " << c.name;
    std::set<std::string> fields;
    for (const Field &f : c.fields) {
      EXPECT_LE(f.offset + f.width, c.input_size) << c.name << " " << f.name;
      if (c.call != Call::Request) {
        EXPECT_GE(f.offset, 1u) << c.name << ": offset 0 is the mode";
      }
      if (f.name[0] != '\0') {
        EXPECT_TRUE(fields.insert(f.name).second) << c.name << " " << f.name;
      }
    }
    const std::size_t result_size = c.call == Call::Query ? sizeof(CxResult) : c.call == Call::Request ? sizeof(AnswerRecord) : 256;
    for (const Shown &s : c.shown) EXPECT_LE(s.offset + s.width, result_size) << c.name << " " << s.key;
  }
}

TEST(Tables, AnswerLayoutsLieInsideTheirRecords) {
  for (std::uint32_t type = 0; type <= 310; ++type) {
    const AnswerLayout *a = FindAnswerLayout(type);
    if (a == nullptr) continue;
    std::size_t end = VQ_ANSWER_HEADER_LEN;
    for (const AnswerField &f : a->fields) {
      EXPECT_GE(f.offset, end) << "type " << type << " field " << f.name << " overlaps";
      end = f.offset + f.width;
    }
    EXPECT_LE(end, a->length) << "type " << type;
    EXPECT_LE(a->length, static_cast<std::size_t>(VQ_ANSWER_MAX_LEN)) << "type " << type;
  }
  // A few lengths against the header's constants.
  EXPECT_EQ(FindAnswerLayout(110)->length, static_cast<std::size_t>(VQ_ANSWER_LEN_110));
  EXPECT_EQ(FindAnswerLayout(280)->length, static_cast<std::size_t>(VQ_ANSWER_LEN_280));
  EXPECT_EQ(FindAnswerLayout(18)->length, static_cast<std::size_t>(VQ_ANSWER_LEN_18));
  EXPECT_EQ(FindAnswerLayout(20)->length, static_cast<std::size_t>(VQ_ANSWER_LEN_20));
  EXPECT_EQ(FindAnswerLayout(99), nullptr);
}

TEST(Tables, RequestBodiesStayInTheRecord) {
  for (const RequestType &r : RequestTypes()) {
    std::size_t end = VQ_REQUEST_BODY_OFFSET;
    for (const BodyField &f : r.fields) {
      EXPECT_GE(f.offset, end) << "type " << r.type;
      end = f.offset + f.width;
    }
    EXPECT_LE(end, static_cast<std::size_t>(VQ_REQUEST_RECORD_SIZE)) << "type " << r.type;
  }
  EXPECT_EQ(RequestTypes().size(), 31u + 27u);
}

TEST(Money, ConversionsGoThroughTheLibrary) {
  const Result parsed = MoneyParse("-12.5", false);
  EXPECT_EQ(parsed.rows[0][1], "4294842296");
  EXPECT_EQ(parsed.rows[0][2], "4294967295");
  EXPECT_EQ(parsed.rows[0][4], "-12.50");
  EXPECT_EQ(MoneyParse("-12.5", true).rows[0][1], "-12501");
  EXPECT_EQ(MoneyFormat("123456", false).rows[0][3], "12.34");
  EXPECT_EQ(MoneyFormat("-12501", true).rows[0][1], "-12.500");
  EXPECT_THROW(MoneyFormat("12.5", false), Failure);
}

// A Money value is a 64-bit word, written signed (from -2^63) or unsigned
// (up to 2^64 - 1); a number beyond that is refused, also after blanks.
TEST(Money, AValueBeyondTheWordIsRefusedHoweverItIsWritten) {
  struct Case {
    const char *value;
    const char *raw;  // null: refused
  } cases[] = {
      {"-9223372036854775808", "9223372036854775808"},
      {" -1", "18446744073709551615"},
      {" 18446744073709551615", "18446744073709551615"},
      {"-9223372036854775809", nullptr},
      {" -9223372036854775809", nullptr},
      {" -18446744073709551615", nullptr},
      {"18446744073709551616", nullptr},
  };
  for (const Case &c : cases) {
    if (c.raw != nullptr) {
      EXPECT_EQ(MoneyFormat(c.value, false).rows.at(0).at(0), c.raw) << c.value;
    } else {
      EXPECT_THROW(MoneyFormat(c.value, false), Failure) << c.value;
    }
  }
}

}  // namespace
}  // namespace verez::cli
