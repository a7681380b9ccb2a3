// The database file: one SQLite file holds every note file of a database.
//
//   note_file(id, name)     one row per note file; id gives the hand-out
//                           order (the order of import)
//   note_key(file, RecordType, PTID, Sequence, NoteTitle, body)
//                           one row per record, keyed by the note file and
//                           the four key-1 columns (note_key.h); `body` is
//                           the id of its body, which no other key names
//   note_body(id, body)     the record's bytes but its title (note_body.h)
//   note_record             a view of whole records, (file, RecordType, PTID,
//                           Sequence, NoteTitle, record), through which
//                           records can also be added, changed and removed
//   note                    a view for people: signed PTID, Sequence, Date
//                           and Time, trimmed title
//   journal_run, journal_note
//                           the change journal (journal.h): made by the first
//                           run that writes to it, so a database may lack it
//
// The file carries kApplicationId so that a foreign SQLite file is refused.
#ifndef PLATFORM_STORE_SCHEMA_H_
#define PLATFORM_STORE_SCHEMA_H_

#include <sqlite3.h>

#include <string>

namespace notestore {

constexpr int kApplicationId = 0x51534e44;  // "QSND"
constexpr int kSchemaVersion = 2;
// Large enough that a body row stays on its b-tree page, with no overflow
// page to follow per record, and that a walk reads few pages; a retitle
// writes one key page per note. Chosen by measurement (docs/store.md).
constexpr int kPageSize = 16384;

// Creates the schema in an empty database. Returns an SQLite result code and
// sets *error on failure.
int CreateSchema(sqlite3* db, std::string* error);

// Whether `db` is a note database of this version; if not, *why says what is
// missing. A file that is not an SQLite database at all fails here too.
bool HasSchema(sqlite3* db, std::string* why);

// Creates the change journal's tables (journal.h) unless they exist.
// Returns an SQLite result code and sets *error on failure.
int CreateJournalTables(sqlite3* db, std::string* error);

// Whether `db` holds the change journal's tables. False too when the check
// fails, with *rc its SQLite result code (SQLITE_OK otherwise).
bool HasJournalTables(sqlite3* db, int* rc);

// Runs SQLite's integrity check on the note_file table and its index of
// names, by which a note file is found by name: a damaged index finds no
// note file of a name that the table lists. Sets *problem to the first
// complaint, or "" when the two are whole. Returns an SQLite result code. The
// table is small, so the check costs little beside a walk of the records.
int CheckNoteFileTable(sqlite3* db, std::string* problem);

// Settings every connection that writes uses: WAL journal, commits durable
// against a crash of the process (synchronous=NORMAL), a busy timeout of 0.
int ConfigureConnection(sqlite3* db, std::string* error);

// Runs `sql` (one or more statements, no results wanted). Returns an SQLite
// result code and sets *error on failure.
int Exec(sqlite3* db, const char* sql, std::string* error);

}  // namespace notestore

#endif  // PLATFORM_STORE_SCHEMA_H_
