#include "record_file/cursor.h"

#include <cstring>

#include "libraries/note_layout.h"
#include "store/note_records.h"

namespace recordfile {

namespace {

// The statements of the ranges (cursor.h), in order, each with its bound on
// the range's column strict (after) and inclusive (at or after). Parameter 1
// is the note file, 2 to 5 the key columns of the seek's key, as many as the
// range uses. They are this library's way of walking the primary key, chosen
// by measurement (docs/store.md), so they live with the cursor that steps
// through them rather than in the store.
#define QS_SELECT_RECORD NOTESTORE_SELECT_RECORDS " WHERE k.file = ?1 AND "
const char* const kRangeSql[notestore::kKeyColumns][2] = {
    {QS_SELECT_RECORD
     "RecordType = ?2 AND PTID = ?3 AND Sequence = ?4 AND NoteTitle > ?5"
     " ORDER BY NoteTitle",
     QS_SELECT_RECORD
     "RecordType = ?2 AND PTID = ?3 AND Sequence = ?4 AND NoteTitle >= ?5"
     " ORDER BY NoteTitle"},
    {QS_SELECT_RECORD "RecordType = ?2 AND PTID = ?3 AND Sequence > ?4"
                      " ORDER BY Sequence, NoteTitle",
     QS_SELECT_RECORD "RecordType = ?2 AND PTID = ?3 AND Sequence >= ?4"
                      " ORDER BY Sequence, NoteTitle"},
    {QS_SELECT_RECORD
     "RecordType = ?2 AND PTID > ?3 ORDER BY PTID, Sequence, NoteTitle",
     QS_SELECT_RECORD
     "RecordType = ?2 AND PTID >= ?3 ORDER BY PTID, Sequence, NoteTitle"},
    {QS_SELECT_RECORD
     "RecordType > ?2 ORDER BY RecordType, PTID, Sequence, NoteTitle",
     QS_SELECT_RECORD
     "RecordType >= ?2 ORDER BY RecordType, PTID, Sequence, NoteTitle"},
};
#undef QS_SELECT_RECORD

// The first range of a seek for the records at or after (inclusive) or after
// `key`. At or after a key whose trailing columns hold their smallest values
// (a zero title, then Sequence 0, then PTID 0), the first ranges together
// are one inclusive range on an earlier column: the program's probes are
// such keys, and each range skipped is a statement not run.
int FirstRange(const notestore::NoteKey& key, bool inclusive) {
  if (!inclusive) return 0;
  static const unsigned char kZeroTitle[kNoteTitleWidth] = {};
  if (std::memcmp(key.title, kZeroTitle, kNoteTitleWidth) != 0) return 0;
  if (key.sequence != 0) return 1;
  return key.ptid != 0 ? 2 : 3;
}

}  // namespace

int Cursor::Seek(const notestore::NoteKey& key, Bound bound) {
  Stop();
  origin_ = key;
  first_range_ = FirstRange(key, bound == Bound::kAtOrAfter);
  inclusive_ = bound == Bound::kAtOrAfter;
  return Enter(first_range_);
}

int Cursor::Next() {
  const int rc = Land(running_, sqlite3_step(running_));
  return rc == SQLITE_DONE ? Enter(range_ + 1) : rc;
}

void Cursor::Stop() {
  if (running_ == nullptr) return;
  sqlite3_reset(running_);
  running_ = nullptr;
}

int Cursor::Enter(int range) {
  for (; range < kRanges; ++range) {
    // Only the seek's first range holds records with its key's value in the
    // range's column.
    const int inclusive = range == first_range_ && inclusive_ ? 1 : 0;
    notestore::Statement* stmt = &statements_[range][inclusive];
    int rc = notestore::PrepareOnce(db_, kRangeSql[range][inclusive], stmt);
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
    switch (notestore::CheckRecordRow(stmt, &row_)) {
      case notestore::RowState::kSound:
        running_ = stmt;
        return rc;
      case notestore::RowState::kDamaged:
        rc = SQLITE_CORRUPT;
        break;
      case notestore::RowState::kKeyMismatch:
        rc = kKeyMismatch;
        break;
    }
  } else if (rc != SQLITE_DONE) {
    rc = notestore::ExtendedCode(db_, rc);
  }
  sqlite3_reset(stmt);
  running_ = nullptr;
  return rc;
}

void Cursor::CopyRecord(unsigned char* record) const {
  notestore::CopyRecordRow(row_, record);
}

}  // namespace recordfile
