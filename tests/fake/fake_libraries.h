// A fake of the record-file and utility libraries for unit tests of the
// program: note files kept in memory in the real key order, a log of every
// library call, and failures injected on chosen calls. Link
// quillstone_fake instead of the stand-in libraries.
#ifndef TESTS_FAKE_FAKE_LIBRARIES_H_
#define TESTS_FAKE_FAKE_LIBRARIES_H_

#include <string>
#include <vector>

#include "libraries/error_info.h"
#include "test_support.h"

namespace fake {

using testing_support::RecordBytes;

// The fixed stamp the fake supplies: "04/21/2014" once reformatted by the
// program, and "07:05:48 PM".
constexpr int kDate = 20140421;
constexpr int kTime = 190548;

// What Halden_RecordError returns, so tests can tell the thrown value.
constexpr int kRecordErrorResult = 4711;

// The record-file operations whose calls are counted for failure injection.
enum class Op { kFspos, kFsget, kFsgetn, kFsdel, kFsputs };

// Forgets every note file, call, injected failure and setting.
void Reset();

// Adds an empty note file and returns its index (0, 1, ...).
// Halden_GetMultifpMRTX hands the files out in that order.
int AddNoteFile();

// The handle through which the program reads note file `file` (the second
// handle of Halden_GetMultifpMRTX).
int HandleOf(int file);

// The name under which Halden_GetNoteFileName names note file `file`:
// "FILE<file>.DAT".
std::string NoteFileName(int file);

// Stores `record` in note file `file` under its key, replacing a record with
// the same key.
void Put(int file, const RecordBytes& record);

// The records of note file `file` in key order.
std::vector<RecordBytes> Records(int file);

// The keys of note file `file` in key order, as the call log shows them.
std::vector<std::string> Keys(int file);

// Makes the k-th call of `op` from now on (k = 1 for the next one) return
// `result` without doing anything.
void FailCall(Op op, int k, int result);

// Makes Halden_OpenDBFiles return `result` and leave `left` in the error
// record.
void FailOpen(int result, const ErrorInfo& left);

// Makes Halden_GetMultifpMRTX answer `result` with these handles once no
// note file is left, instead of false with handles of -1.
void SetEndOfFiles(bool result, int firstHandle, int secondHandle);

// Every library call since Reset, in order: the function's name, then its
// arguments, a record given by its key as type/PTID/Sequence/title (title
// cut at a zero byte, trailing blanks trimmed). For example
// "fspos 11 5/7/9999/PAST MEDICAL HISTORY" or "Halden_GetMultifpMRTX 1 1".
const std::vector<std::string>& Calls();

// The calls to function `name` only.
std::vector<std::string> CallsOf(const std::string& name);

// The first-request flag of every Halden_GetMultifpMRTX call, in order.
std::vector<bool> FirstRequestFlags();

}  // namespace fake

#endif  // TESTS_FAKE_FAKE_LIBRARIES_H_
