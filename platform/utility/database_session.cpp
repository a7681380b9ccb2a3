// The open database of the run: one SQLite connection, held exclusively from
// Halden_OpenDBFiles to Halden_CloseDBFiles (or the end of the process), and
// lent to the record-file library for the handles it hands out.
#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "libraries/utility.h"
#include "record_file/record_file_session.h"
#include "record_file/storage_result.h"
#include "store/journal.h"
#include "store/note_files.h"
#include "store/preview_vfs.h"
#include "store/schema.h"
#include "store/wal_writeback.h"
#include "store/written_groups.h"
#include "utility/file_checks.h"
#include "utility/open_failure.h"
#include "utility/preview_mode.h"

namespace utilitylib {
namespace {

struct Session {
  sqlite3* db = nullptr;                   // null while no database is open
  std::vector<notestore::NoteFile> files;  // in hand-out (import) order
  size_t next = 0;  // index of the next note file to hand out
  // The handles of the note file handed out last, and its index.
  int first_handle = -1;
  int second_handle = -1;
  size_t current = 0;
  // A preview's run: the groups of records it wrote to, saved at the close.
  notestore::WrittenGroups written;
};

Session session;

int Exec(sqlite3* db, const char* sql) {
  std::string ignored;
  return notestore::Exec(db, sql, &ignored);
}

// Sets SQLite up for a process that uses it from one thread: without the
// locks that guard its shared state (the page cache, the allocator's counts),
// which cost some 5 percent of a run, taken and released on every page and
// every allocation. Takes effect only before SQLite's first use in the
// process; later calls change nothing.
void ConfigureSqlite() {
  sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

// Makes the open connection `db` ready for the run: exclusive, checked, in
// WAL mode, with the note files read. Nothing is written before the schema
// check has passed.
bool PrepareConnection(sqlite3* db, const std::string& path,
                       std::vector<notestore::NoteFile>* files,
                       OpenFailure* failure) {
  sqlite3_extended_result_codes(db, 1);
  if (sqlite3_db_readonly(db, "main") != 0) {
    return FailSqlite(failure, kOpenStepConnect, SQLITE_READONLY, path);
  }
  // Exclusive locking before the first access: in WAL mode the first read
  // then takes the file's exclusive lock and keeps the WAL index in this
  // process's memory (no -shm file), so no other process can share the file.
  int rc = Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
  if (rc == SQLITE_OK) rc = Exec(db, "SELECT count(*) FROM sqlite_schema");
  if (rc != SQLITE_OK) return FailSqlite(failure, kOpenStepFirstRead, rc, path);
  std::string why;
  if (!notestore::HasSchema(db, &why)) {
    return Fail(failure, kOpenStepSchema, kSqliteFailureBase - SQLITE_NOTADB,
                "Lacks the note schema (" + why + ")", path);
  }
  std::string ignored;
  if ((rc = notestore::ConfigureConnection(db, &ignored)) != SQLITE_OK) {
    return FailSqlite(failure, kOpenStepConfigure, rc, path);
  }
  // In WAL mode the first read took the exclusive lock already. Should the
  // file have stayed in rollback-journal mode (SQLite keeps the old mode,
  // without an error, where it cannot switch), whose reads share their lock,
  // a write transaction makes the hold exclusive all the same.
  if ((rc = Exec(db, "BEGIN EXCLUSIVE; COMMIT;")) != SQLITE_OK) {
    return FailSqlite(failure, kOpenStepHold, rc, path);
  }
  if ((rc = notestore::ReadNoteFiles(db, files)) != SQLITE_OK) {
    return FailSqlite(failure, kOpenStepNoteFiles, rc, path);
  }
  return true;
}

bool OpenSession(const std::string& path, OpenFailure* failure) {
  if (session.db != nullptr) {
    return Fail(failure, kOpenStepSession, -EALREADY,
                "A database is open already in this process", path);
  }
  // A preview's run writes nothing to the disk: its file, folder and medium
  // may be read-only.
  const bool preview = PreviewChangesPath() != nullptr;
  if (!CheckDatabaseFile(path, !preview, failure) ||
      (!preview && !CheckDatabaseFolder(path, failure))) {
    return false;
  }
  ConfigureSqlite();
  const char* vfs =
      preview ? notestore::PreviewVfs() : notestore::WalWritebackVfs();
  if (preview && vfs == nullptr) {
    return FailSqlite(failure, kOpenStepConnect, SQLITE_CANTOPEN, path);
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, vfs);
  std::vector<notestore::NoteFile> files;
  const bool ok =
      rc == SQLITE_OK
          ? PrepareConnection(db, path, &files, failure)
          : FailSqlite(failure, kOpenStepConnect,
                       db != nullptr ? sqlite3_extended_errcode(db) : rc, path);
  if (!ok) {
    sqlite3_close(db);
    return false;
  }
  session.db = db;
  session.files = std::move(files);
  session.next = 0;
  RecordFileAttach(db);
  if (preview) RecordFileRecordGroups(&session.written);
  RecordFileBeginRun(notestore::StartingRun(path));
  return true;
}

// Hands out the next note file as two fresh handles (see
// Halden_GetMultifpMRTX).
bool NextNoteFile(bool firstRequest, int* firstHandle, int* secondHandle) {
  *firstHandle = -1;
  *secondHandle = -1;
  if (session.db == nullptr) return false;
  if (firstRequest) session.next = 0;
  session.first_handle = -1;
  session.second_handle = -1;
  if (session.next >= session.files.size()) return false;
  const int64_t fileId = session.files[session.next].id;
  // The program never goes back to an earlier note file.
  RecordFileRetireHandles();
  const int first = RecordFileOpenHandle(fileId);
  const int second = RecordFileOpenHandle(fileId);
  // Cannot fail while the connection is attached; checked all the same.
  if (first < 0 || second < 0) return false;
  session.current = session.next++;
  session.first_handle = *firstHandle = first;
  session.second_handle = *secondHandle = second;
  return true;
}

// The name of the note file that `handle` belongs to, or null when it is not
// a handle of the note file handed out last.
const std::string* NoteFileName(int handle) {
  if (session.db == nullptr || handle < 0 ||
      (handle != session.first_handle && handle != session.second_handle)) {
    return nullptr;
  }
  return &session.files[session.current].name;
}

// Closes the database once every commit is on the disk (for a preview's run:
// once what it changed is saved for notedb). Returns 0, or the record-file
// failure that says why they may not be; the database then stays open and
// held, as after any other failure of the run, and no sync is tried again
// (after a failed sync the system may report a later one as done although
// the data never reached the disk).
int CloseSession() {
  if (session.db == nullptr) return 0;
  const int result = RecordFileFinish();
  if (result != 0) return result;
  if (const char* changes = PreviewChangesPath()) {
    int rc =
        sqlite3_file_control(session.db, "main", notestore::kSaveChangesControl,
                             const_cast<char*>(changes));
    if (rc == SQLITE_OK) {
      rc = notestore::SaveWrittenGroups(
          session.written, notestore::WrittenGroupsPath(changes).c_str());
    }
    if (rc != SQLITE_OK) return recordfile::StorageError(rc);
  }
  RecordFileDetach();
  // The WAL is empty now; closing removes it.
  sqlite3_close(session.db);
  session = Session();
  return 0;
}

}  // namespace
}  // namespace utilitylib

int Halden_OpenDBFiles(ErrorInfo* errorInfo, int /*mode*/,
                       const char* /*system*/) {
  utilitylib::OpenFailure failure;
  if (!utilitylib::OpenSession(utilitylib::DatabasePath(), &failure)) {
    return utilitylib::RecordOpenFailure(failure, errorInfo);
  }
  return 0;
}

bool Halden_GetMultifpMRTX(bool firstRequest, int* firstHandle,
                           int* secondHandle, int /*option*/) {
  return utilitylib::NextNoteFile(firstRequest, firstHandle, secondHandle);
}

int Halden_GetNoteFileName(int handle, char* name, int size) {
  if (size <= 0) return -1;
  const std::string* found = utilitylib::NoteFileName(handle);
  std::snprintf(name, static_cast<size_t>(size), "%s",
                found != nullptr ? found->c_str() : "");
  return found != nullptr ? 0 : -1;
}

int Halden_CloseDBFiles(ErrorInfo* /*errorInfo*/) {
  return utilitylib::CloseSession();
}
