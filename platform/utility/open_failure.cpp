/*
 * Builds the OpenFailure that each open step reports and turns it into the program's error record.
 * Fail fills every field and returns false, so a caller can return its result directly. FailSqlite
 * maps an SQLite code to a cause text and to a return value offset from kSqliteFailureBase.
 * RecordOpenFailure passes the failure on to Halden_RecordError.
 */
#include "utility/open_failure.h"

#include <sqlite3.h>

#include "libraries/utility.h"

namespace utilitylib {

namespace {

constexpr char kEllipsis[] = "...";

// "<cause>: <path>" in at most kErrorMessageWidth - 1 characters. The end of
// a path (the file name) tells most, so its head is what gives way.
std::string FailureMessage(const std::string& cause, const std::string& path) {
  // One byte of the ErrorInfo field is left for the terminator.
  const size_t limit = kErrorMessageWidth - 1;
  const std::string message = cause + ": " + path;
  if (message.size() <= limit) return message;
  // The head is the cause, ": " and the ellipsis. With a limit of 40 and a 20-character cause,
  // head is 25 and the last 15 characters of the path are kept.
  const size_t head = cause.size() + 2 + (sizeof kEllipsis - 1);
  // When the cause alone leaves no room, the message is simply cut.
  if (head >= limit) return message.substr(0, limit);
  return cause + ": " + kEllipsis + path.substr(path.size() - (limit - head));
}

std::string SqliteCause(int rc) {
  // Masking reduces an extended code to its primary one, so SQLITE_BUSY_SNAPSHOT also reads as in
  // use. The default case still hands the full code to sqlite3_errstr.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "Database in use by another process";
    case SQLITE_NOTADB:
      return "Not a database file";
    case SQLITE_CANTOPEN:
      return "Cannot open the database or make its WAL file";
    case SQLITE_READONLY:
      return "Database opened read-only";
    default:
      return std::string("Database error (") + sqlite3_errstr(rc) + ")";
  }
}

}  // namespace

bool Fail(OpenFailure* failure, OpenStep step, int returnValue,
          const std::string& cause, const std::string& path, const char* file,
          int line) {
  failure->step = step;
  failure->file = file;
  failure->line = line;
  failure->return_value = returnValue;
  failure->message = FailureMessage(cause, path);
  return false;
}

bool FailSqlite(OpenFailure* failure, OpenStep step, int rc,
                const std::string& path, const char* file, int line) {
  // An SQLite code becomes kSqliteFailureBase - rc, the same form that PrepareConnection builds by
  // hand for its schema failure.
  return Fail(failure, step, kSqliteFailureBase - rc, SqliteCause(rc), path,
              file, line);
}

int RecordOpenFailure(const OpenFailure& failure, ErrorInfo* errorInfo) {
  return Halden_RecordError(failure.message.c_str(), failure.file, failure.line,
                            failure.step, failure.return_value, 1, errorInfo);
}

}  // namespace utilitylib
