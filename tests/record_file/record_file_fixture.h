// A fresh note database lent to the record-file library, for its tests.
#ifndef TESTS_RECORD_FILE_RECORD_FILE_FIXTURE_H_
#define TESTS_RECORD_FILE_RECORD_FILE_FIXTURE_H_

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace recordfiletest {

using testing_support::RecordBytes;

// A zero-filled record that carries only these key fields, as the program
// builds its probes.
RecordBytes Probe(int16_t recordType, int32_t ptid = 0, int32_t sequence = 0);

// Opens `path` as a note database (its schema created when `create`) with
// the settings of the program's connection, except that other connections
// may look in. Returns null on failure and records it.
sqlite3* OpenNoteDatabase(const std::string& path, bool create);

// The records of note file `fileId` in key order, as another connection sees
// them: what has been committed. The connection may write to recover the
// file after a crash, so none may hold the file exclusively.
std::vector<RecordBytes> CommittedRecords(const std::string& path,
                                          int64_t fileId);

// The stored bodies of every record (store/note_body.h), committed, by id.
std::map<int64_t, std::string> CommittedBodies(const std::string& path);

// Two note files (ids 1 and 2) in a fresh database lent to the library, with
// a handle on each.
class RecordFileTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path() const { return dir_.File("notes.db"); }

  // Adds `records` through `handle`, each committed on its own.
  void Add(int handle, const std::vector<RecordBytes>& records);

  // Reads as the program's scans do: fspos on `probe`, fsget, then fsgetn
  // while the result is a record and `keep` accepts it. Returns the records
  // read and accepted.
  std::vector<RecordBytes> Walk(
      int handle, const RecordBytes& probe,
      const std::function<bool(const RecordBytes&)>& keep =
          [](const RecordBytes&) { return true; });

  testing_support::TempDir dir_;
  sqlite3* db_ = nullptr;
  int first_ = -1;   // on note file 1
  int second_ = -1;  // on note file 2
};

}  // namespace recordfiletest

#endif  // TESTS_RECORD_FILE_RECORD_FILE_FIXTURE_H_
