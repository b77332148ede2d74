// Helpers of the activity log tests: a day of each test's own, so that tests
// running side by side in one directory never share a log file, and the
// bytes of a file.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "verez/xsocket/activity_log.h"

namespace verez::test {

// 2025-03-05 12:00:00 UTC: the 5th of March in every time zone of the world
// but the few beyond +12 / -12 hours.
inline constexpr int32_t kFifthOfMarch2025 = 1741176000;
// 1995-03-05 12:00:00 UTC.  The days of the tests start here, so that they
// all lie before any day on which tests run with the real clock: those
// write to the log file of today, in the same directory.
inline constexpr int32_t kFifthOfMarch1995 = 794404800;

struct DayOfThisTest {
  int32_t clock;
  char name[32];
};

// Fixes the clock on a day derived from the running test's name and gives
// the log file of that day.
inline DayOfThisTest ThisTestsDay() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string id = std::string(info->test_suite_name()) + "." + info->name();
  DayOfThisTest d{};
  d.clock = kFifthOfMarch1995 + 86400 * static_cast<int32_t>(std::hash<std::string>{}(id) % 3000);
  platform::SetFixedClockForTesting(d.clock);
  platform::LocalDate date = platform::Today();
  activity_log::FileNameFor(date.year, date.month, date.day, d.name, sizeof d.name);
  return d;
}

inline std::string ReadFile(const char *name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace verez::test
