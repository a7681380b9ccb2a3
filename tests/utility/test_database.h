// Note databases and folder snapshots for the utility library's tests. The
// databases are made with the store's schema and plain inserts, so that
// these tests depend on no other tool.
#ifndef TESTS_UTILITY_TEST_DATABASE_H_
#define TESTS_UTILITY_TEST_DATABASE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace utilitytest {

struct NoteFile {
  std::string name;
  std::vector<testing_support::RecordBytes> records;
};

// Creates a note database at `path` holding `files`, imported in the given
// order. Fails the test on any error.
void MakeNoteDatabase(const std::string& path,
                      const std::vector<NoteFile>& files);

// Runs `sql` on a connection of its own to the existing database at `path`;
// returns the SQLite result (SQLITE_BUSY while another connection holds it).
int ExecElsewhere(const std::string& path, const char* sql);

// Snapshots of a folder, shared with the other tests.
using testing_support::SnapshotFolder;

// A fresh folder whose halden.db the utility library opens (HALDEN_DB), with
// the record-file library started. The database is closed at the end.
class DatabaseTest : public testing::Test {
 protected:
  DatabaseTest();
  ~DatabaseTest() override;

  const std::string& dir() const { return dir_.path(); }
  std::string db_path() const { return dir_.File("halden.db"); }

 private:
  testing_support::TempDir dir_;
};

}  // namespace utilitytest

#endif  // TESTS_UTILITY_TEST_DATABASE_H_
