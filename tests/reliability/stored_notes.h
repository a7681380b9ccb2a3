// Reading a note database file directly, as a user with the sqlite3 shell
// would, and mending a split note the way docs/reliability.md tells.
#ifndef TESTS_RELIABILITY_STORED_NOTES_H_
#define TESTS_RELIABILITY_STORED_NOTES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace reliability {

struct StoredRecord {
  std::string file;  // the name of its note file
  testing_support::RecordBytes record;

  bool operator==(const StoredRecord& other) const {
    return file == other.file && record == other.record;
  }
};

// The first line of PRAGMA integrity_check on the database at `path` ("ok"
// for a sound file), or what kept it from running.
std::string IntegrityCheck(const std::string& path);

// Every record of the database at `path`: note files in hand-out order,
// records in key order. Fails the test when the file cannot be read or holds
// a record of the wrong length. The connection may recover the file after a
// killed run, so no process may hold it.
std::vector<StoredRecord> ReadStoredRecords(const std::string& path);

// Gives the chain records of patient `ptid`, type `record_type` in note file
// `file` that have no head under their title the title `title`, in one
// transaction; returns "" or SQLite's message.
std::string MendSplitNote(const std::string& path, const std::string& file,
                          int32_t ptid, int16_t record_type,
                          const std::string& title);

}  // namespace reliability

#endif  // TESTS_RELIABILITY_STORED_NOTES_H_
