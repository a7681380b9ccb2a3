// The date and time texts that stamp the lines of the run log.
#ifndef QUILLSTONE_LOG_RUN_STAMP_H_
#define QUILLSTONE_LOG_RUN_STAMP_H_

constexpr int kDateTextSize = 11;  // MM/DD/YYYY and a terminator
constexpr int kTimeTextSize = 12;  // at most 11 characters and a terminator

// Fills `date` (kDateTextSize bytes) with today's date as MM/DD/YYYY and
// `time` (kTimeTextSize bytes) with the current time, both from the utility
// library.
void GetRunStamp(char* date, char* time);

// Turns the date text YYYYMMDD in `text` into MM/DD/YYYY, in place. `text`
// holds kDateTextSize bytes.
void ReformatDate(char* text);

#endif  // QUILLSTONE_LOG_RUN_STAMP_H_
