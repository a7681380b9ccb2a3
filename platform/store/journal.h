// The change journal: a row for each run of the repair (or of an undo) and a
// row for each note it retitled, written by the record-file library in the
// transaction that rewrites the note, so that it is exact after any kill or
// failure. Its tables (schema.h) are made by the first run that writes to
// them; a database made before them has none, and readers must allow that.
#ifndef PLATFORM_STORE_JOURNAL_H_
#define PLATFORM_STORE_JOURNAL_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libraries/note_layout.h"
#include "store/statement.h"

namespace notestore {

// A run as its row holds it.
struct JournalRun {
  int64_t id = 0;
  std::string started;   // local time, "YYYY-MM-DD hh:mm:ss"
  std::string program;   // the program's name, e.g. "Quillstone"
  std::string version;   // its version
  std::string path;      // the database path as the program opened it
  std::string finished;  // when it finished; empty when it did not
};

// A retitled note as its row holds it. The note is the chain of `records`
// records from the head's Sequence down, of its note file, PTID and
// RecordType, which carried `old_title` and carries `new_title`.
struct JournalNote {
  int64_t id = 0;
  int64_t run = 0;
  int64_t file = 0;
  std::string file_name;
  int16_t record_type = 0;
  uint32_t ptid = 0;
  uint32_t sequence = 0;  // the head's
  int32_t date = 0;       // the head's Date and Time
  int32_t time = 0;
  unsigned char old_title[kNoteTitleWidth] = {};
  unsigned char new_title[kNoteTitleWidth] = {};
  int64_t records = 0;
  uint64_t digest = 0;      // DigestRecord over its records as the run left
                            // them, head first
  bool title_only = false;  // the run changed no byte of them but the title
};

// The digest of a chain: start at kDigestSeed and fold in each record
// (kNoteRecordLength bytes) from the head down. Any changed byte, record
// added or record taken away changes it, barring a 64-bit coincidence.
constexpr uint64_t kDigestSeed = 0x9e3779b97f4a7c15ULL;
uint64_t DigestRecord(uint64_t digest, const unsigned char* record);

// The local time now as the journal writes it.
std::string JournalTimeNow();

// The row of a run of this process that starts now on the database at
// `path` (as the process opened it).
JournalRun StartingRun(const std::string& path);

// Adds the row of `run` (its id and finished ignored) and sets *id. Returns
// an SQLite result code.
int InsertJournalRun(sqlite3* db, const JournalRun& run, int64_t* id);

// Records that run `run` finished at `finished`. Returns an SQLite result
// code.
int MarkJournalRunFinished(sqlite3* db, int64_t run,
                           const std::string& finished);

// Adds the row of `note` (its id and file_name ignored: the name is that of
// note file `file`) through the statement kept in *stmt. Returns an SQLite
// result code.
int InsertJournalNote(sqlite3* db, const JournalNote& note, Statement* stmt);

// Every run, in order. Returns an SQLite result code.
int ReadJournalRuns(sqlite3* db, std::vector<JournalRun>* runs);

// The notes of run `run`, or of every run when `run` is 0, in the order they
// were written. Returns an SQLite result code.
int ReadJournalNotes(sqlite3* db, int64_t run, std::vector<JournalNote>* notes);

}  // namespace notestore

#endif  // PLATFORM_STORE_JOURNAL_H_
