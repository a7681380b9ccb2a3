#include "utility/clock.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "libraries/utility.h"

namespace utilitylib {
namespace {

// The one source of the current time: local, read from the system clock.
std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace
}  // namespace utilitylib

using utilitylib::kSecondsPerDay;

int Halden_GetDate() {
  const std::tm now = utilitylib::LocalNow();
  return (now.tm_year + 1900) * 10000 + (now.tm_mon + 1) * 100 + now.tm_mday;
}

// A leap second (tm_sec 60) counts as the last second of its minute.
int Halden_GetTime() {
  const std::tm now = utilitylib::LocalNow();
  return now.tm_hour * 3600 + now.tm_min * 60 + std::min(now.tm_sec, 59);
}

// A date outside 0..99999999 has no eight-digit text and is written as
// 00000000.
void Halden_FormatDate(int date, char* text) {
  if (date < 0 || date > 99999999) date = 0;
  std::snprintf(text, utilitylib::kNumericDateTextSize, "%08d", date);
}

// A time outside one day is taken modulo a day; a `size` of 0 or less writes
// nothing, a smaller size than the text cuts it (terminator inside).
void Halden_FormatTime(int time, char* text, int size, int format) {
  if (text == nullptr || size <= 0) return;
  const int seconds = (time % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
  const int hour = seconds / 3600;
  const int minute = seconds / 60 % 60;
  const int second = seconds % 60;
  if (format == utilitylib::kTimeFormat12Hour) {
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    std::snprintf(text, size, "%02d:%02d:%02d %s", hour12, minute, second,
                  hour < 12 ? "AM" : "PM");
  } else {
    std::snprintf(text, size, "%02d:%02d:%02d", hour, minute, second);
  }
}
