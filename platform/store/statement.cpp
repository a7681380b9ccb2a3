#include "store/statement.h"

namespace notestore {

int PrepareOnce(sqlite3* db, const char* sql, Statement* stmt) {
  if (*stmt != nullptr) return SQLITE_OK;
  sqlite3_stmt* prepared = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT,
                                    &prepared, nullptr);
  stmt->reset(prepared);
  return rc == SQLITE_OK ? rc : ExtendedCode(db, rc);
}

int ExtendedCode(sqlite3* db, int rc) {
  const int extended = sqlite3_extended_errcode(db);
  return (extended & 0xff) == (rc & 0xff) ? extended : rc;
}

}  // namespace notestore
