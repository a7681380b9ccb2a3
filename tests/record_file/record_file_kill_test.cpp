// A process killed at any instant while it retitles records loses none: each
// record is left once, under its old key or its new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "libraries/record_file.h"
#include "record_file/record_file_session.h"
#include "record_file_fixture.h"
#include "store/schema.h"

namespace recordfiletest {
namespace {

using testing_support::MakeRecord;
using testing_support::TitleBytes;

constexpr int kRecords = 50;
constexpr int kKills = 40;

// Every title that kill round `round` gives starts so.
std::string RoundPrefix(int round) {
  return "ROUND " + std::to_string(round) + " ";
}

bool SameBesidesTitle(RecordBytes a, const RecordBytes& b) {
  std::copy(b.begin() + kNoteTitleOffset,
            b.begin() + kNoteTitleOffset + kNoteTitleWidth,
            a.begin() + kNoteTitleOffset);
  return a == b;
}

// The child: opens the database as the program does, reads note file 1, then
// retitles its records one after another (fsdel, then fsputs under the new
// title) until it is killed. Writes one byte to `ready` once its first
// retitle is committed. Never returns; exits non-zero on a failure.
[[noreturn]] void RetitleUntilKilled(const std::string& path, int round,
                                     int ready) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
      notestore::ConfigureConnection(db, &error) != SQLITE_OK ||
      notestore::Exec(db, "PRAGMA locking_mode=EXCLUSIVE", &error) !=
          SQLITE_OK) {
    _exit(2);
  }
  InitMidWare(78);
  RecordFileAttach(db);
  const int handle = RecordFileOpenHandle(1);
  std::vector<RecordBytes> records;
  RecordBytes record = Probe(INT16_MIN);
  int rc = fspos(handle, 1, record.data());
  rc = rc >= 0 ? fsget(handle, 1, record.data(), kNoteRecordLength) : rc;
  while (rc == kFsRecordRead && records.size() <= kRecords) {
    records.push_back(record);
    rc = fsgetn(handle, 1, record.data(), kNoteRecordLength);
  }
  if (rc != kFsEndOfRecords || records.size() != kRecords) _exit(3);
  for (long count = 0;; ++count) {
    RecordBytes& old = records[count % kRecords];
    RecordBytes renamed = old;
    testing_support::SetTitleBytes(&renamed,
                                   (RoundPrefix(round) + std::to_string(count) +
                                    std::string(kNoteTitleWidth, ' '))
                                       .substr(0, kNoteTitleWidth));
    // Each record is a note of its own: the delete of the next one commits
    // the one before.
    if (fsdel(handle, old.data(), kNoteRecordLength) != 0 ||
        fsputs(handle, renamed.data(), kNoteRecordLength) != 0) {
      _exit(4);
    }
    old = renamed;
    // At work: the first retitle is committed.
    if (count == 1 && write(ready, "r", 1) != 1) _exit(3);
  }
}

std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  std::string result = "cannot run integrity_check";
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return result;
}

TEST(KillTest, AKilledRetitlingLosesNoRecordAndDuplicatesNone) {
  testing_support::TempDir dir;
  const std::string path = dir.File("notes.db");
  // The originals, one record per PTID, and the title each has now.
  std::vector<RecordBytes> originals;
  std::vector<std::string> titles;
  {
    sqlite3* db = OpenNoteDatabase(path, /*create=*/true);
    ASSERT_NE(db, nullptr);
    std::string error;
    ASSERT_EQ(notestore::Exec(db, "INSERT INTO note_file VALUES (1, 'MRTX01')",
                              &error),
              SQLITE_OK);
    InitMidWare(78);
    RecordFileAttach(db);
    const int handle = RecordFileOpenHandle(1);
    for (int ptid = 1; ptid <= kRecords; ++ptid) {
      originals.push_back(MakeRecord(ptid, 5, 9999, "PAST MEDICAL HISTORY",
                                     static_cast<uint32_t>(ptid)));
      titles.push_back(TitleBytes(originals.back()));
      ASSERT_EQ(fsputs(handle, originals.back().data(), kNoteRecordLength), 0);
    }
    RecordFileDetach();
    sqlite3_close(db);
  }

  std::mt19937 random(1822);
  for (int round = 1; round <= kKills; ++round) {
    SCOPED_TRACE(testing::Message() << "kill " << round);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      RetitleUntilKilled(path, round, ready[1]);
    }
    close(ready[1]);
    char byte = 0;
    const bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (started) {
      usleep(1000 + random() % 14000);
      kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(started && WIFSIGNALED(status))
        << "the child ended by itself, status " << status;

    ASSERT_EQ(IntegrityCheck(path), "ok");
    const std::vector<RecordBytes> found = CommittedRecords(path, 1);
    ASSERT_EQ(found.size(), originals.size());
    const std::string prefix = RoundPrefix(round);
    bool retitled = false;
    for (size_t i = 0; i < originals.size(); ++i) {
      // Key order puts PTID 1 to kRecords in this order, whatever the titles.
      ASSERT_TRUE(SameBesidesTitle(found[i], originals[i])) << "PTID " << i + 1;
      const std::string title = TitleBytes(found[i]);
      if (title != titles[i]) {
        ASSERT_EQ(title.substr(0, prefix.size()), prefix)
            << "PTID " << i + 1 << " has the title " << title;
        titles[i] = title;
        retitled = true;
      }
    }
    // The child said it had committed a retitle before the kill was timed.
    EXPECT_TRUE(retitled);
  }
}

}  // namespace
}  // namespace recordfiletest
