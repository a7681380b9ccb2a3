// The transaction of the note being rewritten, and the checkpoints that put
// committed notes into the database file.
#ifndef PLATFORM_RECORD_FILE_NOTE_TRANSACTION_H_
#define PLATFORM_RECORD_FILE_NOTE_TRANSACTION_H_

#include <sqlite3.h>

#include <cstdint>
#include <vector>

#include "libraries/note_layout.h"
#include "record_file/change_journal.h"
#include "store/note_key.h"
#include "store/statement.h"

namespace recordfile {

// How many WAL frames make a checkpoint due: 16 MiB of 16 KiB pages. A
// checkpoint syncs the WAL (most of it on the disk already: see
// store/wal_writeback.h), writes each changed page to the database file and
// syncs it. The limit bounds the WAL's size on the disk, and with it the
// cost of freeing its blocks when the run ends: some 0.6 ms a MiB, more than
// the syncs of the checkpoints that keep it small (bench/README.md).
constexpr int kCheckpointFrames = 1024;

// A note is rewritten record by record: for each record of its chain, from
// the head down, a position on the record, a read, a delete and an add under
// the new title. The note is the unit that means something, so it is
// committed whole. Its first delete opens a transaction, which every call
// that continues the chain joins:
//   - an add through the same handle;
//   - a position, read or delete through the same handle on the key of the
//     record deleted last, or on the key of the next record of its chain
//     (Sequence one less, every other key field the same).
// The transaction commits at a position that continues the chain and finds
// no record with exactly its key (the end of the chain); before any call
// that does not continue the chain; and when the database is finished. A
// call that fails inside the note rolls the note back at once, so a failure
// never leaves a note partly rewritten: it stays whole under its old keys.
//
// A delete removes a record's key row and leaves its body (store/note_body.h)
// to the note: the add that follows it, of the same record under a new title,
// names that body again, so a retitle rewrites key rows alone. The bodies
// that no add named are deleted when the note commits.
//
// With a change journal, each note that is a retitle gets its journal row in
// its own transaction, written just before the commit: the row commits
// exactly when the note does.
//
// SQLite's automatic checkpoint runs inside a commit and drops its own
// failure, so a failed sync would pass unseen. It is turned off; instead,
// after a commit that leaves the WAL at kCheckpointFrames or more, the WAL
// is checkpointed into the database file here and a failure is reported.
class NoteTransaction {
 public:
  // Takes over the checkpoints of `db`, which must outlive this and have no
  // transaction open; a checkpoint is due at `checkpointFrames` frames.
  explicit NoteTransaction(sqlite3* db,
                           int checkpointFrames = kCheckpointFrames);
  NoteTransaction(const NoteTransaction&) = delete;
  NoteTransaction& operator=(const NoteTransaction&) = delete;
  // Gives `db` SQLite's automatic checkpoint back.
  ~NoteTransaction();

  // Has `journal` (which must outlive this, or null for none) write each
  // note's journal row.
  void Journal(ChangeJournal* journal) { journal_ = journal; }

  // Whether a note is open.
  bool open() const { return open_; }

  // Whether a position, read or delete through handle `handle` on the record
  // with key `key` joins the open note. False when no note is open.
  bool Continues(int handle, const notestore::NoteKey& key) const;

  // Whether an add through `handle` joins the open note.
  bool Joins(int handle) const { return open_ && handle == handle_; }

  // Opens a note for a delete through `handle` unless one is open (which the
  // caller has checked the delete continues). Returns 0 or a record-file
  // failure.
  int Open(int handle);

  // Records that the key row of `record` (kNoteRecordLength bytes, as
  // stored), whose body is `body`, is deleted in the open note; a delete that
  // fails rolls the note back. Every delete of a note calls it, the first
  // right after Open.
  void Deleted(const unsigned char* record, int64_t body);

  // Whether the body of the record deleted last in the open note is named by
  // no add yet; if so, *body is its id and *record that record's bytes, valid
  // until the next delete.
  bool DeletedBody(int64_t* body, const unsigned char** record) const {
    if (!open_ || bodies_.empty()) return false;
    *body = bodies_.back();
    *record = last_deleted_;
    return true;
  }

  // Records that an add named the body that DeletedBody gave.
  void BodyTaken() { bodies_.pop_back(); }

  // Deletes the bodies that no add named and commits the open note, if any,
  // then checkpoints if due. Returns 0; a storage failure of the deletes or
  // the commit, after which the note is rolled back; or
  // kFsNotDurable when the checkpoint failed (the note is committed, but
  // may not be on the disk).
  int Commit();

  // Rolls the open note back, if any: nothing of it is ever committed.
  void RollBack();

  // Rolls the open note back after `failure` of a call inside it, and
  // returns `failure`.
  int Fail(int failure) {
    RollBack();
    return failure;
  }

  // After a write that committed on its own, outside any note: checkpoints
  // if due. Returns 0 or kFsNotDurable.
  int AfterAutocommit() { return CheckpointIfDue(); }

  // Commits the open note, then checkpoints the whole WAL into the database
  // file and syncs it, so that every commit is on the disk. Returns 0 or the
  // failure (kFsNotDurable for the checkpoint).
  int Finish();

 private:
  // Runs `sql` through the statement kept in *stmt. Returns an SQLite code.
  int Run(const char* sql, notestore::Statement* stmt);

  int CheckpointIfDue();

  // Deletes the bodies of the open note's deleted records that no add named.
  // Returns an SQLite code.
  int DeleteUnnamedBodies();

  // Records the WAL's size after each commit.
  static int OnWalCommit(void* self, sqlite3* db, const char* schema,
                         int frames);

  sqlite3* db_;
  const int checkpoint_frames_;
  ChangeJournal* journal_ = nullptr;
  bool open_ = false;
  int handle_ = -1;  // the handle that opened the note
  unsigned char last_deleted_[kNoteRecordLength] = {};  // its record deleted
                                                        // last, as stored
  std::vector<int64_t> bodies_;  // of its deleted records, unnamed
  int wal_frames_ = 0;           // frames in the WAL after the commit
  notestore::Statement begin_;
  notestore::Statement commit_;
  notestore::Statement rollback_;
  notestore::Statement delete_body_;
};

}  // namespace recordfile

#endif  // PLATFORM_RECORD_FILE_NOTE_TRANSACTION_H_
