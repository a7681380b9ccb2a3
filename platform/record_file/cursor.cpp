#include "record_file/cursor.h"

#include <cstring>

#include "libraries/note_layout.h"

namespace recordfile {

namespace {

// The statements of the ranges (cursor.h), in order; the first range has
// one for each bound. Parameter 1 is the note file, 2 to 5 the key columns
// of the seek's key, as many as the range uses. They are this library's way
// of walking the primary key, chosen by measurement (docs/store.md), so they
// live with the cursor that steps through them rather than in the store.
const char* const kRangeSql[] = {
    "SELECT record, RecordType, PTID, Sequence, NoteTitle FROM note_record"
    " WHERE file = ?1 AND RecordType = ?2 AND PTID = ?3 AND Sequence = ?4"
    " AND NoteTitle >= ?5 ORDER BY NoteTitle",
    "SELECT record, RecordType, PTID, Sequence, NoteTitle FROM note_record"
    " WHERE file = ?1 AND RecordType = ?2 AND PTID = ?3 AND Sequence = ?4"
    " AND NoteTitle > ?5 ORDER BY NoteTitle",
    "SELECT record, RecordType, PTID, Sequence, NoteTitle FROM note_record"
    " WHERE file = ?1 AND RecordType = ?2 AND PTID = ?3 AND Sequence > ?4"
    " ORDER BY Sequence, NoteTitle",
    "SELECT record, RecordType, PTID, Sequence, NoteTitle FROM note_record"
    " WHERE file = ?1 AND RecordType = ?2 AND PTID > ?3"
    " ORDER BY PTID, Sequence, NoteTitle",
    "SELECT record, RecordType, PTID, Sequence, NoteTitle FROM note_record"
    " WHERE file = ?1 AND RecordType > ?2"
    " ORDER BY RecordType, PTID, Sequence, NoteTitle",
};

// Whether the key columns of the row `stmt` stands on (columns 1 to 4) are
// those of `record`, its kNoteRecordLength bytes. They are stored apart, so
// a damaged or hand-edited row can carry a key its bytes do not have; such a
// row must never be read, or a delete by the bytes' key would miss it.
bool KeyColumnsMatch(sqlite3_stmt* stmt, const unsigned char* record) {
  const notestore::NoteKey key = notestore::KeyOfRecord(record);
  return sqlite3_column_int64(stmt, 1) == key.record_type &&
         sqlite3_column_int64(stmt, 2) == key.ptid &&
         sqlite3_column_int64(stmt, 3) == key.sequence &&
         sqlite3_column_type(stmt, 4) == SQLITE_BLOB &&
         sqlite3_column_bytes(stmt, 4) == kNoteTitleWidth &&
         std::memcmp(sqlite3_column_blob(stmt, 4), key.title,
                     kNoteTitleWidth) == 0;
}

}  // namespace

int Cursor::Seek(const notestore::NoteKey& key, Bound bound) {
  Stop();
  origin_ = key;
  bound_ = bound;
  return Enter(0);
}

int Cursor::Next() {
  const int rc = Land(running_, sqlite3_step(running_));
  return rc == SQLITE_DONE ? Enter(range_ + 1) : rc;
}

void Cursor::Stop() {
  if (running_ == nullptr) return;
  sqlite3_reset(running_);
  running_ = nullptr;
  record_ = nullptr;
}

int Cursor::Enter(int range) {
  for (; range < kRanges; ++range) {
    const int index = range == 0 && bound_ == Bound::kAtOrAfter ? 0 : range + 1;
    notestore::Statement* stmt = &statements_[index];
    int rc = notestore::PrepareOnce(db_, kRangeSql[index], stmt);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_bind_int64(stmt->get(), 1, file_id_);
    if (rc == SQLITE_OK) {
      rc = notestore::BindKey(stmt->get(), 2, origin_, kRanges - range);
    }
    if (rc != SQLITE_OK) return notestore::ExtendedCode(db_, rc);
    range_ = range;
    rc = Land(stmt->get(), sqlite3_step(stmt->get()));
    if (rc != SQLITE_DONE) return rc;
  }
  return SQLITE_DONE;
}

int Cursor::Land(sqlite3_stmt* stmt, int rc) {
  if (rc == SQLITE_ROW) {
    const auto* record =
        static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 0));
    if (sqlite3_column_bytes(stmt, 0) != kNoteRecordLength) {
      rc = SQLITE_CORRUPT;
    } else if (!KeyColumnsMatch(stmt, record)) {
      rc = kKeyMismatch;
    } else {
      running_ = stmt;
      record_ = record;
      return rc;
    }
  } else if (rc != SQLITE_DONE) {
    rc = notestore::ExtendedCode(db_, rc);
  }
  sqlite3_reset(stmt);
  running_ = nullptr;
  record_ = nullptr;
  return rc;
}

}  // namespace recordfile
