// The open database of a run: which file is opened, the note files handed
// out, the exclusive hold and what closing keeps.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "libraries/record_file.h"
#include "libraries/utility.h"
#include "test_database.h"
#include "test_support.h"
#include "utility/file_checks.h"
#include "utility/open_failure.h"

namespace {

using testing_support::MakeRecord;
using testing_support::RecordBytes;
using utilitytest::NoteFile;

// Note files named out of alphabetical order, so that the hand-out order can
// only be the import order. The PTID of each file's one record is its place.
const std::vector<NoteFile> kThreeFiles = {
    {"MRTX99", {MakeRecord(1, 5, kHeadSequence, "PAST MEDICAL HISTORY", 1)}},
    {"ALPHA", {MakeRecord(2, 5, kHeadSequence, "PAST MEDICAL HISTORY", 2)}},
    {"MRTX05", {MakeRecord(3, 5, kHeadSequence, "PAST MEDICAL HISTORY", 3)}},
};

int Open() {
  ErrorInfo info{};
  const int result = Halden_OpenDBFiles(&info, 0, "99");
  EXPECT_EQ(info.ReturnValue, 0) << info.Message;
  return result;
}

void Close() {
  ErrorInfo info{};
  EXPECT_EQ(Halden_CloseDBFiles(&info), 0);
}

// The PTID of the first record in key order behind `handle`.
int32_t FirstPtid(int handle) {
  RecordBytes record{};  // a zero key sorts before every record of type 5
  EXPECT_GE(fspos(handle, 1, record.data()), 0);
  EXPECT_EQ(fsget(handle, 1, record.data(), kNoteRecordLength), kFsRecordRead);
  return DecodeFixed32(record.data() + kPtidOffset);
}

// The file behind the next note file handed out: its first record's PTID,
// or 0 when none is handed out (then both handles must be -1).
int32_t NextFile(bool firstRequest) {
  int first = 7;
  int second = 7;
  if (!Halden_GetMultifpMRTX(firstRequest, &first, &second, 1)) {
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, -1);
    return 0;
  }
  EXPECT_GE(first, 0);
  EXPECT_GE(second, 0);
  EXPECT_NE(first, second);
  const int32_t ptid = FirstPtid(second);
  EXPECT_EQ(FirstPtid(first), ptid);
  return ptid;
}

class SessionTest : public utilitytest::DatabaseTest {};

TEST_F(SessionTest, HandsOutTheNoteFilesInImportOrder) {
  utilitytest::MakeNoteDatabase(db_path(), kThreeFiles);
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(NextFile(true), 1);
  EXPECT_EQ(NextFile(false), 2);
  EXPECT_EQ(NextFile(false), 3);
  EXPECT_EQ(NextFile(false), 0);
  EXPECT_EQ(NextFile(false), 0);
  // The first-request flag starts the walk again.
  EXPECT_EQ(NextFile(true), 1);
  EXPECT_EQ(NextFile(false), 2);
  EXPECT_EQ(NextFile(true), 1);
}

// The note file's imported name, for messages: through either handle of the
// note file handed out last, and through no other.
TEST_F(SessionTest, NamesTheNoteFileHandedOutLast) {
  utilitytest::MakeNoteDatabase(db_path(), kThreeFiles);
  ASSERT_EQ(Open(), 0);
  char name[16];
  int first = -1;
  int second = -1;
  ASSERT_TRUE(Halden_GetMultifpMRTX(true, &first, &second, 1));
  ASSERT_TRUE(Halden_GetMultifpMRTX(false, &first, &second, 1));
  for (const int handle : {first, second}) {
    EXPECT_EQ(Halden_GetNoteFileName(handle, name, sizeof name), 0);
    EXPECT_STREQ(name, "ALPHA");
  }
  // Cut to fit, always terminated.
  EXPECT_EQ(Halden_GetNoteFileName(second, name, 3), 0);
  EXPECT_STREQ(name, "AL");
  for (const int handle : {first - 1, second + 1, -1}) {
    EXPECT_EQ(Halden_GetNoteFileName(handle, name, sizeof name), -1);
    EXPECT_STREQ(name, "");
  }
  Close();
  EXPECT_EQ(Halden_GetNoteFileName(second, name, sizeof name), -1);
}

TEST_F(SessionTest, HandsOutNothingWithoutNoteFilesOrDatabase) {
  EXPECT_EQ(NextFile(true), 0);
  EXPECT_EQ(NextFile(false), 0);
  utilitytest::MakeNoteDatabase(db_path(), {});
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(NextFile(true), 0);
  Close();
  EXPECT_EQ(NextFile(true), 0);
}

TEST_F(SessionTest, HoldsTheDatabaseExclusivelyUntilClosed) {
  utilitytest::MakeNoteDatabase(db_path(), kThreeFiles);
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(
      utilitytest::ExecElsewhere(db_path(), "SELECT count(*) FROM note_file"),
      SQLITE_BUSY);
  // The WAL index lives in the holder's memory.
  EXPECT_FALSE(std::filesystem::exists(db_path() + "-shm"));

  ErrorInfo again{};
  EXPECT_NE(Halden_OpenDBFiles(&again, 0, "99"), 0);
  EXPECT_EQ(again.Call, utilitylib::kOpenStepSession);
  EXPECT_EQ(again.ReturnValue, -EALREADY);
  EXPECT_EQ(NextFile(true), 1);

  Close();
  // Closing checkpoints the WAL into the database and removes it.
  EXPECT_FALSE(std::filesystem::exists(db_path() + "-wal"));
  EXPECT_EQ(
      utilitytest::ExecElsewhere(db_path(), "SELECT count(*) FROM note_file"),
      SQLITE_OK);
  // A second run after the first has closed.
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(NextFile(true), 1);
}

