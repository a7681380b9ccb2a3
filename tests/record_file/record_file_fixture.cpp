/*
 * Helpers for the record-file tests: building a probe key, opening the note database with its
 * schema and connection setup, reading back committed records and bodies over a separate
 * connection, and a fixture that attaches the library to a database of two note files. SetUp must
 * run before Add and Walk, since it attaches the library and opens both handles. TearDown detaches
 * the library before closing the database it was attached to.
 */
#include "record_file_fixture.h"

#include <cstring>

#include "libraries/record_file.h"
#include "record_file/record_file_session.h"
#include "store/schema.h"

namespace recordfiletest {

// A zeroed record with only the record type, PTID and sequence fields set, used as the search key
// that is handed to fspos.
RecordBytes Probe(int16_t recordType, int32_t ptid, int32_t sequence) {
  RecordBytes probe{};
  EncodeFixed16(probe.data() + kRecordTypeOffset, recordType);
  EncodeFixed32(probe.data() + kPtidOffset, ptid);
  EncodeFixed32(probe.data() + kSequenceOffset, sequence);
  return probe;
}

// The schema is made only when create is set, and the connection is configured either way. Any
// failure adds a test failure, closes the handle and returns nullptr.
sqlite3* OpenNoteDatabase(const std::string& path, bool create) {
  sqlite3* db = nullptr;
  std::string error;
  int rc = sqlite3_open(path.c_str(), &db);
  if (rc == SQLITE_OK && create) rc = notestore::CreateSchema(db, &error);
  if (rc == SQLITE_OK) rc = notestore::ConfigureConnection(db, &error);
  if (rc != SQLITE_OK) {
    ADD_FAILURE() << path << ": " << sqlite3_errstr(rc) << " " << error;
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// Reads over a connection of its own, so it sees only what was committed, ordered by record type,
// PTID, sequence and title. If the open or the prepare fails, it adds a failure and returns an
// empty list.
std::vector<RecordBytes> CommittedRecords(const std::string& path,
                                          int64_t fileId) {
  std::vector<RecordBytes> records;
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
          SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "SELECT record FROM note_record WHERE file = ?"
                         " ORDER BY RecordType, PTID, Sequence, NoteTitle",
                         -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << path << ": " << sqlite3_errmsg(db);
  } else {
    sqlite3_bind_int64(stmt, 1, fileId);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      RecordBytes record;
      std::memcpy(record.data(), sqlite3_column_blob(stmt, 0), record.size());
      records.push_back(record);
    }
  }
  // Reached on every path, the failure path included.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return records;
}

// Maps each body id to its bytes, reading over a separate connection as CommittedRecords does.
std::map<int64_t, std::string> CommittedBodies(const std::string& path) {
  std::map<int64_t, std::string> bodies;
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
          SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT id, body FROM note_body", -1, &stmt,
                         nullptr) != SQLITE_OK) {
    ADD_FAILURE() << path << ": " << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      bodies[sqlite3_column_int64(stmt, 0)] =
          std::string(static_cast<const char*>(sqlite3_column_blob(stmt, 1)),
                      sqlite3_column_bytes(stmt, 1));
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return bodies;
}

// Makes note files 1 and 2, attaches the library and opens a handle for each, as first_ and
// second_.
void RecordFileTest::SetUp() {
  db_ = OpenNoteDatabase(path(), /*create=*/true);
  ASSERT_NE(db_, nullptr);
  std::string error;
  ASSERT_EQ(notestore::Exec(db_,
                            "INSERT INTO note_file VALUES (1, 'MRTX01'),"
                            " (2, 'MRTX02')",
                            &error),
            SQLITE_OK)
      << error;
  InitMidWare(78);
  RecordFileAttach(db_);
  first_ = RecordFileOpenHandle(1);
  second_ = RecordFileOpenHandle(2);
  ASSERT_GE(first_, 0);
  ASSERT_GE(second_, 0);
}

void RecordFileTest::TearDown() {
  RecordFileDetach();
  sqlite3_close(db_);
}

void RecordFileTest::Add(int handle, const std::vector<RecordBytes>& records) {
  for (const RecordBytes& record : records) {
    // The assertion returns from Add at the first failed put, so later records are not added.
    ASSERT_EQ(fsputs(handle, record.data(), kNoteRecordLength), 0);
  }
}

// Positions on the probe and reads the first record with fsget, then follows it with fsgetn. The
// walk ends at the first record that keep rejects, at the end of the records, or at kMostRecords.
// Nothing behind the probe gives an empty list.
std::vector<RecordBytes> RecordFileTest::Walk(
    int handle, const RecordBytes& probe,
    const std::function<bool(const RecordBytes&)>& keep) {
  std::vector<RecordBytes> records;
  RecordBytes record = probe;
  const int position = fspos(handle, 1, record.data());
  EXPECT_GE(position, 0);
  if (position == kFsPosNothingBehind) return records;
  int rc = fsget(handle, 1, record.data(), kNoteRecordLength);
  // A bound, so that a library that walks in circles fails the test.
  constexpr size_t kMostRecords = 100000;
  while (rc == kFsRecordRead && keep(record) && records.size() < kMostRecords) {
    records.push_back(record);
    rc = fsgetn(handle, 1, record.data(), kNoteRecordLength);
  }
  // Any code other than a read record or the end of the records fails the test.
  EXPECT_TRUE(rc == kFsRecordRead || rc == kFsEndOfRecords) << rc;
  return records;
}

}  // namespace recordfiletest
