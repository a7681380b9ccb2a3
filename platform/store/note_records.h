// The records of note files (schema.h): the statements on note_key and
// note_body that more than one part of the tree runs, and the reading of a
// record back from a select. Each statement names a record by its note file
// and its key in one parameter order, that of the key row's columns: the
// note file, then the four key columns (note_key.h).
//
// The record-file library's cursor keeps its range statements to itself
// (record_file/cursor.h): they are its way of walking, not the table's. They
// select what kSelectRecords selects.
#ifndef PLATFORM_STORE_NOTE_RECORDS_H_
#define PLATFORM_STORE_NOTE_RECORDS_H_

#include <sqlite3.h>

#include <cstdint>

#include "store/note_key.h"
#include "store/statement.h"

// The start of every select of records: column 0 holds the stored body (or
// NULL when the key row's body is missing), columns 1 to 4 the key columns,
// column 5 the id that the key row gives its body. A macro, so that each
// select is one string literal.
#define NOTESTORE_SELECT_RECORDS                                         \
  "SELECT b.body, k.RecordType, k.PTID, k.Sequence, k.NoteTitle, k.body" \
  " FROM note_key AS k LEFT JOIN note_body AS b ON b.id = k.body"

namespace notestore {

// What the row of a select of records stands on.
enum class RowState {
  kSound,        // a whole record
  kDamaged,      // no body, or a body or title of the wrong length
  kKeyMismatch,  // key columns that are not the key fields of the body
};

// The parts of a whole row of a select of records: pointers into the row,
// valid until its statement steps again or is reset.
struct RecordRow {
  const unsigned char* body = nullptr;   // kBodyLength bytes
  const unsigned char* title = nullptr;  // kNoteTitleWidth bytes
  int64_t body_id = 0;                   // the id the key row gives its body
};

// Examines the row that `stmt`, a select of records, stands on, and sets
// *row to its parts unless it is kDamaged. Each column is fetched once.
RowState CheckRecordRow(sqlite3_stmt* stmt, RecordRow* row);

// Writes the kNoteRecordLength bytes of the record whose parts CheckRecordRow
// gave in `row` to `record`.
void CopyRecordRow(const RecordRow& row, unsigned char* record);

// Prepares into *stmt, once, the add of `record` (kNoteRecordLength bytes)
// to note file `file` as a whole: its body and its key row, in one
// statement. The bytes are not copied: they must stay as they are until the
// statement has been stepped. One step gives SQLITE_DONE, or
// SQLITE_CONSTRAINT_PRIMARYKEY when a record with the same key is there
// already (and nothing is added); reset the statement after it. Returns an
// SQLite result code.
int PrepareInsert(sqlite3* db, int64_t file, const unsigned char* record,
                  Statement* stmt);

// As PrepareInsert, for the add of the key row of `record` alone, naming
// body `body`, which holds the body of `record` and which no key row names.
int PrepareInsertKey(sqlite3* db, int64_t file, const unsigned char* record,
                     int64_t body, Statement* stmt);

// As PrepareInsert, for the delete of the key row of note file `file` that
// has the key of `record`; its body stays stored. One step gives SQLITE_DONE,
// after which sqlite3_changes() tells whether there was such a row.
int PrepareDeleteKey(sqlite3* db, int64_t file, const unsigned char* record,
                     Statement* stmt);

// Prepares into *stmt, once, the delete of body `body`. One step gives
// SQLITE_DONE.
int PrepareDeleteBody(sqlite3* db, int64_t body, Statement* stmt);

// Prepares into *stmt, afresh, the select of every record of note file `file`
// in key order, with the columns of NOTESTORE_SELECT_RECORDS. The select
// walks the primary key: no sort step. Returns an SQLite result code.
int PrepareRecordsInKeyOrder(sqlite3* db, int64_t file, Statement* stmt);

// Prepares into *stmt, once, the select of the records of note file `file`
// whose RecordType and PTID are those of `group` (its other fields are not
// looked at), in key order, with the columns of NOTESTORE_SELECT_RECORDS:
// one patient's records of one type, found by one range search of the
// primary key. A statement held already is reset and bound afresh. Returns an
// SQLite result code.
int PrepareGroupInKeyOrder(sqlite3* db, int64_t file, const NoteKey& group,
                           Statement* stmt);

// Sets *count to the number of records of note file `file`. Returns an SQLite
// result code.
int CountRecords(sqlite3* db, int64_t file, int64_t* count);

// As CountRecords, for the records of note file `file` whose RecordType and
// PTID are those of `group`.
int CountGroupRecords(sqlite3* db, int64_t file, const NoteKey& group,
                      int64_t* count);

// Sets *unpaired to the number of stored bodies and key rows that are not
// in pairs of one key row naming one body: bodies that no key row names,
// key rows whose body is missing, and second key rows naming one body. Only
// a damaged or hand-edited database has any. Reads every key row and body.
// Returns an SQLite result code.
int CountUnpairedRows(sqlite3* db, int64_t* unpaired);

// Sets *misplaced to the number of key rows that stand, in the order the
// table's B-tree holds them, not behind the row before them in key order
// (note file, then key 1), or that name no note file. Only a damaged page
// leaves any, and SQLite's quick check does not see them; a search of the
// B-tree then misses records. Reads every key row. Returns an SQLite result
// code.
int CountMisplacedKeyRows(sqlite3* db, int64_t* misplaced);

}  // namespace notestore

#endif  // PLATFORM_STORE_NOTE_RECORDS_H_
