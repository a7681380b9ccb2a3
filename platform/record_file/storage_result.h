// How the record-file library reports a failure of the store beneath it.
#ifndef PLATFORM_RECORD_FILE_STORAGE_RESULT_H_
#define PLATFORM_RECORD_FILE_STORAGE_RESULT_H_

#include <sqlite3.h>

#include "libraries/record_file.h"
#include "record_file/cursor.h"

namespace recordfile {

// The library's result for `code`, a failed result of a cursor (kKeyMismatch)
// or an extended SQLite result code. A failed sync has a result of its own:
// what was committed before it may not be on the disk.
inline int StorageError(int code) {
  if (code == kKeyMismatch) return kFsKeyMismatch;
  if (code == SQLITE_IOERR_FSYNC || code == SQLITE_IOERR_DIR_FSYNC) {
    return kFsNotDurable;
  }
  return kFsStorageErrorBase - code;
}

}  // namespace recordfile

#endif  // PLATFORM_RECORD_FILE_STORAGE_RESULT_H_
