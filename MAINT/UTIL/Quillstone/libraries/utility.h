// The utility library: opens and closes the database, hands out the note
// files one at a time, keeps the error record of a failure, and supplies the
// date and time.
#ifndef QUILLSTONE_LIBRARIES_UTILITY_H_
#define QUILLSTONE_LIBRARIES_UTILITY_H_

#include "libraries/error_info.h"

// Opens the database for the run and holds it exclusively until
// Halden_CloseDBFiles or the end of the process. Returns 0 and leaves
// errorInfo->ReturnValue 0 on success; otherwise non-zero, with errorInfo
// describing the failure. `mode` and `system` select the database (the
// program passes 0 and "99").
int Halden_OpenDBFiles(ErrorInfo* errorInfo, int mode, const char* system);

// Hands out the next note file: true with both handles set, or false (and
// handles of -1) when none is left. A true `firstRequest` restarts at the
// first note file. `option` is 1.
bool Halden_GetMultifpMRTX(bool firstRequest, int* firstHandle,
                           int* secondHandle, int option);

// Writes the name under which the note file behind `handle` (either handle
// of the note file handed out last) was imported into `name` of `size`
// bytes, cut to fit and always terminated. Returns 0; or -1, with `name`
// empty, when `handle` is not a handle of that note file. For messages only:
// the program never opens anything by this name.
int Halden_GetNoteFileName(int handle, char* name, int size);

// Commits what is pending, puts every change on the disk and closes the
// database files. Returns 0; or, when a commit, checkpoint or sync failed, a
// negative record-file result (record_file.h) that says why, with the
// database left open and held.
int Halden_CloseDBFiles(ErrorInfo* errorInfo);

// Stores the six values into errorInfo (texts cut to fit their fields, always
// terminated) and returns the non-zero integer to throw for the failure.
int Halden_RecordError(const char* message, const char* sourceFile, int line,
                       int call, int returnValue, int flag,
                       ErrorInfo* errorInfo);

// Today's date as an integer, for Halden_FormatDate.
int Halden_GetDate();

// Writes `date` as YYYYMMDD and a terminator: `text` holds at least 9 bytes.
void Halden_FormatDate(int date, char* text);

// The current time as an integer, for Halden_FormatTime.
int Halden_GetTime();

// Writes `time` as text of at most 11 characters and a terminator, such as
// "07:05:48 PM", into `text` of `size` bytes (the program passes 12). `format`
// 64 asks for the 12-hour clock with seconds.
void Halden_FormatTime(int time, char* text, int size, int format);

#endif  // QUILLSTONE_LIBRARIES_UTILITY_H_
