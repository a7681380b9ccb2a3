// The date and time texts of the utility library (libraries/utility.h).
//
// Halden_GetDate gives the local date as the number YYYYMMDD (20140421);
// Halden_GetTime gives the local time as seconds since midnight (0..86399).
#ifndef PLATFORM_UTILITY_CLOCK_H_
#define PLATFORM_UTILITY_CLOCK_H_

namespace utilitylib {

// Halden_FormatTime's format for the 12-hour clock with seconds,
// "hh:mm:ss AM" (11 characters). Any other format gives the 24-hour clock,
// "HH:MM:SS".
constexpr int kTimeFormat12Hour = 64;

// Bytes that Halden_FormatDate writes: the date as the eight digits
// YYYYMMDD and the terminator.
constexpr int kNumericDateTextSize = 9;

constexpr int kSecondsPerDay = 24 * 60 * 60;

}  // namespace utilitylib

#endif  // PLATFORM_UTILITY_CLOCK_H_