// Kills the child process when it goes away, whatever the test's outcome.
struct ChildProcess {
  ~ChildProcess() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  pid_t pid = -1;
};

TEST_F(SessionTest, AnotherProcessIsRefusedUntilTheHolderDies) {
  utilitytest::MakeNoteDatabase(db_path(), kThreeFiles);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  ChildProcess child;
  child.pid = fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    // The holder: opens, reports, and waits to be killed.
    ErrorInfo info{};
    const int result = Halden_OpenDBFiles(&info, 0, "99");
    if (write(ready[1], &result, sizeof result) != sizeof result) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  int holderResult = -1;
  ASSERT_EQ(read(ready[0], &holderResult, sizeof holderResult),
            static_cast<ssize_t>(sizeof holderResult));
  close(ready[0]);
  ASSERT_EQ(holderResult, 0);

  const auto before = utilitytest::SnapshotFolder(dir());
  ErrorInfo info{};
  EXPECT_NE(Halden_OpenDBFiles(&info, 0, "99"), 0);
  EXPECT_EQ(info.ReturnValue, utilitylib::kSqliteFailureBase - SQLITE_BUSY);
  EXPECT_EQ(std::string(info.Message),
            "Database in use by another process: " + db_path());
  EXPECT_EQ(utilitytest::SnapshotFolder(dir()), before);

  ASSERT_EQ(kill(child.pid, SIGKILL), 0);
  ASSERT_EQ(waitpid(child.pid, nullptr, 0), child.pid);
  child.pid = -1;
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(NextFile(true), 1);
}

// Closing commits the note being rewritten, and checkpoints it into the
// database file: the next open finds it without any WAL.
TEST_F(SessionTest, CloseCommitsTheOpenNoteIntoTheDatabaseFile) {
  utilitytest::MakeNoteDatabase(db_path(), kThreeFiles);
  const RecordBytes record = kThreeFiles[0].records[0];
  RecordBytes retitled = record;
  testing_support::SetTitleBytes(&retitled, "PAST MEDICAL HISTORY 2");
  ASSERT_EQ(Open(), 0);
  int first = -1;
  int second = -1;
  ASSERT_TRUE(Halden_GetMultifpMRTX(true, &first, &second, 1));
  ASSERT_EQ(fsdel(second, record.data(), kNoteRecordLength), 0);
  ASSERT_EQ(fsputs(second, retitled.data(), kNoteRecordLength), 0);
  Close();
  EXPECT_FALSE(std::filesystem::exists(db_path() + "-wal"));

  ASSERT_EQ(Open(), 0);
  ASSERT_TRUE(Halden_GetMultifpMRTX(true, &first, &second, 1));
  EXPECT_EQ(fspos(second, 1, record.data()), kFsPosNearMatch);
  EXPECT_EQ(fspos(second, 1, retitled.data()), kFsPosExactMatch);
  Close();
}

// The handles of a note file are retired when the next one is handed out:
// refused from then on, never naming another file.
TEST_F(SessionTest, HandlesOfAnEarlierNoteFileAreRefused) {
  utilitytest::MakeNoteDatabase(db_path(), kThreeFiles);
  ASSERT_EQ(Open(), 0);
  int first = -1;
  int second = -1;
  std::vector<int> earlier;
  for (int32_t ptid = 1; ptid <= 3; ++ptid) {
    ASSERT_TRUE(Halden_GetMultifpMRTX(ptid == 1, &first, &second, 1));
    for (int handle : earlier) {
      RecordBytes record{};
      EXPECT_EQ(fspos(handle, 1, record.data()), kFsUnknownHandle);
    }
    EXPECT_EQ(FirstPtid(second), ptid);
    earlier.push_back(first);
    earlier.push_back(second);
  }
  Close();
}

// Restores the working directory when it goes away.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

TEST_F(SessionTest, WithoutTheVariableOpensHaldenDbInTheWorkingDirectory) {
  utilitytest::MakeNoteDatabase(db_path(), kThreeFiles);
  unsetenv(utilitylib::kDatabasePathVariable);
  {
    WorkingDirectory cwd(dir());
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(NextFile(true), 1);
    Close();
  }
  std::filesystem::create_directory(dir() + "/empty");
  WorkingDirectory cwd(dir() + "/empty");
  ErrorInfo info{};
  EXPECT_NE(Halden_OpenDBFiles(&info, 0, "99"), 0);
  EXPECT_STREQ(info.Message, "Database file not found: halden.db");
}

TEST(DatabasePathTest, TakesTheVariableUnlessUnsetOrEmpty) {
  struct Case {
    const char* value;  // null: unset
    const char* path;
  };
  static const Case kCases[] = {
      {nullptr, "halden.db"},
      {"", "halden.db"},
      {"/data/notes.db", "/data/notes.db"},
      {"relative/x.db", "relative/x.db"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    if (c.value != nullptr) {
      setenv(utilitylib::kDatabasePathVariable, c.value, 1);
    } else {
      unsetenv(utilitylib::kDatabasePathVariable);
    }
    EXPECT_EQ(utilitylib::DatabasePath(), c.path);
  }
  unsetenv(utilitylib::kDatabasePathVariable);
}

}  // namespace
