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

#include "status.h"
#include "store/statement.h"

namespace notedb {

struct NoteFile {
  int64_t id;        // hand-out order: the order of import
  std::string name;  // unique within the database
};

// Visits one record: kNoteRecordLength bytes, valid during the call only.
using RecordVisitor = std::function<Status(const unsigned char* record)>;

class NoteDatabase {
 public:
  // How Update may come by its database file.
  enum class Creation {
    kMustCreate,       // make a new file; an existing one is refused
    kCreateIfMissing,  // open the file, or make it when there is none
  };

  // Opens the existing note database at `path` for reading; never creates a
  // file. Fails for a missing file, a file that is not a note database, and a
  // database held by a running repair.
  static Status Open(const std::string& path,
                     std::unique_ptr<NoteDatabase>* db);

  // Opens or creates the database at `path` as `creation` allows (a new file
  // gets mode 0600: it holds patient data), runs `fill` inside one
  // transaction and commits. When anything fails the database stays exactly
  // as it was: the transaction is rolled back and a file made here is
  // removed again.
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

  // Calls `visit` for each record of note file `file` in key order, and
  // stops at the first failure that `visit` returns.
  Status ForEachRecord(int64_t file, const RecordVisitor& visit);

  // Adds an empty note file behind the existing ones; *id is its id. Only
  // within Update.
  Status AddNoteFile(const std::string& name, int64_t* id);

  // Adds `record` to note file `file`. When a record with the same key is
  // there already nothing is added and *duplicate is set. Only within Update.
  Status InsertRecord(int64_t file, const unsigned char* record,
                      bool* duplicate);

 private:
  NoteDatabase(std::string path, sqlite3* connection);

  // Opens the file at `path`, which exists, without creating anything.
  static Status Connect(const std::string& path,
                        std::unique_ptr<NoteDatabase>* db);
  // Makes a new file at `path` and opens it; *created tells whether it did.
  static Status CreateOrConnect(const std::string& path, Creation creation,
                                std::unique_ptr<NoteDatabase>* db,
                                bool* created);

  // Checks that the file is a note database that nobody holds.
  Status CheckSchema();
  // The settings that the libraries use: WAL journal, durable commits.
  Status Configure();
  Status Exec(const char* sql);
  Status Prepare(notestore::Statement* statement, const char* sql);
  // The failure for SQLite result `rc`, worded for people.
  Status SqlFailure(int rc) const;

  std::string path_;
  sqlite3* connection_;
  notestore::Statement insert_record_;
};

}  // namespace notedb

#endif  // TOOLS_NOTEDB_NOTE_DATABASE_H_
