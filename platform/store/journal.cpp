/*
 * Writes and reads the journal's two tables through SQLite: a run row is inserted when a run
 * starts, then updated with its finish time. Each retitled note gets a row through one statement
 * kept by the caller, so a run's many inserts reuse it. DigestRecord folds a note's records into
 * the 64-bit value stored with each note row. The readers return rows in id order, which is
 * insertion order. Every function returns an SQLite result code, extended through ExtendedCode
 * where a step or prepare fails.
 */
#include "store/journal.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace notestore {

namespace {

constexpr char kInsertRunSql[] =
    "INSERT INTO journal_run(started, program, version, path)"
    " VALUES (?, ?, ?, ?)";
constexpr char kFinishRunSql[] =
    "UPDATE journal_run SET finished = ? WHERE id = ?";
// Parameter ?2 is used twice: as the file id and to look up the file's name, so the name is copied
// into the row as it stands when the note is written.
constexpr char kInsertNoteSql[] =
    "INSERT INTO journal_note(run, file, file_name, RecordType, PTID,"
    " Sequence, Date, Time, old_title, new_title, records, digest,"
    " title_only) VALUES (?1, ?2, (SELECT name FROM note_file WHERE id = ?2),"
    " ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr char kSelectRunsSql[] =
    "SELECT id, started, program, version, path, finished FROM journal_run"
    " ORDER BY id";
// Binding 0 to ?1 makes the first test true for every row, so all runs' notes are returned.
constexpr char kSelectNotesSql[] =
    "SELECT id, run, file, file_name, RecordType, PTID, Sequence, Date, Time,"
    " old_title, new_title, records, digest, title_only FROM journal_note"
    " WHERE ?1 = 0 OR run = ?1 ORDER BY id";

// The multiplier of a 64-bit mix that spreads every input bit over the
// whole word (the finaliser of MurmurHash3).
constexpr uint64_t kMixMultiplier = 0xff51afd7ed558ccdULL;

// Xors the word in, multiplies, then folds the high bits down so later words depend on every
// earlier bit.
uint64_t Mix(uint64_t digest, uint64_t word) {
  digest = (digest ^ word) * kMixMultiplier;
  return digest ^ (digest >> 29);
}

std::string Text(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  // A NULL column, such as `finished` of a run that never finished, yields the empty string.
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// Pads the title with spaces to kNoteTitleWidth and truncates longer values; a NULL column leaves
// all spaces.
void CopyTitle(sqlite3_stmt* stmt, int column, unsigned char* title) {
  std::memset(title, ' ', kNoteTitleWidth);
  const int length = sqlite3_column_bytes(stmt, column);
  const void* blob = sqlite3_column_blob(stmt, column);
  if (blob != nullptr) {
    std::memcpy(title, blob,
                length < kNoteTitleWidth ? length : kNoteTitleWidth);
  }
}

// Steps `stmt` to its end. Returns an SQLite result code.
int RunToEnd(sqlite3* db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  return rc == SQLITE_DONE ? SQLITE_OK : ExtendedCode(db, rc);
}

}  // namespace

// Mixes the record in 8-byte words in memory order, then mixes the remaining bytes zero-filled to
// a word; e.g. 1822 bytes give 227 words and a 6-byte tail. The tail is mixed even when empty, as
// a zero word.
uint64_t DigestRecord(uint64_t digest, const unsigned char* record) {
  int offset = 0;
  for (; offset + 8 <= kNoteRecordLength; offset += 8) {
    uint64_t word = 0;
    std::memcpy(&word, record + offset, sizeof word);
    digest = Mix(digest, word);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, record + offset, kNoteRecordLength - offset);
  return Mix(digest, tail);
}

std::string JournalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct, so no shared static buffer is involved.
  localtime_r(&now, &local);
  char text[32];
  // The formatted text is 19 characters and fits the 32-byte buffer.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Only started, program, version and path are set; id and finished stay at their defaults until
// the row is inserted and finished.
JournalRun StartingRun(const std::string& path) {
  JournalRun run;
  run.started = JournalTimeNow();
  run.program = program_invocation_short_name;
  run.version = QUILLSTONE_VERSION;
  run.path = path;
  return run;
}

int InsertJournalRun(sqlite3* db, const JournalRun& run, int64_t* id) {
  Statement stmt;
  int rc = Prepare(db, kInsertRunSql, &stmt);
  if (rc != SQLITE_OK) return ExtendedCode(db, rc);
  // SQLITE_TRANSIENT makes SQLite copy each string, so `run` need not outlive the bind.
  sqlite3_bind_text(stmt.get(), 1, run.started.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt.get(), 2, run.program.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt.get(), 3, run.version.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt.get(), 4, run.path.c_str(), -1, SQLITE_TRANSIENT);
  rc = RunToEnd(db, stmt.get());
  // The new row's id comes from the connection's last insert, read right after the step that made
  // it.
  if (rc == SQLITE_OK) *id = sqlite3_last_insert_rowid(db);
  return rc;
}

// An id with no row updates nothing and still returns SQLITE_OK.
int MarkJournalRunFinished(sqlite3* db, int64_t run,
                           const std::string& finished) {
  Statement stmt;
  const int rc = Prepare(db, kFinishRunSql, &stmt);
  if (rc != SQLITE_OK) return ExtendedCode(db, rc);
  sqlite3_bind_text(stmt.get(), 1, finished.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(stmt.get(), 2, run);
  return RunToEnd(db, stmt.get());
}

int InsertJournalNote(sqlite3* db, const JournalNote& note, Statement* stmt) {
  int rc = PrepareOnce(db, kInsertNoteSql, stmt);
  if (rc != SQLITE_OK) return ExtendedCode(db, rc);
  sqlite3_stmt* s = stmt->get();
  sqlite3_bind_int64(s, 1, note.run);
  sqlite3_bind_int64(s, 2, note.file);
  sqlite3_bind_int(s, 3, note.record_type);
  sqlite3_bind_int64(s, 4, note.ptid);
  sqlite3_bind_int64(s, 5, note.sequence);
  sqlite3_bind_int(s, 6, note.date);
  sqlite3_bind_int(s, 7, note.time);
  // The title bytes are bound without copying; they are read by the step below, before this
  // function returns.
  sqlite3_bind_blob(s, 8, note.old_title, kNoteTitleWidth, SQLITE_STATIC);
  sqlite3_bind_blob(s, 9, note.new_title, kNoteTitleWidth, SQLITE_STATIC);
  sqlite3_bind_int64(s, 10, note.records);
  // The unsigned digest is stored as its signed bit pattern; ReadJournalNotes casts it back, so
  // the round trip is exact.
  sqlite3_bind_int64(s, 11, static_cast<int64_t>(note.digest));
  sqlite3_bind_int(s, 12, note.title_only ? 1 : 0);
  rc = RunToEnd(db, s);
  // Resetting lets the kept statement be bound and stepped again on the next call; the step's
  // result is what is returned.
  sqlite3_reset(s);
  return rc;
}

// Rows are appended to *runs; what it held before is kept.
int ReadJournalRuns(sqlite3* db, std::vector<JournalRun>* runs) {
  Statement stmt;
  int rc = Prepare(db, kSelectRunsSql, &stmt);
  if (rc != SQLITE_OK) return ExtendedCode(db, rc);
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    JournalRun run;
    run.id = sqlite3_column_int64(stmt.get(), 0);
    run.started = Text(stmt.get(), 1);
    run.program = Text(stmt.get(), 2);
    run.version = Text(stmt.get(), 3);
    run.path = Text(stmt.get(), 4);
    run.finished = Text(stmt.get(), 5);
    runs->push_back(run);
  }
  return rc == SQLITE_DONE ? SQLITE_OK : ExtendedCode(db, rc);
}

int ReadJournalNotes(sqlite3* db, int64_t run,
                     std::vector<JournalNote>* notes) {
  Statement stmt;
  int rc = Prepare(db, kSelectNotesSql, &stmt);
  if (rc != SQLITE_OK) return ExtendedCode(db, rc);
  sqlite3_stmt* s = stmt.get();
  sqlite3_bind_int64(s, 1, run);
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    JournalNote note;
    note.id = sqlite3_column_int64(s, 0);
    note.run = sqlite3_column_int64(s, 1);
    note.file = sqlite3_column_int64(s, 2);
    note.file_name = Text(s, 3);
    note.record_type = static_cast<int16_t>(sqlite3_column_int(s, 4));
    // PTID and Sequence are read as 64-bit and narrowed to the 32-bit fields they were written
    // from.
    note.ptid = static_cast<uint32_t>(sqlite3_column_int64(s, 5));
    note.sequence = static_cast<uint32_t>(sqlite3_column_int64(s, 6));
    note.date = sqlite3_column_int(s, 7);
    note.time = sqlite3_column_int(s, 8);
    CopyTitle(s, 9, note.old_title);
    CopyTitle(s, 10, note.new_title);
    note.records = sqlite3_column_int64(s, 11);
    note.digest = static_cast<uint64_t>(sqlite3_column_int64(s, 12));
    note.title_only = sqlite3_column_int(s, 13) != 0;
    notes->push_back(note);
  }
  return rc == SQLITE_DONE ? SQLITE_OK : ExtendedCode(db, rc);
}

}  // namespace notestore
