#include "log/run_stamp.h"

#include <cstring>

#include "fixed_text.h"
#include "libraries/utility.h"

// Asks Halden_FormatTime for the 12-hour clock with seconds.
constexpr int kTimeFormat = 64;

void GetRunStamp(char* date, char* time) {
  std::memset(date, 0, kDateTextSize);
  const int today = Halden_GetDate();
  Halden_FormatDate(today, date);
  ReformatDate(date);

  const int now = Halden_GetTime();
  char work[kTimeTextSize];
  std::memset(work, 0, sizeof work);
  Halden_FormatTime(now, work, kTimeTextSize, kTimeFormat);
  FormatFixedText(time, kTimeTextSize, "%.*s", kTimeTextSize - 1, work);
}

// Appends a slash behind the text in `result`, which holds at most five
// characters here, well inside its kDateTextSize bytes.
static void AppendSlash(char* result) { result[std::strlen(result)] = '/'; }

void ReformatDate(char* text) {
  char input[kDateTextSize];
  FormatFixedText(input, sizeof input, "%s", text);

  char result[kDateTextSize];
  std::memset(result, 0, sizeof result);
  std::memcpy(result, input + 4, 2);  // month
  AppendSlash(result);
  std::memcpy(result + 3, input + 6, 2);  // day
  AppendSlash(result);
  std::memcpy(result + 6, input, 4);  // year
  std::memcpy(text, result, sizeof result);
}
