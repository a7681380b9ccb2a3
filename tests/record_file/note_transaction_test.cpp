// The checkpoints of the note transaction on a disk whose syncs fail: a
// failed sync is reported by the call that committed, or by Finish, never
// passed over; and a note whose commit fails is not committed at all.
#include "record_file/note_transaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "libraries/record_file.h"
#include "record_file_fixture.h"
#include "store/schema.h"
#include "sync_fault_vfs.h"

namespace recordfiletest {
namespace {

using recordfile::NoteTransaction;

// When the syncs begin to fail.
enum class FailFrom { kNever, kTheNotesCommit, kFinish };

struct Case {
  const char* name;
  int checkpointFrames;
  FailFrom failFrom;
  int commitResult;  // of the note's commit
  int finishResult;
  int notesInFile;  // after Finish, as another connection sees it
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class CheckpointTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    sqlite3* made = OpenNoteDatabase(path(), /*create=*/true);
    ASSERT_NE(made, nullptr);
    sqlite3_close(made);
    ASSERT_EQ(SetSyncFault(0), SQLITE_OK);
    ASSERT_EQ(sqlite3_open_v2(path().c_str(), &db_, SQLITE_OPEN_READWRITE,
                              kSyncFaultVfs),
              SQLITE_OK);
    std::string error;
    ASSERT_EQ(notestore::ConfigureConnection(db_, &error), SQLITE_OK) << error;
    // The WAL exists and its header is synced before the case begins.
    ASSERT_EQ(
        notestore::Exec(db_, "INSERT INTO note_file VALUES (1, 'F')", &error),
        SQLITE_OK)
        << error;
  }

  void TearDown() override {
    SetSyncFault(0);
    sqlite3_close(db_);
  }

  std::string path() const { return dir_.File("notes.db"); }

  // Writes a note of one record in a transaction of its own.
  int WriteNote(NoteTransaction* note) {
    EXPECT_EQ(note->Open(0), 0);
    std::string error;
    EXPECT_EQ(notestore::Exec(db_,
                              "INSERT INTO note_record VALUES (1, 5, 1, 9999,"
                              " zeroblob(50), zeroblob(1822))",
                              &error),
              SQLITE_OK)
        << error;
    return note->Commit();
  }

  testing_support::TempDir dir_;
  sqlite3* db_ = nullptr;
};

TEST_P(CheckpointTest, ReportsEveryFailedSync) {
  const Case& c = GetParam();
  int finish = 0;
  {
    NoteTransaction note(db_, c.checkpointFrames);
    if (c.failFrom == FailFrom::kTheNotesCommit) SetSyncFault(1);
    EXPECT_EQ(WriteNote(&note), c.commitResult);
    if (c.failFrom == FailFrom::kFinish) SetSyncFault(1);
    finish = note.Finish();
    EXPECT_GT(SyncsSinceSet(), 0);
  }
  EXPECT_EQ(finish, c.finishResult);
  SetSyncFault(0);
  EXPECT_EQ(CommittedRecords(path(), 1).size(),
            static_cast<size_t>(c.notesInFile));
  if (finish == 0) {
    // Finish emptied the WAL into the database file.
    EXPECT_EQ(std::filesystem::file_size(path() + "-wal"), 0u);
  }
}

const Case kCases[] = {
    {"HealthyCheckpointAfterTheCommitAndAtFinish", 1, FailFrom::kNever, 0, 0,
     1},
    {"HealthyCheckpointOnlyAtFinish", recordfile::kCheckpointFrames,
     FailFrom::kNever, 0, 0, 1},
    // The commit writes the note, then the due checkpoint's sync fails: the
    // note is committed but not known to be on the disk.
    {"SyncFailsInTheCheckpointAfterTheCommit", 1, FailFrom::kTheNotesCommit,
     kFsNotDurable, kFsNotDurable, 1},
    {"SyncFailsInTheCheckpointAtFinish", recordfile::kCheckpointFrames,
     FailFrom::kFinish, 0, kFsNotDurable, 1},
};

INSTANTIATE_TEST_SUITE_P(Syncs, CheckpointTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace recordfiletest
