#include "reference/reference_table.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "store/note_files.h"
#include "store/note_records.h"
#include "store/schema.h"
#include "store/statement.h"

namespace benchref {

namespace {

void EncodeBigEndian(uint32_t value, int bytes, unsigned char* out) {
  for (int i = 0; i < bytes; ++i) {
    out[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
  }
}

// The reference is a yardstick that is made again when lost, so it is
// filled without a journal or syncs, and left in WAL mode like the store.
const char kCreateSql[] =
    "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
    "CREATE TABLE ref(file INTEGER NOT NULL, k BLOB NOT NULL,"
    "  record BLOB NOT NULL, PRIMARY KEY(file, k)) WITHOUT ROWID;"
    "BEGIN";

const char kInsertSql[] = "INSERT INTO ref(file, k, record) VALUES (?, ?, ?)";

bool Fail(sqlite3* db, const char* what, std::string* error) {
  *error = std::string(what) + ": " + sqlite3_errmsg(db);
  return false;
}

// Copies the records of note file `file` of `notes` with `insert`, a
// prepared insert into the reference. Returns true, or false with *error set.
bool CopyNoteFile(sqlite3* notes, int64_t file, sqlite3_stmt* insert,
                  std::string* error) {
  notestore::Statement read;
  if (notestore::PrepareRecordsInKeyOrder(notes, file, &read) != SQLITE_OK) {
    return Fail(notes, "reading the note database", error);
  }
  unsigned char key[kReferenceKeyLength];
  unsigned char record[kNoteRecordLength];
  int rc;
  while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
    notestore::RecordRow row;
    if (notestore::CheckRecordRow(read.get(), &row) !=
        notestore::RowState::kSound) {
      *error = "a stored record is damaged";
      return false;
    }
    notestore::CopyRecordRow(row, record);
    EncodeReferenceKey(notestore::KeyOfRecord(record), key);
    sqlite3_bind_int64(insert, 1, file);
    sqlite3_bind_blob(insert, 2, key, sizeof key, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 3, record, kNoteRecordLength, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) {
      return Fail(sqlite3_db_handle(insert), "writing the reference", error);
    }
    sqlite3_reset(insert);
  }
  return rc == SQLITE_DONE || Fail(notes, "reading the note database", error);
}

}  // namespace

void EncodeReferenceKey(const notestore::NoteKey& key, unsigned char* out) {
  EncodeBigEndian(static_cast<uint16_t>(key.record_type) ^ 0x8000u, 2, out);
  EncodeBigEndian(key.ptid, 4, out + 2);
  EncodeBigEndian(key.sequence, 4, out + 6);
  std::memcpy(out + 10, key.title, kNoteTitleWidth);
}

bool CopyToReference(sqlite3* notes, sqlite3* ref, std::string* error) {
  // page_size only takes effect before the first table exists.
  const std::string create =
      "PRAGMA page_size=" + std::to_string(kReferencePageSize) + ";" +
      kCreateSql;
  if (notestore::Exec(ref, create.c_str(), error) != SQLITE_OK) return false;
  // The note files in hand-out order and each in key order: the reference's
  // order, so that every insert appends.
  std::vector<notestore::NoteFile> files;
  if (notestore::ReadNoteFiles(notes, &files) != SQLITE_OK) {
    return Fail(notes, "reading the note database", error);
  }
  notestore::Statement insert;
  if (notestore::PrepareOnce(ref, kInsertSql, &insert) != SQLITE_OK) {
    return Fail(ref, "preparing the reference", error);
  }
  for (const notestore::NoteFile& file : files) {
    if (!CopyNoteFile(notes, file.id, insert.get(), error)) return false;
  }
  return notestore::Exec(ref, "COMMIT; PRAGMA journal_mode=WAL", error) ==
         SQLITE_OK;
}

}  // namespace benchref
