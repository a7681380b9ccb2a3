// The preview's overlay: the blocks a run writes, read back over the bytes
// below; a database changed through the preview VFS while its read-only file
// stays as it was, and read back with the saved changes laid over it.
#include "store/preview_vfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "store/saved_changes.h"
#include "store/schema.h"
#include "store/statement.h"
#include "store/written_blocks.h"
#include "test_support.h"

namespace {

using notestore::WrittenBlocks;
constexpr int kBlock = WrittenBlocks::kBlockSize;

// One step on a file: a write of `length` bytes of `fill` at `offset`, or,
// when `length` is negative, a truncation to `offset`.
struct Step {
  int64_t offset;
  int length;
  char fill;
};

struct BlocksCase {
  const char* name;
  int below_size;
  std::vector<Step> steps;
};

// Applies `step` to the model of the file's bytes.
void Apply(const Step& step, std::string* model) {
  if (step.length < 0) {
    model->resize(static_cast<size_t>(step.offset));
    return;
  }
  const size_t end = static_cast<size_t>(step.offset) + step.length;
  if (model->size() < end) model->resize(end, '\0');
  std::fill_n(model->begin() + step.offset, step.length, step.fill);
}

TEST(WrittenBlocksTest, ReadsBackWhatWasWrittenOverTheBytesBelow) {
  const BlocksCase kCases[] = {
      {"nothing written", 3 * kBlock + 100, {}},
      {"inside one block", 3 * kBlock, {{10, 20, 'a'}}},
      {"across blocks, in part",
       3 * kBlock,
       {{kBlock - 7, kBlock + 14, 'b'}, {2 * kBlock + 1, 5, 'c'}}},
      {"whole blocks, then over them",
       4 * kBlock,
       {{kBlock, 2 * kBlock, 'd'}, {kBlock + 5, 3, 'e'}}},
      {"past the end below",
       2 * kBlock + 9,
       {{2 * kBlock, 3 * kBlock + 3, 'f'}}},
      {"onto an empty file", 0, {{5 * kBlock + 3, 40, 'g'}}},
      {"truncated into a written block, then longer",
       3 * kBlock,
       {{0, 2 * kBlock, 'h'}, {kBlock + 100, -1, 0}, {2 * kBlock, 10, 'i'}}},
      {"truncated below's bytes read as zeros",
       4 * kBlock,
       {{kBlock / 2, -1, 0}, {3 * kBlock, 8, 'j'}}},
      {"truncated to nothing, written again",
       2 * kBlock,
       {{100, 200, 'k'}, {0, -1, 0}, {50, 100, 'l'}}},
  };
  for (const BlocksCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string below(static_cast<size_t>(c.below_size), '\0');
    for (size_t i = 0; i < below.size(); ++i) below[i] = char('0' + i % 61);
    const notestore::ReadBelow read_below = [&below](void* out, int amount,
                                                     int64_t offset) {
      const int64_t have = std::clamp<int64_t>(
          static_cast<int64_t>(below.size()) - offset, 0, amount);
      std::memcpy(out, below.data() + offset, static_cast<size_t>(have));
      std::memset(static_cast<char*>(out) + have, 0,
                  static_cast<size_t>(amount - have));
      return have < amount ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
    };
    WrittenBlocks blocks(c.below_size);
    std::string model = below;
    for (const Step& step : c.steps) {
      if (step.length < 0) {
        blocks.Truncate(step.offset);
      } else {
        const std::string bytes(static_cast<size_t>(step.length), step.fill);
        ASSERT_EQ(
            blocks.Write(bytes.data(), step.length, step.offset, read_below),
            SQLITE_OK);
      }
      Apply(step, &model);
    }
    EXPECT_EQ(blocks.size(), static_cast<int64_t>(model.size()));
    // The whole file and some zeros behind it; then reads at odd places.
    const int whole = static_cast<int>(model.size()) + 2 * kBlock;
    std::string read(static_cast<size_t>(whole), 'x');
    EXPECT_EQ(blocks.Read(read.data(), whole, 0, read_below),
              SQLITE_IOERR_SHORT_READ);
    EXPECT_EQ(read, model + std::string(2 * kBlock, '\0'));
    for (int64_t at = 0; at + 33 <= static_cast<int64_t>(model.size());
         at += 997) {
      std::string piece(33, 'x');
      EXPECT_EQ(blocks.Read(piece.data(), 33, at, read_below), SQLITE_OK);
      EXPECT_EQ(piece, model.substr(static_cast<size_t>(at), 33)) << at;
    }
  }
}

// Runs `sql` on `db`; fails the test on an error.
void ExecOrFail(sqlite3* db, const char* sql) {
  std::string error;
  ASSERT_EQ(notestore::Exec(db, sql, &error), SQLITE_OK)
      << sql << ": " << error;
}

// The rows of t as one text, in order.
std::string Rows(sqlite3* db) {
  notestore::Statement query;
  EXPECT_EQ(
      notestore::Prepare(
          db, "SELECT group_concat(k || '=' || length(v), ',') FROM t", &query),
      SQLITE_OK);
  EXPECT_EQ(sqlite3_step(query.get()), SQLITE_ROW);
  const unsigned char* text = sqlite3_column_text(query.get(), 0);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// How many descriptors of this process are open on `path`, and how many of
// them for writing.
std::pair<int, int> OpenDescriptors(const std::string& path) {
  int open = 0;
  int writing = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (error || target != path) continue;
    ++open;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string field; info >> field;) {
      if (field != "flags:") continue;
      std::string octal;
      info >> octal;
      if ((std::stoi(octal, nullptr, 8) & O_ACCMODE) != O_RDONLY) ++writing;
    }
  }
  return {open, writing};
}

