// The key of a note record in key-1 order, and its columns in the database.
#ifndef PLATFORM_STORE_NOTE_KEY_H_
#define PLATFORM_STORE_NOTE_KEY_H_

#include <sqlite3.h>

#include <cstdint>

#include "notes/note_layout.h"

namespace notestore {

// Key 1: RecordType (signed), then PTID and Sequence (both unsigned, so 0 is
// the smallest and -1 the largest), then the title bytes (unsigned).
struct NoteKey {
  int16_t record_type;
  uint32_t ptid;
  uint32_t sequence;
  unsigned char title[kNoteTitleWidth];
};

// Reads the key fields of a kNoteRecordLength-byte record.
NoteKey KeyOfRecord(const unsigned char* record);

// <0, 0 or >0 as `a` sorts before, with or after `b` in key-1 order.
int CompareKeys(const NoteKey& a, const NoteKey& b);

// Binds the key to the four parameters first..first+3, in the column order
// RecordType, PTID, Sequence, NoteTitle. Returns an SQLite result code.
int BindKey(sqlite3_stmt* stmt, int first, const NoteKey& key);

}  // namespace notestore

#endif  // PLATFORM_STORE_NOTE_KEY_H_
