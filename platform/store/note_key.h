// The key of a note record in key-1 order, and its columns in the database.
#ifndef PLATFORM_STORE_NOTE_KEY_H_
#define PLATFORM_STORE_NOTE_KEY_H_

#include <sqlite3.h>

#include <cstdint>

#include "libraries/note_layout.h"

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

// Whether two kNoteRecordLength-byte records have the same key: the same
// bytes in the four key fields. Cheaper than comparing decoded keys.
bool SameKey(const unsigned char* a, const unsigned char* b);

// <0, 0 or >0 as `a` sorts before, with or after `b` in key-1 order.
int CompareKeys(const NoteKey& a, const NoteKey& b);

// Whether the key columns of the row `stmt` stands on, from column
// `firstColumn` on in the order RecordType, PTID, Sequence, are the key
// fields of `bytes`: a stored body (note_body.h) or a record, whose key
// fields lie at the same offsets. They are stored apart from the bytes, so a
// damaged or hand-edited row can carry a key its bytes do not have: such a
// row must be refused as damage, or a delete by the bytes' key would miss it
// and an add would double it. The title is kept in the key row alone.
bool KeyColumnsMatch(sqlite3_stmt* stmt, int firstColumn,
                     const unsigned char* bytes);

// The key columns of note_key, in key-1 order.
constexpr int kKeyColumns = 4;  // RecordType, PTID, Sequence, NoteTitle

// Binds the first `columns` key columns of `key` to the parameters from
// `first` on, in the column order RecordType, PTID, Sequence, NoteTitle.
// Returns an SQLite result code.
int BindKey(sqlite3_stmt* stmt, int first, const NoteKey& key,
            int columns = kKeyColumns);

}  // namespace notestore

#endif  // PLATFORM_STORE_NOTE_KEY_H_
