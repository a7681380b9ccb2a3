// Closing a database whose last checkpoint cannot write the database file:
// the close reports it, so that the run does not claim its repairs are on
// the disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <vector>

#include "libraries/record_file.h"
#include "libraries/utility.h"
#include "test_database.h"
#include "test_support.h"

namespace {

using testing_support::MakeRecord;
using testing_support::RecordBytes;

constexpr int kAddedRecords = 40;  // enough to add pages past the file's end

class CloseFailureTest : public utilitytest::DatabaseTest {
 protected:
  void SetUp() override {
    getrlimit(RLIMIT_FSIZE, &limit_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
  }

  void TearDown() override {
    setrlimit(RLIMIT_FSIZE, &limit_);
    signal(SIGXFSZ, old_handler_);
  }

  rlimit limit_{};
  sighandler_t old_handler_ = SIG_DFL;
};

// The records added go to the WAL; the checkpoint of the close must write
// them past the end of the database file, which a file-size limit set at
// its current size forbids (EFBIG, as a full disk would refuse it).
TEST_F(CloseFailureTest, ACheckpointThatCannotWriteTheFileFailsTheClose) {
  utilitytest::MakeNoteDatabase(
      db_path(), {{"MRTX01", {MakeRecord(1, 5, kHeadSequence, "A", 1)}}});
  ErrorInfo info{};
  ASSERT_EQ(Halden_OpenDBFiles(&info, 0, "99"), 0);
  int first = -1;
  int second = -1;
  ASSERT_TRUE(Halden_GetMultifpMRTX(true, &first, &second, 1));
  for (int ptid = 2; ptid < 2 + kAddedRecords; ++ptid) {
    const RecordBytes record = MakeRecord(ptid, 5, kHeadSequence, "A", ptid);
    ASSERT_EQ(fsputs(second, record.data(), kNoteRecordLength), 0);
  }
  rlimit small = limit_;
  small.rlim_cur = std::filesystem::file_size(db_path());
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_EQ(Halden_CloseDBFiles(&info), kFsNotDurable);
  setrlimit(RLIMIT_FSIZE, &limit_);
  // The repairs are still in the WAL, for the next open to find.
  EXPECT_GT(std::filesystem::file_size(db_path() + "-wal"), 0u);
}

}  // namespace
