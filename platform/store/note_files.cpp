#include "store/note_files.h"

#include "store/statement.h"

namespace notestore {

namespace {

// Prepares `sql`, whose ?1 is a note file's name, into *stmt and runs it to
// its first result. Returns that result, or the failure before it.
int StepWithName(sqlite3* db, const char* sql, const std::string& name,
                 Statement* stmt) {
  int rc = Prepare(db, sql, stmt);
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_text(stmt->get(), 1, name.data(),
                           static_cast<int>(name.size()), SQLITE_TRANSIENT);
  }
  return rc == SQLITE_OK ? sqlite3_step(stmt->get()) : rc;
}

}  // namespace

int ReadNoteFiles(sqlite3* db, std::vector<NoteFile>* files) {
  files->clear();
  Statement query;
  int rc = Prepare(db, "SELECT id, name FROM note_file ORDER BY id", &query);
  if (rc != SQLITE_OK) return rc;
  sqlite3_stmt* row = query.get();
  while ((rc = sqlite3_step(row)) == SQLITE_ROW) {
    // The column is NOT NULL: a null name is a damaged row.
    if (sqlite3_column_type(row, 1) == SQLITE_NULL) return SQLITE_CORRUPT;
    const auto* name =
        reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
    if (name == nullptr) return SQLITE_NOMEM;
    files->push_back(NoteFile{
        sqlite3_column_int64(row, 0),
        std::string(name, static_cast<size_t>(sqlite3_column_bytes(row, 1)))});
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int FindNoteFile(sqlite3* db, const std::string& name, int64_t* id,
                 bool* found) {
  Statement query;
  const int rc = StepWithName(db, "SELECT id FROM note_file WHERE name = ?1",
                              name, &query);
  *found = rc == SQLITE_ROW;
  if (*found) *id = sqlite3_column_int64(query.get(), 0);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int AddNoteFile(sqlite3* db, const std::string& name, int64_t* id) {
  Statement insert;
  const int rc =
      StepWithName(db, "INSERT INTO note_file(name) VALUES(?1)", name, &insert);
  if (rc != SQLITE_DONE) return rc;
  *id = sqlite3_last_insert_rowid(db);
  return SQLITE_OK;
}

}  // namespace notestore
