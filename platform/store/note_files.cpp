#include "store/note_files.h"

#include "store/statement.h"

namespace notestore {

int ReadNoteFiles(sqlite3* db, std::vector<NoteFile>* files) {
  files->clear();
  Statement query;
  int rc = Prepare(db, "SELECT id, name FROM note_file ORDER BY id", &query);
  if (rc != SQLITE_OK) return rc;
  while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
    files->push_back(NoteFile{
        sqlite3_column_int64(query.get(), 0),
        reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 1))});
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int FindNoteFile(sqlite3* db, const std::string& name, int64_t* id,
                 bool* found) {
  *found = false;
  Statement query;
  int rc = Prepare(db, "SELECT id FROM note_file WHERE name = ?1", &query);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_bind_text(query.get(), 1, name.data(),
                         static_cast<int>(name.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(query.get());
  *found = rc == SQLITE_ROW;
  if (*found) *id = sqlite3_column_int64(query.get(), 0);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int AddNoteFile(sqlite3* db, const std::string& name, int64_t* id) {
  Statement insert;
  int rc = Prepare(db, "INSERT INTO note_file(name) VALUES(?1)", &insert);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_bind_text(insert.get(), 1, name.data(),
                         static_cast<int>(name.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(insert.get());
  if (rc != SQLITE_DONE) return rc;
  *id = sqlite3_last_insert_rowid(db);
  return SQLITE_OK;
}

}  // namespace notestore
