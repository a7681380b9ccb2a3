// How a failed database open is described in the ErrorInfo it leaves.
#ifndef PLATFORM_UTILITY_OPEN_FAILURE_H_
#define PLATFORM_UTILITY_OPEN_FAILURE_H_

#include <string>

#include "libraries/error_info.h"

namespace utilitylib {

// The step of Halden_OpenDBFiles that failed, stored as ErrorInfo.Call.
enum OpenStep {
  kOpenStepSession = 1,    // a database is open already in this process
  kOpenStepFile = 2,       // the database file: present, regular, writable
  kOpenStepFolder = 3,     // its folder takes new files (the WAL file)
  kOpenStepConnect = 4,    // the SQLite connection, writable
  kOpenStepFirstRead = 5,  // the first read, which takes the exclusive hold
  kOpenStepSchema = 6,     // the file is a note database of this version
  kOpenStepConfigure = 7,  // WAL journal and durability settings
  kOpenStepHold = 8,       // the write lock is held for the run
  kOpenStepNoteFiles = 9,  // the ids of the note files are read
};

// ErrorInfo.ReturnValue of a failed open: -errno for a system error, and
// kSqliteFailureBase minus SQLite's extended result code for an SQLite error
// (-1005 in use, -1014 cannot open, -1026 not a database).
constexpr int kSqliteFailureBase = -1000;

// One failed step, as Halden_OpenDBFiles records it.
struct OpenFailure {
  OpenStep step = kOpenStepSession;
  const char* file = "";  // source file and line of the failed check
  int line = 0;
  int return_value = 0;  // negative
  std::string message;   // "<cause>: <path>", fits in ErrorInfo.Message
};

// Fills *failure and returns false, so that a step can end with
// `return Fail(...)`. The path's head gives way to "..." where the whole
// message would not fit. `file` and `line` default to the caller's place
// (GCC and Clang builtins).
bool Fail(OpenFailure* failure, OpenStep step, int returnValue,
          const std::string& cause, const std::string& path,
          const char* file = __builtin_FILE(), int line = __builtin_LINE());

// Fail for the extended SQLite result `rc` of a call on the database at
// `path`, with the cause named after the code (in use, not a database, ...).
bool FailSqlite(OpenFailure* failure, OpenStep step, int rc,
                const std::string& path, const char* file = __builtin_FILE(),
                int line = __builtin_LINE());

// Stores *failure into errorInfo (Flag 1) through Halden_RecordError and
// returns its result: non-zero.
int RecordOpenFailure(const OpenFailure& failure, ErrorInfo* errorInfo);

}  // namespace utilitylib

#endif  // PLATFORM_UTILITY_OPEN_FAILURE_H_
