// The run log "Quillstone.log" in the working directory: every run appends
// its start, one line per retitled note, and either the totals and its finish
// or the fatal-error block. It is the only account of what a run changed, so
// every line reaches the file as soon as it is written, and the file is
// synced to the disk before the database's final close and after the last
// line: one or two syncs a run, not one a line.
#ifndef QUILLSTONE_LOG_RUN_LOG_H_
#define QUILLSTONE_LOG_RUN_LOG_H_

#include <cstdint>
#include <cstdio>

#include "libraries/error_info.h"

// Open from OpenRunLog until CloseRunLog.
extern FILE* RunLog;

// Opens the log for appending (made with mode 0600), locks it exclusively
// until CloseRunLog, and writes the start line. When the log cannot be
// opened without waiting, is a symbolic link (never followed), is not a
// regular file, is locked by another run, or the start line does not reach
// the file, prints a message on the console and the reason on standard
// error, leaves RunLog null and returns false.
bool OpenRunLog();

// Puts every line written so far on the disk (a flush, then fsync). A failure
// is kept and reported by CloseRunLog. Needs an open log.
void SyncRunLog();

// Unless `fatal`, writes the three totals and the finish line; then syncs and
// closes the log. Prints a message on the console when the close or a sync of
// the run fails or when any line of the run failed to reach the file. Needs
// an open log.
void CloseRunLog(bool fatal);

// Writes the line for one retitled note: the fields of its head record and
// its old title (zero-terminated, untrimmed). Needs an open log.
void WriteFixLine(int32_t ptid, int32_t date, int32_t time, int recordType,
                  const char* oldTitle);

// Writes the fatal-error block from the fields of `errorInfo`, whose texts
// need no terminator inside their fields. Needs an open log.
void WriteFatalErrorBlock(const ErrorInfo* errorInfo);

#endif  // QUILLSTONE_LOG_RUN_LOG_H_
