// The activity log: its file name, its line format and its lifetime, which
// follows the connection objects.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "log_support.h"
#include "peer/server.h"
#include "test_support.h"
#include "verez/registry.h"
#include "verez/settings.h"
#include "verez/xsocket/activity_log.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

using test::DayOfThisTest;
using test::kFifthOfMarch2025;
using test::ReadFile;
using test::ThisTestsDay;

class ActivityLog : public ::testing::Test {
 protected:
  void SetUp() override {
    day_ = ThisTestsDay();
    kName = day_.name;
    std::remove(kName);
  }
  void TearDown() override {
    platform::SetFixedClockForTesting(0);
    std::remove(kName);
  }
  DayOfThisTest day_;
  const char *kName = nullptr;
  void Line(const char *body) {
    char buffer[128];
    activity_log::WriteLine("REQSOCKET", 42, body, std::strlen(body), buffer, sizeof buffer);
  }
};

TEST_F(ActivityLog, FileIsNamedByTheDateInTheCurrentDirectory) {
  char name[32];
  platform::SetFixedClockForTesting(kFifthOfMarch2025);
  platform::LocalDate d = platform::Today();
  EXPECT_EQ(d.year, 2025);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 5);
  platform::SetFixedClockForTesting(day_.clock);
  activity_log::FileNameFor(2024, 12, 31, name, sizeof name);
  EXPECT_STREQ(name, "./API241231.log");
  activity_log::FileNameFor(2001, 1, 2, name, sizeof name);
  EXPECT_STREQ(name, "./API010102.log");

  auto x = std::make_unique<XSocket>(0);
  EXPECT_TRUE(activity_log::IsOpen());
  Line("A\x01" "B\x01");
  EXPECT_EQ(ReadFile(kName), "REQSOCKET:42  A\x01" "B\x01\r\n");
}

TEST_F(ActivityLog, LinesEndInCarriageReturnLineFeedAndAreAppended) {
  {
    auto x = std::make_unique<XSocket>(0);
    Line("one");
    Line("");
  }
  auto y = std::make_unique<XSocket>(0);
  Line("two");
  EXPECT_EQ(ReadFile(kName), "REQSOCKET:42  one\r\nREQSOCKET:42  \r\nREQSOCKET:42  two\r\n");
}

TEST_F(ActivityLog, StaysOpenUntilTheLastConnectionObjectEnds) {
  auto a = std::make_unique<XSocket>(0);
  auto b = std::make_unique<XSocket>(0);
  a.reset();
  EXPECT_TRUE(activity_log::IsOpen());
  Line("after a");
  b.reset();
  EXPECT_FALSE(activity_log::IsOpen());
  Line("after b");
  EXPECT_EQ(ReadFile(kName), "REQSOCKET:42  after a\r\n");
}

TEST_F(ActivityLog, AFailedConnectDoesNotEndTheLogOfLiveConnections) {
  peer::Server server;
  VQHandle h = test::ConnectTo(server);
  ASSERT_NE(h, 0u);
  uint16_t closed = test::ClosedPort();
  auto e = test::ThreeOf(test::Entry("127.0.0.1", closed), test::Entry("127.0.0.1", closed),
                         test::Entry("127.0.0.1", closed));
  int32_t slot = 1;
  VQHandle h2 = 0;
  ASSERT_EQ(VQAPI_Connect_MT(e.data(), &h2, &slot), -1);
  EXPECT_TRUE(activity_log::IsOpen());
  VQ_Release(h);
  EXPECT_FALSE(activity_log::IsOpen());
}

TEST_F(ActivityLog, TheKeyExchangeAnswerShowsTheSessionKeyMasked) {
  peer::ServerOptions options;
  options.session_key = peer::Key{'S', 'E', 'C', 'R', 'E', 'T', 'K', '1'};
  peer::Server server({}, options);
  VQHandle h = test::ConnectTo(server);
  ASSERT_NE(h, 0u);
  const long socket = static_cast<long>(LiveConnection(h)->socket);
  VQ_Release(h);
  std::string text = ReadFile(kName);
  EXPECT_EQ(text.find("SECRETK1"), std::string::npos) << text;
  EXPECT_NE(text.find("REQSOCKET:" + std::to_string(socket) + "  \r\n"), std::string::npos);
  EXPECT_NE(text.find("ANSSOCKET:" + std::to_string(socket) + "  ********"), std::string::npos)
      << text;
}

// An error answer to the key exchange fails the connect whatever its code,
// and carries no key to mask: its text is logged as it came.
TEST_F(ActivityLog, AKeyExchangeAnsweredWithAnErrorFailsAndIsLoggedUnmasked) {
  for (const char *code : {"0", "abc", "", "1001"}) {
    SCOPED_TRACE(code);
    peer::Server server([code](const peer::Request &r, peer::Reply &reply) {
      if (r.function_number == peer::kKeyExchangeFunction) {
        reply.Send(peer::ErrorAnswer(code, "KEYREFUSED"));
      }
    });
    server.SetKeyExchange(peer::KeyExchange::kByHandler);
    auto e = test::ToServer(server);
    int32_t slot = 0;
    VQHandle h = 0xABCD;
    EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h, &slot), -1);
    EXPECT_EQ(h, 0u);
    const std::string text = ReadFile(kName);
    EXPECT_NE(text.find(std::string("  ") + code + "\x01KEYREFUSED\r\n"), std::string::npos)
        << text;
  }
}

