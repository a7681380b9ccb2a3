// How the utility library lends its open database to the record-file
// library. Not part of the program's view of either library.
#ifndef PLATFORM_RECORD_FILE_RECORD_FILE_SESSION_H_
#define PLATFORM_RECORD_FILE_RECORD_FILE_SESSION_H_

#include <sqlite3.h>

#include <cstdint>

// Lends `db` (open, schema checked, held exclusively by the caller) to the
// record-file library. Handles made before are forgotten.
void RecordFileAttach(sqlite3* db);

// Finishes every statement of the library's handles so that the caller can
// close `db`; handles become unknown. Commits nothing: a pending delete
// stays pending on the connection.
void RecordFileDetach();

// Makes a new handle on the note file with id `fileId`. Returns the handle
// (0 or greater), or kFsNotInitialised when no database is attached.
int RecordFileOpenHandle(int64_t fileId);

#endif  // PLATFORM_RECORD_FILE_RECORD_FILE_SESSION_H_