// Whether another process, trying to take the write lock that SQLite's
// writers take on the file's shared range (os_unix.c), meets a reader's lock.
bool AnotherProcessMeetsASharedLock(const std::string& path) {
  constexpr off_t kSharedFirst = 0x40000000 + 2;
  constexpr off_t kSharedSize = 510;
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(path.c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kSharedFirst;
    lock.l_len = kSharedSize;
    _exit(fd >= 0 && fcntl(fd, F_SETLK, &lock) != 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The entries of `folder` by name with their sizes and a hash of their
// bytes: short when a failing check prints it.
std::map<std::string, std::pair<size_t, size_t>> Summary(
    const std::string& folder) {
  std::map<std::string, std::pair<size_t, size_t>> summary;
  for (const auto& [name, content] : testing_support::SnapshotFolder(folder)) {
    summary[name] = {content.size(), std::hash<std::string>()(content)};
  }
  return summary;
}

class PreviewVfsTest : public testing::Test {
 protected:
  // A WAL database of 200 rows in the folder "db", its file read-only.
  void SetUp() override {
    folder_ = dir_.File("db");
    std::filesystem::create_directories(folder_);
    path_ = folder_ + "/t.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ExecOrFail(db,
               "PRAGMA page_size=16384; PRAGMA journal_mode=WAL;"
               "CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB);"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
               " WHERE i < 200) INSERT INTO t SELECT i, zeroblob(3000) FROM n");
    sqlite3_close(db);
    chmod(path_.c_str(), 0444);
  }

  testing_support::TempDir dir_;
  std::string folder_;
  std::string path_;
};

TEST_F(PreviewVfsTest, ChangesStayInMemoryAndAreSavedForTheView) {
  const auto before = Summary(folder_);
  struct stat original;
  ASSERT_EQ(stat(path_.c_str(), &original), 0);
  const std::string expected_before = [&] {
    std::string rows;
    for (int k = 1; k <= 200; ++k) {
      rows += (rows.empty() ? "" : ",") + std::to_string(k) + "=3000";
    }
    return rows;
  }();

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE,
                            notestore::PreviewVfs()),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_db_readonly(db, "main"), 0);
  ExecOrFail(db, "PRAGMA locking_mode=EXCLUSIVE");
  EXPECT_EQ(Rows(db), expected_before);
  EXPECT_TRUE(AnotherProcessMeetsASharedLock(path_));
  // Rows removed, grown and added; a checkpoint moves them into the
  // database file, which then shrinks.
  ExecOrFail(db,
             "DELETE FROM t WHERE k > 3; UPDATE t SET v = zeroblob(5000)"
             " WHERE k = 2; INSERT INTO t VALUES (7, zeroblob(10))");
  const std::string expected_after = "1=3000,2=5000,3=3000,7=10";
  EXPECT_EQ(Rows(db), expected_after);
  ExecOrFail(db, "PRAGMA wal_checkpoint(TRUNCATE); VACUUM;");
  EXPECT_EQ(Rows(db), expected_after);
  EXPECT_EQ(OpenDescriptors(path_), std::make_pair(1, 0));
  const std::string changes = dir_.File("changes");
  EXPECT_EQ(sqlite3_file_control(db, "main", notestore::kSaveChangesControl,
                                 const_cast<char*>(changes.c_str())),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);

  // Nothing on the disk changed, nothing was made beside the file.
  EXPECT_EQ(Summary(folder_), before);
  struct stat after;
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, original.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, original.st_mtim.tv_nsec);

  // The view with the saved changes, and the file on its own.
  const std::string uri = "file:" + path_ + "?immutable=1&" +
                          notestore::kChangesParameter + "=" + changes;
  ASSERT_EQ(
      sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                      notestore::SavedChangesVfs()),
      SQLITE_OK);
  EXPECT_EQ(Rows(db), expected_after);
  ExecOrFail(db, "PRAGMA quick_check");
  sqlite3_close(db);
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  EXPECT_EQ(Rows(db), expected_before);
  sqlite3_close(db);
}

TEST_F(PreviewVfsTest, ChangesThatAreNotWholeAreRefused) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE,
                            notestore::PreviewVfs()),
            SQLITE_OK);
  ExecOrFail(db,
             "PRAGMA locking_mode=EXCLUSIVE; DELETE FROM t WHERE k > 100;"
             "PRAGMA wal_checkpoint(TRUNCATE)");
  const std::string changes = dir_.File("changes");
  ASSERT_EQ(sqlite3_file_control(db, "main", notestore::kSaveChangesControl,
                                 const_cast<char*>(changes.c_str())),
            SQLITE_OK);
  sqlite3_close(db);
  std::filesystem::resize_file(changes,
                               std::filesystem::file_size(changes) - 1);
  const std::string uri = "file:" + path_ + "?immutable=1&" +
                          notestore::kChangesParameter + "=" + changes;
  EXPECT_EQ(
      sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                      notestore::SavedChangesVfs()),
      SQLITE_CORRUPT);
  sqlite3_close(db);
}

}  // namespace
