// The reference table: the records of a note database in the plainest layout
// SQLite offers them, so that the benchmark can judge the store's own layout
// against it.
//
//   CREATE TABLE ref(file INTEGER NOT NULL, k BLOB NOT NULL,
//                    record BLOB NOT NULL, PRIMARY KEY(file, k))
//     WITHOUT ROWID;                                   16 KiB pages, WAL
//
// `file` is the note file's id, `k` its key 1 as kReferenceKeyLength bytes
// whose byte order (memcmp) is key order, `record` all the record's bytes.
#ifndef BENCH_REFERENCE_REFERENCE_TABLE_H_
#define BENCH_REFERENCE_REFERENCE_TABLE_H_

#include <sqlite3.h>

#include <string>

#include "libraries/note_layout.h"
#include "store/note_key.h"

namespace benchref {

// RecordType, PTID, Sequence, then the title bytes.
constexpr int kReferenceKeyLength = 2 + 4 + 4 + kNoteTitleWidth;

// Fixed here rather than taken from the store, so that the yardstick stays
// the same whatever the store's layout becomes.
constexpr int kReferencePageSize = 16384;

// Writes `key` to out[0 .. kReferenceKeyLength - 1]: RecordType plus 0x8000
// (so that the signed order becomes the unsigned one) as 16 bits, then PTID
// and Sequence as 32 bits, all big-endian, then the 50 title bytes.
void EncodeReferenceKey(const notestore::NoteKey& key, unsigned char* out);

// Creates the reference table in `ref`, an empty database, and copies every
// record of the note database `notes` into it. Returns true, or false with
// *error set; a failed copy may leave a partial table behind.
bool CopyToReference(sqlite3* notes, sqlite3* ref, std::string* error);

}  // namespace benchref

#endif  // BENCH_REFERENCE_REFERENCE_TABLE_H_
