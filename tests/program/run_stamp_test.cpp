// The date and time texts of the run log.
#include "log/run_stamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "program_fixture.h"

namespace program_testing {
namespace {

// ReformatDate rewrites the buffer in place. Filling it with 'Z' first and comparing all
// kDateTextSize bytes shows that the result plus its terminator fills the buffer exactly and that
// no stray byte is left.
TEST(ReformatDate, TurnsYearMonthDayIntoMonthDayYear) {
  struct Case {
    const char* input;
    const char* expected;
  };
  static const Case kCases[] = {
      {"20140421", "04/21/2014"},
      {"19991231", "12/31/1999"},
      {"20000101", "01/01/2000"},
      {"00010203", "02/03/0001"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    char text[kDateTextSize];
    std::memset(text, 'Z', sizeof text);
    std::strcpy(text, c.input);
    ReformatDate(text);
    EXPECT_EQ(std::string(text, sizeof text),
              std::string(c.expected) + std::string(1, '\0'));
  }
}

using RunStampTest = ProgramTest;

TEST_F(RunStampTest, AsksTheUtilityLibraryForDateThenTime) {
  char date[kDateTextSize];
  char time[kTimeTextSize];
  std::memset(date, 'Z', sizeof date);
  std::memset(time, 'Z', sizeof time);
  GetRunStamp(date, time);

  EXPECT_STREQ(date, "04/21/2014");
  EXPECT_STREQ(time, "07:05:48 PM");
  // Date first, then time; each raw value is passed to its format call, and 190548 comes back as
  // "07:05:48 PM".
  const std::vector<std::string> expected = {
      "Halden_GetDate", "Halden_FormatDate 20140421", "Halden_GetTime",
      "Halden_FormatTime 190548 12 64"};
  EXPECT_EQ(fake::Calls(), expected);
}

}  // namespace
}  // namespace program_testing
