/*
 * Tests the clock helpers. Halden_FormatTime must give the right text in 12- and 24-hour formats
 * and write nothing at or past the given size. Halden_FormatDate must give eight digits and a
 * terminator. Halden_GetDate and Halden_GetTime must give local time under a set TZ. Each buffer
 * is first filled with a canary byte, so a write past the expected text shows.
 */
#include "utility/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "libraries/utility.h"

namespace {

using utilitylib::kTimeFormat12Hour;

constexpr char kCanary = '#';

TEST(FormatTimeTest, WritesTheClockText) {
  struct Case {
    int time;
    int format;
    const char* text;
  };
  // For example, 68748 = 19 * 3600 + 5 * 60 + 48, which is 19:05:48, or 07:05:48 PM; -1 taken
  // modulo a day is 86399.
  static const Case kCases[] = {
      {0, kTimeFormat12Hour, "12:00:00 AM"},
      {59, kTimeFormat12Hour, "12:00:59 AM"},
      {3600, kTimeFormat12Hour, "01:00:00 AM"},
      {43199, kTimeFormat12Hour, "11:59:59 AM"},
      {43200, kTimeFormat12Hour, "12:00:00 PM"},
      {46800, kTimeFormat12Hour, "01:00:00 PM"},
      {68748, kTimeFormat12Hour, "07:05:48 PM"},
      {86399, kTimeFormat12Hour, "11:59:59 PM"},
      // Outside one day: taken modulo a day.
      {86400, kTimeFormat12Hour, "12:00:00 AM"},
      {-1, kTimeFormat12Hour, "11:59:59 PM"},
      // Any other format: the 24-hour clock.
      {0, 0, "00:00:00"},
      {68748, 0, "19:05:48"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.time << " format " << c.format);
    char text[12];
    std::memset(text, kCanary, sizeof text);
    Halden_FormatTime(c.time, text, sizeof text, c.format);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(FormatTimeTest, WritesNoByteAtOrBehindSize) {
  const std::string full = "07:05:48 PM";
  // Sizes run past the 12 bytes of the full text with its terminator. Size 3 must give "07", and
  // size 0 must write nothing at all.
  for (int size = 0; size <= 13; ++size) {
    SCOPED_TRACE(size);
    char text[16];
    std::memset(text, kCanary, sizeof text);
    Halden_FormatTime(68748, text, size, kTimeFormat12Hour);
    if (size > 0) {
      EXPECT_EQ(std::string(text), full.substr(0, size - 1));
    }
    for (size_t i = size; i < sizeof text; ++i) {
      ASSERT_EQ(text[i], kCanary) << "byte " << i << " written";
    }
  }
}

TEST(FormatDateTest, WritesEightDigitsAndATerminator) {
  struct Case {
    int date;
    const char* text;
  };
  static const Case kCases[] = {
      {20140421, "20140421"},
      {99991231, "99991231"},
      {10101, "00010101"},
      // No eight-digit text: zeros.
      {0, "00000000"},
      {-20140421, "00000000"},
      {100000000, "00000000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.date);
    char text[12];
    std::memset(text, kCanary, sizeof text);
    Halden_FormatDate(c.date, text);
    EXPECT_STREQ(text, c.text);
    // Index 9 is one past the terminator at index 8, so only nine bytes may be written.
    EXPECT_EQ(text[9], kCanary);
  }
}

// Sets TZ for the test's span and restores it afterwards.
class TimeZoneTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    had_zone_ = zone != nullptr;
    // The value is copied, because setenv may invalidate the pointer getenv returned.
    if (had_zone_) saved_zone_ = zone;
  }
  void TearDown() override {
    if (had_zone_) {
      setenv("TZ", saved_zone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // tzset makes the local-time functions reread TZ.
    tzset();
  }
  void SetZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  bool had_zone_ = false;
  std::string saved_zone_;
};

// The date and time are local: 13 hours ahead of UTC here, which no host
// clock in UTC could meet by chance.
TEST_F(TimeZoneTest, DateAndTimeAreLocal) {
  // In POSIX TZ syntax, "QST-13" means 13 hours east of UTC. Adding kOffset to the UTC time and
  // reading it with gmtime_r gives that local wall time.
  SetZone("QST-13");
  constexpr std::time_t kOffset = 13 * 3600;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t before = std::time(nullptr) + kOffset;
    const int date = Halden_GetDate();
    const int time = Halden_GetTime();
    const std::time_t after = std::time(nullptr) + kOffset;
    std::tm b{};
    std::tm a{};
    gmtime_r(&before, &b);
    gmtime_r(&after, &a);
    // A call that spans midnight is tried again.
    if (b.tm_mday != a.tm_mday) continue;
    EXPECT_EQ(date,
              (b.tm_year + 1900) * 10000 + (b.tm_mon + 1) * 100 + b.tm_mday);
    // Both calls happen between `before` and `after`, so the time of day must lie within those
    // bounds.
    EXPECT_GE(time, b.tm_hour * 3600 + b.tm_min * 60 + b.tm_sec);
    EXPECT_LE(time, a.tm_hour * 3600 + a.tm_min * 60 + a.tm_sec);
    return;
  }
  FAIL() << "every attempt spanned midnight";
}

}  // namespace