TEST_F(ActivityLog, ALongBodyIsCutToTheLineBuffer) {
  auto x = std::make_unique<XSocket>(0);
  std::string body(500, 'x');
  char buffer[64];
  activity_log::WriteLine("ANSSOCKET", -1, body.data(), body.size(), buffer, sizeof buffer);
  std::string text = ReadFile(kName);
  ASSERT_EQ(text.size(), sizeof buffer);
  EXPECT_EQ(text.rfind("ANSSOCKET:-1  xxx", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// ---- Base key setting ----------------------------------------------------------

TEST(ConfigFile, FindsTheNamedValue) {
  struct Case {
    const char *text;
    bool found;
    const char *value;
  } cases[] = {
      {"base_key = PX41LUMO\n", true, "PX41LUMO"},
      {"[verez]\r\nbase_key=ABCDEFGH\r\n", true, "ABCDEFGH"},
      {"# base_key = NOTTHIS1\n  base_key\t=  K2345678  \n", true, "K2345678"},
      {"; comment\nother = 1\n", false, ""},
      {"base_keys = ABCDEFGH\n", false, ""},
      {"", false, ""},
  };
  for (const auto &c : cases) {
    char value[16] = "";
    EXPECT_EQ(settings::ConfigValue(c.text, "base_key", value, sizeof value), c.found) << c.text;
    if (c.found) {
      EXPECT_STREQ(value, c.value) << c.text;
    }
  }
}

TEST(BaseKeySetting, InvalidEnvironmentValuesRefuseTheConnect) {
  peer::Server server;
  for (const char *bad : {"", "SHORT", "TOOLONGKEY", "PX41\tUMO", "PX41\xb0UMO"}) {
    ::setenv("VEREZ_BASE_KEY", bad, 1);
    auto e = test::ToServer(server);
    int32_t slot = 0;
    VQHandle h = 1;
    EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h, &slot), -1) << bad;
    EXPECT_EQ(h, 0u);
  }
  EXPECT_EQ(server.Connections().size(), 0u);
  ::setenv("VEREZ_BASE_KEY", "PX41LUMO", 1);
}

TEST(BaseKeySetting, ComesFromTheNamedConfigurationFileWithoutTheEnvironment) {
  // With an answer timeout of 0 the key exchange fails when the clock's
  // second ends during it: this test is not about that.
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  const char *path = "verez-test-config.ini";
  {
    std::ofstream f(path);
    f << "# test settings\nbase_key = PX41LUMO\n";
  }
  ::unsetenv("VEREZ_BASE_KEY");
  ::setenv("VEREZ_CONFIG", path, 1);
  peer::Server server;
  VQHandle h = test::ConnectTo(server);
  EXPECT_NE(h, 0u);
  VQ_Release(h);

  // A file whose key differs from the server's: the key exchange fails.
  {
    std::ofstream f(path);
    f << "base_key = WRONGKEY\n";
  }
  peer::Server other;
  auto e = test::ToServer(other);
  int32_t slot = 0;
  VQHandle h2 = 1;
  EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h2, &slot), -1);
  std::remove(path);
}

// A settings file is read whole, however long its comments: the base key
// and the log detail count wherever their lines stand, also where a line
// crosses a boundary of the library's read buffer, and after a line longer
// than that buffer.  One UTF-8 byte-order mark at the very start of the
// file (as Notepad writes it) is passed over; one anywhere else is a byte
// of its line.
TEST(BaseKeySetting, AndTheLogDetailAreFoundAnywhereInALongConfigurationFile) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  const char *path = "verez-test-long-config.ini";
  const std::string comment = "# a comment line of the counter's settings file\n";
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string lead;  // the first bytes of the file
    size_t padding;    // bytes of comment lines before the settings
    bool long_line;    // a comment line of 10,000 bytes before them as well
    bool key_found;
  } cases[] = {{"", 4090, false, true},         {"", 5000, false, true},
               {"", 12000, false, true},        {"", 100, true, true},
               {bom, 0, false, true},           {bom, 5000, false, true},
               {bom, 100, true, true},          {bom + bom, 0, false, false},
               {"\n" + bom, 0, false, false}};
  ::unsetenv("VEREZ_BASE_KEY");
  ::unsetenv("VEREZ_LOG");
  ::setenv("VEREZ_CONFIG", path, 1);
  for (const Case &c : cases) {
    std::string text = c.lead;
    if (c.long_line) text += "#" + std::string(10000, '-') + "\n";
    while (text.size() + comment.size() <= c.padding) text += comment;
    if (text.size() < c.padding) text.append(c.padding - text.size(), ' ');
    text += "base_key = PX41LUMO\nlog = requests\n";
    {
      std::ofstream f(path, std::ios::binary);
      f << text;
    }
    DayOfThisTest day = ThisTestsDay();
    std::remove(day.name);
    peer::Server server;
    if (!c.key_found) {
      auto e = test::ToServer(server);
      int32_t slot = 0;
      VQHandle h = 0;
      EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h, &slot), -1) << c.lead.size() << " lead bytes";
      EXPECT_NE(ReadFile(day.name).find("has no base_key"), std::string::npos);
      if (h != 0) VQ_Release(h);
      std::remove(day.name);
      continue;
    }
    VQHandle h = test::ConnectTo(server);
    EXPECT_NE(h, 0u) << "settings after " << c.lead.size() << "+" << c.padding << " bytes";
    std::string log = ReadFile(day.name);
    EXPECT_NE(log.find("REQSOCKET"), std::string::npos) << c.padding << ":\n" << log;
    EXPECT_EQ(log.find("ANSSOCKET"), std::string::npos) << c.padding << ":\n" << log;
    VQ_Release(h);
    std::remove(day.name);
  }
  std::remove(path);
  ::setenv("VEREZ_BASE_KEY", "PX41LUMO", 1);
  ::setenv("VEREZ_CONFIG", "", 1);
  platform::SetFixedClockForTesting(0);
}

