// The run log "Quillstone.log" in the working directory: every run appends
// its start, one line per retitled note, and either the totals and its finish
// or the fatal-error block. It is the only account of what a run changed, so
// every line reaches the file as soon as it is written.
#ifndef QUILLSTONE_LOG_RUN_LOG_H_
#define QUILLSTONE_LOG_RUN_LOG_H_

#include <cstdint>
#include <cstdio>

#include "libraries/error_info.h"

// Open from OpenRunLog until CloseRunLog.
extern FILE* RunLog;

// Opens the log for appending (made with mode 0600), locks it exclusively
// until CloseRunLog, and writes the start line. When the log cannot be
// opened without waiting, is not a regular file, is locked by another run,
// or the start line does not reach the file, prints a message on
// the console, leaves RunLog null and returns false.
bool OpenRunLog();

// Unless `fatal`, writes the three totals and the finish line; then closes
// the log. Prints a message on the console when the close fails or when any
// line of the run failed to reach the file. Needs an open log.
void CloseRunLog(bool fatal);

// Writes the line for one retitled note: the fields of its head record and
// its old title (zero-terminated, untrimmed). Needs an open log.
void WriteFixLine(int32_t ptid, int32_t date, int32_t time, int recordType,
                  const char* oldTitle);

// Writes the fatal-error block from the fields of `errorInfo`, whose texts
// need no terminator inside their fields. Needs an open log.
void WriteFatalErrorBlock(const ErrorInfo* errorInfo);

#endif  // QUILLSTONE_LOG_RUN_LOG_H_
