// The simulator's base key: the library's settings, in the library's order.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "book_fixture.h"
#include "sim/net/base_key.h"

namespace verez::simtest {
namespace {

TEST(NetBaseKey, ReadsBaseKeyLinesAsTheLibraryDoes) {
  struct Case {
    const char* text;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"base_key = PX41LUMO\n", "PX41LUMO"},
      {"  base_key=AB CD EF \r\n", "AB CD EF"},
      {"# base_key = COMMENT1\n; base_key = COMMENT2\n[verez]\nbase_key = SECTION1", "SECTION1"},
      {"base_key = FIRST123\nbase_key = SECOND12\n", "FIRST123"},
      {"other = 1\nbase_keyx = NOTTHIS1\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sim::ConfigBaseKey(c.text), c.key);
  }
  EXPECT_TRUE(sim::ValidBaseKey("AB CD EF"));
  EXPECT_FALSE(sim::ValidBaseKey("SHORT"));
  EXPECT_FALSE(sim::ValidBaseKey("NINECHARS"));
  EXPECT_FALSE(sim::ValidBaseKey(std::string("TAB\tKEY1")));
}

// Each test runs in a process of its own, so the environment and the
// current directory are this test's to change.
TEST(NetBaseKey, EnvironmentThenNamedFileThenVerezIniHere) {
  TempDir dir;
  const std::string named = dir.path() + "/named.ini";
  std::ofstream(named) << "base_key = NAMEDKEY\n";
  std::ofstream(dir.path() + "/verez.ini") << "base_key = LOCALKEY\n";
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  std::string error;

  setenv("VEREZ_BASE_KEY", "ENVIRONS", 1);
  setenv("VEREZ_CONFIG", named.c_str(), 1);
  EXPECT_EQ(sim::LoadBaseKey(&error), "ENVIRONS");

  unsetenv("VEREZ_BASE_KEY");
  EXPECT_EQ(sim::LoadBaseKey(&error), "NAMEDKEY");

  setenv("VEREZ_CONFIG", "", 1);
  EXPECT_EQ(sim::LoadBaseKey(&error), "LOCALKEY");

  std::ofstream(dir.path() + "/verez.ini") << "base_key = TOOLONGKEY\n";
  EXPECT_EQ(sim::LoadBaseKey(&error), std::nullopt);
  EXPECT_NE(error.find("verez.ini"), std::string::npos) << error;

  std::filesystem::remove(dir.path() + "/verez.ini");
  EXPECT_EQ(sim::LoadBaseKey(&error), std::nullopt);
  EXPECT_NE(error.find("no base key"), std::string::npos) << error;
}

// One UTF-8 byte-order mark at the very start of the file (as Notepad
// writes it) is passed over, as the library passes over it; one anywhere
// else is a byte of its line.
TEST(NetBaseKey, AByteOrderMarkAtTheStartOfTheFileIsPassedOver) {
  TempDir dir;
  const std::string named = dir.path() + "/named.ini";
  const std::string bom = "\xEF\xBB\xBF";
  const std::string line = "base_key = NAMEDKEY\n";
  struct Case {
    std::string text;
    std::optional<std::string> key;
  } cases[] = {{bom + line, "NAMEDKEY"},
               {bom + bom + line, std::nullopt},
               {"\n" + bom + line, std::nullopt},
               {"# settings\n" + line, "NAMEDKEY"}};
  unsetenv("VEREZ_BASE_KEY");
  setenv("VEREZ_CONFIG", named.c_str(), 1);
  for (const Case& c : cases) {
    std::ofstream(named, std::ios::binary | std::ios::trunc) << c.text;
    std::string error;
    EXPECT_EQ(sim::LoadBaseKey(&error), c.key) << c.text << error;
  }
}

}  // namespace
}  // namespace verez::simtest
