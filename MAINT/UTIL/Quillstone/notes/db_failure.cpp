/*
 * Keeps the source place of the last record-file call made through DbCall. On failure it formats a
 * message from a template and a file label, records it with that place through Halden_RecordError,
 * and throws the returned integer. DbCall must run before RaiseDbFailure, so that the kept place
 * is the failing call's own.
 */
#include "notes/db_failure.h"

#include "fixed_text.h"
#include "libraries/utility.h"

const char kPositionFailed[] = "Fail to position the file pointer: %s";
const char kRetrieveFailed[] = "Fail to retrieve the %s record";
const char kDeleteFailed[] = "Fail to delete the %s record";
const char kAddFailed[] = "Fail to add the %s record";
const char kCloseFailed[] = "Fail to close the database";

// Every failure site of the program is call 1 and flag 1.
constexpr int kFailureCall = 1;
constexpr int kFailureFlag = 1;

// The place of the last call made through DbCall.
static const char* DbCallFile = "";
static int DbCallLine = 0;

int DbCall(int result, const char* sourceFile, int sourceLine) {
  DbCallFile = sourceFile;
  DbCallLine = sourceLine;
  return result;
}

void RaiseDbFailure(const char* messageTemplate, const char* fileLabel,
                    int result, ErrorInfo* errorInfo) {
  char message[256];
  // Each template's one %s takes fileLabel; kCloseFailed has none, so its label goes unused.
  FormatFixedText(message, sizeof message, messageTemplate, fileLabel);
  throw Halden_RecordError(message, DbCallFile, DbCallLine, kFailureCall,
                           result, kFailureFlag, errorInfo);
}