// Only the first 64 KiB of a settings file are read: a key after them is
// not seen, and a path that names an endless file (/dev/zero) gives the
// "no base_key" failure at once instead of holding the connecting thread.
TEST(BaseKeySetting, IsLookedForInTheFirst64KiBOfTheFileOnly) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  const char *path = "verez-test-huge-config.ini";
  const std::string key = "base_key = PX41LUMO\n";
  struct Case {
    const char *file;
    size_t key_at;  // bytes of comment lines before the key line
    bool connects;
  } cases[] = {{path, 65536 - key.size(), true},
               {path, 65536 - key.size() + 2, false},  // the key cut at the limit
               {path, 70000, false},
               {"/dev/zero", 0, false}};
  ::unsetenv("VEREZ_BASE_KEY");
  for (const Case &c : cases) {
    if (c.file == path) {
      std::string text;
      while (text.size() + 64 <= c.key_at) text += "#" + std::string(62, '-') + "\n";
      text += "#" + std::string(c.key_at - text.size() - 2, '-') + "\n";
      ASSERT_EQ(text.size(), c.key_at);
      std::ofstream(path, std::ios::binary) << text << key;
    }
    ::setenv("VEREZ_CONFIG", c.file, 1);
    peer::Server server;
    auto e = test::ToServer(server);
    int32_t slot = 0;
    VQHandle h = 0;
    EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h, &slot), c.connects ? 0 : -1)
        << c.file << ", key at " << c.key_at;
    if (h != 0) VQ_Release(h);
  }
  std::remove(path);
  ::setenv("VEREZ_BASE_KEY", "PX41LUMO", 1);
  ::setenv("VEREZ_CONFIG", "", 1);
}

// The log tells a settings path that cannot be read (none there, or a
// folder) from a file that has no base_key line.
TEST(BaseKeySetting, TheLogTellsAnUnreadableFileFromOneWithoutAKey) {
  const char *empty = "verez-test-empty-config.ini";
  std::ofstream(empty, std::ios::binary) << "";
  struct Case {
    const char *path;
    const char *note;
  } cases[] = {{"verez-test-no-such-config.ini", "cannot be read"},
               {".", "cannot be read"},
               {empty, "has no base_key"}};
  ::unsetenv("VEREZ_BASE_KEY");
  for (const Case &c : cases) {
    DayOfThisTest day = ThisTestsDay();
    std::remove(day.name);
    ::setenv("VEREZ_CONFIG", c.path, 1);
    peer::Server server;
    auto e = test::ToServer(server);
    int32_t slot = 0;
    VQHandle h = 0;
    EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h, &slot), -1) << c.path;
    const std::string log = ReadFile(day.name);
    EXPECT_NE(log.find(c.note), std::string::npos) << c.path << ":\n" << log;
    if (h != 0) VQ_Release(h);
    std::remove(day.name);
  }
  std::remove(empty);
  ::setenv("VEREZ_BASE_KEY", "PX41LUMO", 1);
  ::setenv("VEREZ_CONFIG", "", 1);
  platform::SetFixedClockForTesting(0);
}

// Run by CTest with no VEREZ_BASE_KEY and a VEREZ_CONFIG that names no file.
TEST(NoBaseKey, ConnectFailsAndTheLogSaysWhyWithoutAKey) {
  DayOfThisTest day = ThisTestsDay();
  const char *name = day.name;
  std::remove(name);
  peer::Server server;
  auto keep = std::make_unique<XSocket>(0);  // keeps the log open afterwards
  auto e = test::ToServer(server);
  int32_t slot = 0;
  VQHandle h = 1;
  EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h, &slot), -1);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(server.Connections().size(), 0u);
  std::string text = ReadFile(name);
  EXPECT_NE(text.find("base key"), std::string::npos) << text;
  EXPECT_EQ(text.find("PX41LUMO"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  keep.reset();
  std::remove(name);
  platform::SetFixedClockForTesting(0);
}

}  // namespace
}  // namespace verez
