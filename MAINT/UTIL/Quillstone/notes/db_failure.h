// The one road of every failed record-file call: the failure is recorded in
// the run's ErrorInfo by the utility library and thrown as the integer the
// library returns. Only the run driver catches it.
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

// Formats `messageTemplate` with `fileLabel` and has Halden_RecordError store
// it with `sourceFile`, `sourceLine`, call 1, `result` and flag 1 into
// `errorInfo`; then throws the integer Halden_RecordError returns.
[[noreturn]] void RaiseDbFailureAt(const char* messageTemplate,
                                   const char* fileLabel, int result,
                                   ErrorInfo* errorInfo, const char* sourceFile,
                                   int sourceLine);

// Used right behind the failing call, so that the failure names the place in
// the program where it happened.
#define RaiseDbFailure(messageTemplate, fileLabel, result, errorInfo)     \
  RaiseDbFailureAt((messageTemplate), (fileLabel), (result), (errorInfo), \
                   __FILE__, __LINE__)

#endif  // QUILLSTONE_NOTES_DB_FAILURE_H_
