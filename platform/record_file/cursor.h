// A handle's place in one note file.
#ifndef PLATFORM_RECORD_FILE_CURSOR_H_
#define PLATFORM_RECORD_FILE_CURSOR_H_

#include <sqlite3.h>

#include <cstdint>

#include "store/note_key.h"
#include "store/note_records.h"
#include "store/statement.h"

namespace recordfile {

// A result of Seek and Next that is no SQLite code: the row found carries
// key columns that disagree with its record bytes (a damaged database).
constexpr int kKeyMismatch = -1;

// Where a seek lands relative to its key.
enum class Bound { kAtOrAfter, kAfter };

// Stands on a record of one note file and keeps the statement that found it
// running, so that the next record in key order costs one step of that
// statement instead of a new search.
//
// The records behind a key are walked as up to four ranges, each a range on
// one key column behind equalities on the key columns before it:
//   same RecordType, PTID and Sequence, NoteTitle at or after (or after)
//   same RecordType and PTID, Sequence after
//   same RecordType, PTID after
//   RecordType after
// Together they hold exactly the records behind the key, in key order. A
// seek at or after a key whose trailing columns are at their smallest starts
// at a later range, made inclusive (cursor.cpp). A
// single row-value range `(RecordType, PTID, Sequence, NoteTitle) > (...)`
// would do in one statement, but SQLite tests it again on every row it
// returns, which makes a long walk some 5 to 10 percent slower
// (docs/store.md).
//
// Statements are prepared on first use and reused. The connection must
// outlive the cursor.
class Cursor {
 public:
  Cursor(sqlite3* db, int64_t fileId) : db_(db), file_id_(fileId) {}
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Moves to the first record whose key is at or after `key` or after it,
  // as `bound` says. Returns SQLITE_ROW when the cursor stands on a record,
  // SQLITE_DONE when there is none, kKeyMismatch, or an extended SQLite error
  // code (SQLITE_CORRUPT for a key row without a body of the right length).
  int Seek(const notestore::NoteKey& key, Bound bound);

  // Moves to the next record in key order; requires running(). Results as
  // for Seek.
  int Next();

  // Ends the running statement, as must happen before the connection writes:
  // a statement that runs across a write on its own connection may return
  // rows that no longer exist or miss new ones.
  void Stop();

  // Stops the cursor and turns it to note file `fileId`, keeping its
  // prepared statements for the new file.
  void Reopen(int64_t fileId) {
    Stop();
    file_id_ = fileId;
  }

  // Whether the cursor stands on a record through a running statement.
  bool running() const { return running_ != nullptr; }

  // Writes the kNoteRecordLength bytes of the record the cursor stands on to
  // `record`; requires running().
  void CopyRecord(unsigned char* record) const;

  // The id of the body of the record the cursor stands on; requires
  // running().
  int64_t BodyId() const { return row_.body_id; }

 private:
  static constexpr int kRanges = notestore::kKeyColumns;

  // Walks the ranges from `range` on until one holds a record.
  int Enter(int range);

  // Takes the result of stepping `stmt`: the row it stands on, or else
  // resets it.
  int Land(sqlite3_stmt* stmt, int rc);

  sqlite3* db_;
  int64_t file_id_;
  // Per range, one statement for each bound on its column: strict, inclusive.
  notestore::Statement statements_[kRanges][2];
  notestore::NoteKey origin_{};  // the key of the last seek
  int first_range_ = 0;          // the range the last seek began with
  bool inclusive_ = true;        // whether that range includes the key's value
  int range_ = 0;                // the range the running statement walks
  sqlite3_stmt* running_ = nullptr;
  notestore::RecordRow row_;  // the parts of its row, while it runs
};

}  // namespace recordfile

#endif  // PLATFORM_RECORD_FILE_CURSOR_H_
