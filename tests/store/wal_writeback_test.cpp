// The VFS that starts a WAL's writing early: hints for a WAL's frames and
// for nothing else, and a database that reads back the same through SQLite's
// own VFS.
#include "store/wal_writeback.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "store/schema.h"
#include "store/statement.h"
#include "test_support.h"

namespace {

struct Case {
  const char* journal_mode;
  bool hints;  // whether the writes give hints
};

class WalWritebackTest : public testing::TestWithParam<Case> {};

// Runs `sql` on `db`; fails the test on an error.
void ExecOrFail(sqlite3* db, const std::string& sql) {
  std::string error;
  ASSERT_EQ(notestore::Exec(db, sql.c_str(), &error), SQLITE_OK) << error;
}

// The number of rows of t and the sum of their lengths, as text.
std::string Summary(sqlite3* db) {
  notestore::Statement query;
  EXPECT_EQ(notestore::Prepare(
                db, "SELECT count(*) || ' ' || sum(length(v)) FROM t", &query),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_step(query.get()), SQLITE_ROW);
  const unsigned char* text = sqlite3_column_text(query.get(), 0);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

TEST_P(WalWritebackTest, HintsOnlyAWalsFramesAndChangesNoByte) {
  const char* vfs = notestore::WalWritebackVfs();
  ASSERT_NE(vfs, nullptr);
  testing_support::TempDir dir;
  const std::string path = dir.File("hints.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs),
            SQLITE_OK);
  ExecOrFail(db, std::string("PRAGMA journal_mode=") + GetParam().journal_mode +
                     "; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;"
                     " CREATE TABLE t(v BLOB)");
  const long before = notestore::WalWritebackHints();
  // Some 3 MiB of frames, one transaction per row.
  for (int row = 0; row < 30; ++row) {
    ExecOrFail(db, "INSERT INTO t VALUES (randomblob(100000))");
  }
  const long hints = notestore::WalWritebackHints() - before;
  if (GetParam().hints) {
    EXPECT_GE(hints, 30 * 100000 / notestore::kWritebackChunk);
  } else {
    EXPECT_EQ(hints, 0);
  }
  const std::string written = Summary(db);
  EXPECT_EQ(written, "30 3000000");
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);

  // Read back through SQLite's own VFS.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  EXPECT_EQ(Summary(db), written);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
}

INSTANTIATE_TEST_SUITE_P(JournalModes, WalWritebackTest,
                         testing::Values(Case{"WAL", true},
                                         Case{"DELETE", false}),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.journal_mode);
                         });

}  // namespace
