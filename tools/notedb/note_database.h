// notedb's access to a note database file (schema in platform/store). Every
// subcommand reaches the database through this class only.
#ifndef TOOLS_NOTEDB_NOTE_DATABASE_H_
#define TOOLS_NOTEDB_NOTE_DATABASE_H_

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libraries/note_layout.h"
#include "status.h"
#include "store/journal.h"
#include "store/note_files.h"
#include "store/statement.h"

namespace notedb {

using notestore::NoteFile;

// Visits one record: kNoteRecordLength bytes, valid during the call only.
using RecordVisitor = std::function<Status(const unsigned char* record)>;

class NoteDatabase {
 public:
  // How Update may come by its database file.
  enum class Creation {
    kMustCreate,       // make a new file; an existing one is refused
    kCreateIfMissing,  // open the file, or make it when there is none
  };

  // Opens the existing note database at `path` read-only; never creates or
  // changes a file, so it works on a read-only file, folder or medium. Fails
  // for a missing file, a file that is not a note database, and a database
  // held by a running repair. While the object lives it holds a shared lock
  // on the file, as any reader does: a repair cannot start meanwhile.
  static Status Open(const std::string& path,
                     std::unique_ptr<NoteDatabase>* db);

  // Opens the database at `path` read-only as the changes saved at
  // `changes` by a preview's run (store/saved_changes.h) show it, laid over
  // the file: never creates or changes a file, reads no side file and takes
  // no lock (hold the file's lock meanwhile, as an Open of `path` does).
  static Status OpenWithChanges(const std::string& path,
                                const std::string& changes,
                                std::unique_ptr<NoteDatabase>* db);

  // Opens or creates the database at `path` as `creation` allows (a new file
  // gets mode 0600: it holds patient data), runs `fill` inside one
  // transaction and commits. A symbolic link at `path` is refused. A new
  // database is built under a temporary name beside `path`
  // (temporary_database.h) and renamed to `path` only when complete and
  // synced, never over anything that appeared there meanwhile. When
  // anything fails, or SIGINT, SIGTERM or SIGHUP comes before the commit
  // (the rename of a new database), the database stays exactly as it was:
  // the transaction is rolled back, the temporary file removed, and an
  // interruption reported as Stopped (interruption.h).
  static Status Update(const std::string& path, Creation creation,
                       const std::function<Status(NoteDatabase&)>& fill);

  ~NoteDatabase();
  NoteDatabase(const NoteDatabase&) = delete;
  NoteDatabase& operator=(const NoteDatabase&) = delete;

  const std::string& path() const { return path_; }

  // The note files in hand-out order.
  Status NoteFiles(std::vector<NoteFile>* files);

  // The note file called `name`; *found is false when there is none.
  Status FindNoteFile(const std::string& name, NoteFile* file, bool* found);

  Status CountRecords(int64_t file, int64_t* count);
  // The records of note file `file` with `recordType` and `ptid`.
  Status CountRecords(int64_t file, int16_t recordType, uint32_t ptid,
                      int64_t* count);

  // The change journal (store/journal.h): its runs, and the notes of run
  // `run` (of every run when 0). A database without a journal has neither.
  Status JournalRuns(std::vector<notestore::JournalRun>* runs);
  Status JournalNotes(int64_t run, std::vector<notestore::JournalNote>* notes);

  // Reads into `record` the record of note file `file` whose key is that of
  // `key` (kNoteRecordLength bytes); *found is false when there is none.
  // Defined in note_database_journal.cpp.
  Status ReadRecord(int64_t file, const unsigned char* key,
                    unsigned char* record, bool* found);

  // Fails as damage unless the note files' table and its index of names are
  // whole (store/schema.h, CheckNoteFileTable).
  Status CheckNoteFiles();

  // Fails as damage unless every record's key row names a body of its own
  // and every body is named (store/note_records.h, CountUnpairedRows).
  Status CheckRecordPairs();

  // Fails as damage unless the key rows stand in key order as stored and
  // each names a note file (store/note_records.h, CountMisplacedKeyRows).
  Status CheckKeyRowsInPlace();

