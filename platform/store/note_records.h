// The records of note files (schema.h): the statements on note_record that
// more than one part of the tree runs. Each names a record by its note file
// and its key in one parameter order, that of the table's columns: the note
// file, the four key columns (note_key.h), then the record bytes.
//
// The record-file library's cursor keeps its range statements to itself
// (record_file/cursor.h): they are its way of walking, not the table's.
#ifndef PLATFORM_STORE_NOTE_RECORDS_H_
#define PLATFORM_STORE_NOTE_RECORDS_H_

#include <sqlite3.h>

#include <cstdint>

#include "store/statement.h"

namespace notestore {

// Prepares into *stmt, once, the insert of a record, and binds `record`
// (kNoteRecordLength bytes) for note file `file`. The bytes are not copied:
// they must stay as they are until the statement has been stepped. One step
// gives SQLITE_DONE, or SQLITE_CONSTRAINT_PRIMARYKEY when a record with the
// same key is there already; reset the statement after it. Returns an SQLite
// result code.
int PrepareInsert(sqlite3* db, int64_t file, const unsigned char* record,
                  Statement* stmt);

// As PrepareInsert, for the delete of the record of note file `file` that
// has the key of `record`. After the step, sqlite3_changes tells whether
// there was one.
int PrepareDelete(sqlite3* db, int64_t file, const unsigned char* record,
                  Statement* stmt);

// Prepares into *stmt, afresh, the select of every record of note file `file`
// in key order; column 0 of each row holds the stored record bytes, which a
// damaged file may hold at another length than kNoteRecordLength, and
// columns 1 to 4 its key columns, for KeyColumnsMatch (note_key.h). The select
// walks the primary key: no sort step. Returns an SQLite result code.
int PrepareRecordsInKeyOrder(sqlite3* db, int64_t file, Statement* stmt);

// Sets *count to the number of records of note file `file`. Returns an SQLite
// result code.
int CountRecords(sqlite3* db, int64_t file, int64_t* count);

}  // namespace notestore

#endif  // PLATFORM_STORE_NOTE_RECORDS_H_
