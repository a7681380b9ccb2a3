// How the record-file library reports a failure of the store beneath it.
#ifndef PLATFORM_RECORD_FILE_STORAGE_RESULT_H_
#define PLATFORM_RECORD_FILE_STORAGE_RESULT_H_

#include "libraries/record_file.h"
#include "record_file/cursor.h"

namespace recordfile {

// The library's result for `code`, a failed result of a cursor (kKeyMismatch)
// or an extended SQLite result code.
inline int StorageError(int code) {
  return code == kKeyMismatch ? kFsKeyMismatch : kFsStorageErrorBase - code;
}

}  // namespace recordfile

#endif  // PLATFORM_RECORD_FILE_STORAGE_RESULT_H_
