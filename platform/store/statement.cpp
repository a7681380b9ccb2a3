#include "store/statement.h"

#include <cerrno>

namespace notestore {

int Prepare(sqlite3* db, const char* sql, Statement* stmt) {
  sqlite3_stmt* prepared = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql, -1, &prepared, nullptr);
  stmt->reset(prepared);
  return rc;
}

int PrepareOnce(sqlite3* db, const char* sql, Statement* stmt) {
  if (*stmt != nullptr) return SQLITE_OK;
  sqlite3_stmt* prepared = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT,
                                    &prepared, nullptr);
  stmt->reset(prepared);
  return rc == SQLITE_OK ? rc : ExtendedCode(db, rc);
}

namespace {

// The errno of the last failed system call on the database file or its WAL
// file, 0 if none failed.
int LastFileErrno(sqlite3* db) {
  int error = 0;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &error);
  sqlite3_file* wal = nullptr;
  if (error == 0 &&
      sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) ==
          SQLITE_OK &&
      wal != nullptr && wal->pMethods != nullptr) {
    wal->pMethods->xFileControl(wal, SQLITE_FCNTL_LAST_ERRNO, &error);
  }
  return error;
}

}  // namespace

int ExtendedCode(sqlite3* db, int rc) {
  const int extended = sqlite3_extended_errcode(db);
  rc = (extended & 0xff) == (rc & 0xff) ? extended : rc;
  // SQLite reports a read that failed with EIO as a damaged database: tell
  // the failing disk by the error its file keeps.
  if ((rc & 0xff) == SQLITE_CORRUPT && LastFileErrno(db) == EIO) {
    return SQLITE_IOERR_READ;
  }
  return rc;
}

}  // namespace notestore
