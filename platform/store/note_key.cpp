/*
 * Decodes a note record's key fields from its bytes and moves them between those bytes, NoteKey
 * values and SQLite statement columns and parameters. KeyOfRecord decodes; SameKey and CompareKeys
 * give equality and key-1 order; KeyColumnsMatch checks a row's key columns against the bytes, and
 * BindKey binds a key to parameters. Both bind and check PTID and Sequence as non-negative 64-bit
 * integers, so SQL order matches their unsigned order.
 */
#include "store/note_key.h"

#include <cstring>

namespace notestore {

NoteKey KeyOfRecord(const unsigned char* record) {
  NoteKey key;
  key.record_type = DecodeFixed16(record + kRecordTypeOffset);
  // The cast keeps the decoded value unsigned: bytes that decode to -1 give 4294967295.
  key.ptid = static_cast<uint32_t>(DecodeFixed32(record + kPtidOffset));
  key.sequence = static_cast<uint32_t>(DecodeFixed32(record + kSequenceOffset));
  std::memcpy(key.title, record + kNoteTitleOffset, kNoteTitleWidth);
  return key;
}

bool SameKey(const unsigned char* a, const unsigned char* b) {
  // Adjacency lets PTID and Sequence be compared as one 8-byte run. Equal bytes mean equal fields
  // whatever the byte order.
  static_assert(kSequenceOffset == kPtidOffset + 4, "PTID, Sequence adjacent");
  return std::memcmp(a + kPtidOffset, b + kPtidOffset, 8) == 0 &&
         std::memcmp(a + kRecordTypeOffset, b + kRecordTypeOffset, 2) == 0 &&
         std::memcmp(a + kNoteTitleOffset, b + kNoteTitleOffset,
                     kNoteTitleWidth) == 0;
}

int CompareKeys(const NoteKey& a, const NoteKey& b) {
  if (a.record_type != b.record_type)
    return a.record_type < b.record_type ? -1 : 1;
  if (a.ptid != b.ptid) return a.ptid < b.ptid ? -1 : 1;
  if (a.sequence != b.sequence) return a.sequence < b.sequence ? -1 : 1;
  // The title is compared bytewise as unsigned, so the result may be any negative or positive
  // value, not only -1 or 1.
  return std::memcmp(a.title, b.title, kNoteTitleWidth);
}

bool KeyColumnsMatch(sqlite3_stmt* stmt, int firstColumn,
                     const unsigned char* bytes) {
  // The title is not compared. PTID and Sequence are cast to uint32_t as BindKey stores them, so a
  // PTID of 4294967295 matches a column holding 4294967295, not -1.
  return sqlite3_column_int64(stmt, firstColumn) ==
             DecodeFixed16(bytes + kRecordTypeOffset) &&
         sqlite3_column_int64(stmt, firstColumn + 1) ==
             static_cast<uint32_t>(DecodeFixed32(bytes + kPtidOffset)) &&
         sqlite3_column_int64(stmt, firstColumn + 2) ==
             static_cast<uint32_t>(DecodeFixed32(bytes + kSequenceOffset));
}

// Binding stops at the first failure. With columns 0, nothing is bound and SQLITE_OK is returned.
int BindKey(sqlite3_stmt* stmt, int first, const NoteKey& key, int columns) {
  int rc = SQLITE_OK;
  if (columns > 0) rc = sqlite3_bind_int(stmt, first, key.record_type);
  if (rc == SQLITE_OK && columns > 1) {
    rc = sqlite3_bind_int64(stmt, first + 1, key.ptid);
  }
  if (rc == SQLITE_OK && columns > 2) {
    rc = sqlite3_bind_int64(stmt, first + 2, key.sequence);
  }
  if (rc == SQLITE_OK && columns > 3) {
    // SQLITE_TRANSIENT makes SQLite copy the title, so `key` may be a temporary, as KeyOfRecord's
    // result is.
    rc = sqlite3_bind_blob(stmt, first + 3, key.title, kNoteTitleWidth,
                           SQLITE_TRANSIENT);
  }
  return rc;
}

}  // namespace notestore