  // Calls `visit` for each record of note file `file` in key order, and
  // stops at the first failure that `visit` returns.
  Status ForEachRecord(int64_t file, const RecordVisitor& visit);

  // The records of one note file in key order, one at a time: for walking
  // two databases side by side.
  class RecordCursor {
   public:
    // Moves to the next record; *record is null behind the last one, else
    // kNoteRecordLength bytes valid until the next call.
    Status Next(const unsigned char** record);

   private:
    friend class NoteDatabase;
    NoteDatabase* db_ = nullptr;
    notestore::Statement query_;
    bool by_group_ = false;  // whether query_ selects a group
    unsigned char record_[kNoteRecordLength];
  };
  Status OpenCursor(int64_t file, RecordCursor* cursor);
  // As OpenCursor, for the records of note file `file` with `recordType` and
  // `ptid` alone. The statement of a cursor opened on a group before, also
  // on another, is reused.
  Status OpenGroupCursor(int64_t file, int16_t recordType, uint32_t ptid,
                         RecordCursor* cursor);

  // Adds an empty note file behind the existing ones; *id is its id. Only
  // within Update.
  Status AddNoteFile(const std::string& name, int64_t* id);

  // Adds `record` to note file `file`. When a record with the same key is
  // there already nothing is added and *duplicate is set. Only within Update.
  Status InsertRecord(int64_t file, const unsigned char* record,
                      bool* duplicate);

  // Marks the present state of Update's transaction, to which EndSavepoint
  // can return. One at a time; only within Update.
  Status BeginSavepoint();
  // Ends the savepoint: keeps what was done since when `keep`, else undoes
  // it.
  Status EndSavepoint(bool keep);

 private:
  NoteDatabase(std::string path, sqlite3* connection);

  // Opens `file` (`path` when empty), which exists, without creating
  // anything; `flags` and `file` as sqlite3_open_v2 takes them (a URI with
  // SQLITE_OPEN_URI). Failures name `path`.
  static Status Connect(const std::string& path, int flags,
                        const std::string& file,
                        std::unique_ptr<NoteDatabase>* db);
  // Opens the existing database at `path` for writing.
  static Status OpenForUpdate(const std::string& path,
                              std::unique_ptr<NoteDatabase>* db);
  // Checks that the opened file is a note database; sets the cache size for
  // a connection that is `writing` or only reads.
  Status CheckAndTune(bool writing);
  // Update's two ways: a new database at `target`, built in the new empty
  // file `temporary`; an existing one at `path`.
  static Status Build(const std::string& target,
                      const std::function<Status(NoteDatabase&)>& fill);
  static Status Fill(const std::string& target, const std::string& temporary,
                     const std::function<Status(NoteDatabase&)>& fill);
  static Status Change(const std::string& path,
                       const std::function<Status(NoteDatabase&)>& fill);
  // Runs `fill` in one transaction and commits, unless it fails or a signal
  // is caught first (interruption.h): then rolls back. SQLite asks for a
  // caught signal while statements run, so that a long one stops soon.
  Status InTransaction(const std::function<Status(NoteDatabase&)>& fill);

  // Checks that the file is a note database that nobody holds.
  Status CheckSchema();
  // The settings that the libraries use: WAL journal, durable commits.
  Status Configure();
  Status Exec(const char* sql);
  // The failure for SQLite result `rc`, worded for people.
  Status SqlFailure(int rc) const;
  // Writes to `record` the kNoteRecordLength bytes of the record that `row`
  // (of a key-ordered select, note_records.h) stands on, or fails as damage
  // when its body or title is missing or of the wrong length, or when the
  // row's key is not the key of its bytes.
  Status CheckedRecord(sqlite3_stmt* row, unsigned char* record) const;

  std::string path_;
  sqlite3* connection_;
  // A read-only open's own descriptor of the file, holding its shared lock;
  // -1 otherwise.
  int lock_fd_ = -1;
  // Whether a read-only open made the -shm file, removed when it goes.
  bool remove_shared_memory_ = false;
  notestore::Statement insert_record_;
  notestore::Statement select_one_;  // ReadRecord's
};

}  // namespace notedb

#endif  // TOOLS_NOTEDB_NOTE_DATABASE_H_
