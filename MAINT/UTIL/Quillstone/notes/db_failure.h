// The one road of every failed record-file call: the failure is recorded in
// the run's ErrorInfo by the utility library and thrown as the integer the
// library returns. Only the run driver catches it.
//
// Each record-file call whose result is tested is made inside DbCall, which
// keeps the source file and line of the call; RaiseDbFailure reports that
// place. So the place is the failing call's own, however far below it the
// test of its result stands:
//
//   int result = DbCall(fspos(handle, kNoteKeyNumber, &scan));
//   ...
//   if (result < 0) RaiseDbFailure(kPositionFailed, ...);
#ifndef QUILLSTONE_NOTES_DB_FAILURE_H_
#define QUILLSTONE_NOTES_DB_FAILURE_H_

#include "libraries/error_info.h"

// Message templates; each takes the note file's label as its one text,
// except kCloseFailed, which names no note file.
extern const char kPositionFailed[];  // fspos
extern const char kRetrieveFailed[];  // fsget, fsgetn
extern const char kDeleteFailed[];    // fsdel
extern const char kAddFailed[];       // fsputs
extern const char kCloseFailed[];     // Halden_CloseDBFiles

// Returns `result`, the result of the record-file call written inside the
// parentheses, and keeps the place of that call for RaiseDbFailure. The
// place is the line on which DbCall's name stands (GCC and Clang), so the
// call must start on that line. The program makes one call at a time, so
// one kept place suffices.
int DbCall(int result, const char* sourceFile = __builtin_FILE(),
           int sourceLine = __builtin_LINE());

// Formats `messageTemplate` with `fileLabel` and has Halden_RecordError store
// it with the place kept by the last DbCall, call 1, `result` and flag 1 into
// `errorInfo`; then throws the integer Halden_RecordError returns. Used only
// for the result of the last DbCall.
[[noreturn]] void RaiseDbFailure(const char* messageTemplate,
                                 const char* fileLabel, int result,
                                 ErrorInfo* errorInfo);

#endif  // QUILLSTONE_NOTES_DB_FAILURE_H_
