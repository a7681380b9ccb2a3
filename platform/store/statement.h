// Prepared statements owned by the code that prepares them.
#ifndef PLATFORM_STORE_STATEMENT_H_
#define PLATFORM_STORE_STATEMENT_H_

#include <sqlite3.h>

#include <memory>

namespace notestore {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// A prepared statement, finalised when it goes away.
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Prepares `sql` into *stmt afresh, for a statement run once. Returns the
// SQLite result code as the prepare gave it.
int Prepare(sqlite3* db, const char* sql, Statement* stmt);

// Prepares `sql` into *stmt unless it holds a statement already, so that a
// statement is prepared once and reused. Returns an SQLite result code.
int PrepareOnce(sqlite3* db, const char* sql, Statement* stmt);

// The extended result code behind `rc`, a failed result of a call on `db`:
// connections report only primary codes unless asked otherwise, and a
// borrowed connection is not ours to reconfigure. A read that the system
// failed with EIO, which SQLite reports as SQLITE_CORRUPT, is
// SQLITE_IOERR_READ here.
int ExtendedCode(sqlite3* db, int rc);

}  // namespace notestore

#endif  // PLATFORM_STORE_STATEMENT_H_
