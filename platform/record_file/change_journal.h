// What the change journal (store/journal.h) learns of the note being
// rewritten, and its writes: the run's row and, in the note's own
// transaction, the note's row.
#ifndef PLATFORM_RECORD_FILE_CHANGE_JOURNAL_H_
#define PLATFORM_RECORD_FILE_CHANGE_JOURNAL_H_

#include <sqlite3.h>

#include <cstdint>

#include "libraries/note_layout.h"
#include "store/journal.h"
#include "store/statement.h"

namespace recordfile {

// Journals nothing until BeginRun. The run's row is written with the first
// note the run retitles, or at FinishRun when it retitles none, so that a
// run writes nothing to the database before its first note: the writes and
// syncs of a run are those it made before the journal, but for its first
// commit's pages and the finish.
class ChangeJournal {
 public:
  // `db` must outlive this.
  explicit ChangeJournal(sqlite3* db) : db_(db) {}

  // The notes from now on belong to `run` (its id is ignored).
  void BeginRun(const notestore::JournalRun& run);

  // Whether a run began and has not finished.
  bool running() const { return running_; }

  // A note's delete of `record` (kNoteRecordLength bytes, as stored) in note
  // file `file`. The first of a note is its head.
  void Deleted(int64_t file, const unsigned char* record);

  // A note's add of `record`; `sameBody` when it kept the body of the
  // record deleted just before, so that only its title changed.
  void Added(const unsigned char* record, bool sameBody);

  // In the open note's transaction, before its commit: writes the run's row
  // if not written yet and, when the note is a retitle (it added records
  // under a title other than its head's), the note's row. Returns an SQLite
  // result code; on failure the note must be rolled back.
  int WriteNote();

  // The note committed (`committed`) or was rolled back, with what WriteNote
  // wrote for it. Either way the next delete begins the next note.
  void NoteEnded(bool committed);

  // After the run's last sync, in a transaction of its own: records that
  // the run finished (writing its row first if no note did). Returns an
  // SQLite result code; nothing is done when no run began.
  int FinishRun();

 private:
  // Makes the tables if needed and writes the run's row if not written yet.
  int WriteRun();

  sqlite3* db_;
  bool running_ = false;
  notestore::JournalRun run_;
  bool run_written_ = false;     // its row is committed
  bool run_in_note_ = false;     // its row is in the open note's transaction
  notestore::JournalNote note_;  // the note being rewritten
  bool note_begun_ = false;      // it deleted its head
  notestore::Statement insert_note_;
};

}  // namespace recordfile

#endif  // PLATFORM_RECORD_FILE_CHANGE_JOURNAL_H_
