// Every result of every operation, each failure with a value of its own.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "libraries/record_file.h"
#include "record_file/record_file_session.h"
#include "record_file_fixture.h"
#include "store/schema.h"

namespace recordfiletest {
namespace {

using testing_support::MakeRecord;
using testing_support::SetTitleBytes;

// A named call and the result it must return; the name labels a failure through SCOPED_TRACE in
// ExpectResults.
struct Case {
  const char* name;
  // The lambdas capture the fixture and the test's locals by reference, so a call sees whatever
  // the cases before it left behind.
  std::function<int()> call;
  int want;
};

// Runs the cases in vector order, which several tests depend on: in ResultsOfWrites the add of C
// comes before its first delete, and that delete before the repeated one that finds nothing.
void ExpectResults(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.want);
  }
}

// Note file 1 holds two type-5 heads, A (PTID 10) and B (PTID 20).
class ResultTest : public RecordFileTest {
 protected:
  // Note file 1 gets A and B; note file 2 is left empty, which the empty-file and other-file cases
  // rely on.
  void SetUp() override {
    RecordFileTest::SetUp();
    Add(first_, {a_, b_});
  }

  // Positions the handle on `key` and reads the record there into buffer_.
  int PosGet(int handle, const RecordBytes& key) {
    // The position result is dropped, so PosGet reports only what fsget makes of it, for example
    // kFsNoRecord when fspos found nothing at or after the key.
    fspos(handle, 1, key.data());
    return fsget(handle, 1, buffer_.data(), kNoteRecordLength);
  }

  // A and B differ in PTID (10 and 20) and title, so A sorts first and no other type-5 head lies
  // between them.
  const RecordBytes a_ = MakeRecord(10, 5, 9999, "A", 1);
  const RecordBytes b_ = MakeRecord(20, 5, 9999, "B", 2);
  // Shared by the cases: a later case may read on from the record an earlier one left here.
  RecordBytes buffer_{};
};

TEST_F(ResultTest, ResultsOfReads) {
  // PTID 21 is above B's 20, so no key at or after this one exists in note file 1.
  const RecordBytes afterB = MakeRecord(21, 5, 9999, "");
  const std::vector<Case> cases = {
      {"fspos on an existing key", [&] { return fspos(first_, 1, a_.data()); },
       kFsPosExactMatch},
      {"fspos before a key", [&] { return fspos(first_, 1, Probe(5).data()); },
       kFsPosNearMatch},
      {"fspos behind every key",
       [&] { return fspos(first_, 1, afterB.data()); }, kFsPosNothingBehind},
      {"fspos in an empty note file",
       [&] { return fspos(second_, 1, Probe(5).data()); }, kFsPosNothingBehind},
      {"fsget after an exact fspos", [&] { return PosGet(first_, a_); },
       kFsRecordRead},
      {"fsget after a near fspos", [&] { return PosGet(first_, Probe(5)); },
       kFsRecordRead},
      {"fsget where nothing is behind", [&] { return PosGet(first_, afterB); },
       kFsNoRecord},
      {"fsget on a handle never positioned",
       [&] {
         // A handle opened just now has had no fspos, so fsget has no position to read from.
         return fsget(RecordFileOpenHandle(1), 1, buffer_.data(),
                      kNoteRecordLength);
       },
       kFsNotPositioned},
      {"fsgetn from the first key",
       [&] {
         // fsgetn continues from the key in the buffer, not from the handle's position: from A it
         // reads B.
         buffer_ = a_;
         return fsgetn(first_, 1, buffer_.data(), kNoteRecordLength);
       },
       kFsRecordRead},
      {"fsgetn from the last key",
       [&] {
         // No key follows B, so the read ends; the next case reads on from the buffer left here.
         buffer_ = b_;
         return fsgetn(first_, 1, buffer_.data(), kNoteRecordLength);
       },
       kFsEndOfRecords},
      {"fsgetn after the end was read",
       [&] { return fsgetn(first_, 1, buffer_.data(), kNoteRecordLength); },
       kFsEndOfRecords},
  };
  ExpectResults(cases);
}

TEST_F(ResultTest, ResultsOfWrites) {
  // PTID 30 is not among the records SetUp added.
  const RecordBytes c = MakeRecord(30, 5, 9999, "C");
  const std::vector<Case> cases = {
      {"fsdel of a missing key",
       [&] { return fsdel(first_, c.data(), kNoteRecordLength); },
       kFsKeyNotFound},
      {"fsdel of a key in another note file",
       [&] { return fsdel(second_, a_.data(), kNoteRecordLength); },
       kFsKeyNotFound},
      {"no transaction left open by a refused fsdel",
       [&] { return sqlite3_get_autocommit(db_); }, 1},
      {"fsputs of an existing key",
       [&] {
         // Same key fields as a_ but a different last argument, so the refusal is for the key
         // alone, not for equal bytes.
         return fsputs(first_, MakeRecord(10, 5, 9999, "A", 99).data(),
                       kNoteRecordLength);
       },
       kFsDuplicateKey},
      {"fsputs of a new key",
       [&] { return fsputs(first_, c.data(), kNoteRecordLength); }, 0},
      {"fsdel of an existing key",
       [&] { return fsdel(first_, c.data(), kNoteRecordLength); }, 0},
      {"fsdel of a key deleted already",
       [&] { return fsdel(first_, c.data(), kNoteRecordLength); },
       kFsKeyNotFound},
  };
  ExpectResults(cases);
}

TEST_F(ResultTest, ArgumentFailures) {
  // A handle number that no call in this test has opened.
  const int unknown = second_ + 1;
  unsigned char* buffer = buffer_.data();
  const std::vector<Case> cases = {
      {"fspos, unknown handle", [&] { return fspos(unknown, 1, a_.data()); },
       kFsUnknownHandle},
      {"fsget, unknown handle",
       [&] { return fsget(unknown, 1, buffer, kNoteRecordLength); },
       kFsUnknownHandle},
      {"fsgetn, unknown handle",
       [&] { return fsgetn(unknown, 1, buffer, kNoteRecordLength); },
       kFsUnknownHandle},
      {"fsdel, unknown handle",
       [&] { return fsdel(unknown, a_.data(), kNoteRecordLength); },
       kFsUnknownHandle},
      {"fsputs, unknown handle",
       [&] { return fsputs(-1, a_.data(), kNoteRecordLength); },
       kFsUnknownHandle},
      {"fspos, key 2", [&] { return fspos(first_, 2, a_.data()); },
       kFsBadKeyNumber},
      {"fsget, key 0",
       [&] { return fsget(first_, 0, buffer, kNoteRecordLength); },
       kFsBadKeyNumber},
      {"fsgetn, key 2",
       [&] { return fsgetn(first_, 2, buffer, kNoteRecordLength); },
       kFsBadKeyNumber},
      {"fspos, no record", [&] { return fspos(first_, 1, nullptr); },
       kFsBadLength},
      {"fsget, short buffer",
       [&] { return fsget(first_, 1, buffer, kNoteRecordLength - 1); },
       kFsBadLength},
      {"fsgetn, long buffer",
       [&] { return fsgetn(first_, 1, buffer, kNoteRecordLength + 1); },
       kFsBadLength},
      {"fsdel, no record",
       [&] { return fsdel(first_, nullptr, kNoteRecordLength); }, kFsBadLength},
      {"fsputs, length 0", [&] { return fsputs(first_, a_.data(), 0); },
       kFsBadLength},
  };
  ExpectResults(cases);
  // None of the refused calls may have changed the stored records.
  EXPECT_EQ(CommittedRecords(path(), 1), (std::vector<RecordBytes>{a_, b_}));
}

TEST_F(ResultTest, StorageFailuresCarrySQLitesExtendedCode) {
  std::string error;
  // Seeds three things: body 1000 one byte short, a key row at PTID 30 (behind B) that points to
  // it, and a trigger that aborts any key-row insert for PTID 666.
  ASSERT_EQ(notestore::Exec(
                db_,
                // A stored record one byte short, behind B: its body is.
                "INSERT INTO note_body VALUES (1000, zeroblob(1771));"
                "INSERT INTO note_key VALUES (1, 5, 30, 9999, zeroblob(50),"
                " 1000);"
                "CREATE TRIGGER refuse BEFORE INSERT ON note_key"
                " WHEN NEW.PTID = 666 BEGIN SELECT RAISE(ABORT, 'no'); END;",
                &error),
            SQLITE_OK)
      << error;
  // A storage failure is returned as kFsStorageErrorBase minus SQLite's code, so SQLITE_CORRUPT
  // (11) becomes the base minus 11.
  const int corrupt = kFsStorageErrorBase - SQLITE_CORRUPT;
  const std::vector<Case> cases = {
      {"fspos onto a short record",
       [&] { return fspos(first_, 1, MakeRecord(25, 5, 9999, "").data()); },
       corrupt},
      {"fsgetn onto a short record",
       [&] {
         // The next key after B is the short record at PTID 30.
         buffer_ = b_;
         return fsgetn(first_, 1, buffer_.data(), kNoteRecordLength);
       },
       corrupt},
      {"fsdel of a short record",
       [&] {
         RecordBytes key = MakeRecord(30, 5, 9999, "");
         // The seeded key row's title is all zero bytes, so the key must carry the same title to
         // name that row exactly.
         SetTitleBytes(&key, std::string(kNoteTitleWidth, '\0'));
         return fsdel(first_, key.data(), kNoteRecordLength);
       },
       corrupt},
      {"fsget after that", [&] { return PosGet(first_, b_); }, kFsRecordRead},
      {"fsputs refused by a constraint other than the key",
       [&] {
         // PTID 666 fires the trigger, and the result carries the extended code
         // SQLITE_CONSTRAINT_TRIGGER, which sets it apart from the duplicate-key refusal.
         return fsputs(first_, MakeRecord(666, 5, 9999, "").data(),
                       kNoteRecordLength);
       },
       kFsStorageErrorBase - SQLITE_CONSTRAINT_TRIGGER},
  };
  ExpectResults(cases);
}

// A row whose key columns are not the key of its own bytes (a damaged or
// hand-edited file that SQLite's integrity check accepts) is never read, so
// that no delete by its bytes' key can miss it and no restoring add can
// double it.
TEST_F(ResultTest, ARowWhoseKeyDisagreesWithItsBytesIsRefused) {
  std::string error;
  // B's bytes under the key columns of PTID 15, between A and B.
  ASSERT_EQ(
      notestore::Exec(db_,
                      "INSERT INTO note_record SELECT file, RecordType, 15,"
                      " Sequence, NoteTitle, record FROM note_record"
                      " WHERE PTID = 20",
                      &error),
      SQLITE_OK)
      << error;
  // The copied row's key columns say PTID 15 while its bytes still say PTID 20.
  const std::vector<Case> cases = {
      {"fspos onto it",
       [&] { return fspos(first_, 1, MakeRecord(15, 5, 9999, "").data()); },
       kFsKeyMismatch},
      {"fsgetn onto it",
       [&] {
         // From A the next row in key order is the mismatched one at 15, ahead of B.
         buffer_ = a_;
         return fsgetn(first_, 1, buffer_.data(), kNoteRecordLength);
       },
       kFsKeyMismatch},
      {"fsdel of it",
       [&] {
         return fsdel(first_, MakeRecord(15, 5, 9999, "").data(),
                      kNoteRecordLength);
       },
       kFsKeyMismatch},
      {"fspos on A, before it", [&] { return fspos(first_, 1, a_.data()); },
       kFsPosExactMatch},
  };
  ExpectResults(cases);
  // The refused row is left in place: A, B and the copy.
  EXPECT_EQ(CommittedRecords(path(), 1).size(), 3u);
}

TEST_F(ResultTest, CallsWithoutADatabaseFail) {
  // Once detached, every call, opening a handle included, reports kFsNotInitialised.
  RecordFileDetach();
  EXPECT_EQ(fspos(first_, 1, a_.data()), kFsNotInitialised);
  EXPECT_EQ(fsputs(first_, a_.data(), kNoteRecordLength), kFsNotInitialised);
  EXPECT_EQ(RecordFileOpenHandle(1), kFsNotInitialised);
  // The handles of an earlier attach stay unknown.
  RecordFileAttach(db_);
  // Handle numbers issued before the detach are not valid after a new attach.
  EXPECT_EQ(fspos(first_, 1, a_.data()), kFsUnknownHandle);
  EXPECT_EQ(fspos(second_, 1, a_.data()), kFsUnknownHandle);
  const int handle = RecordFileOpenHandle(1);
  // The new handle number differs from the old one, so an old number cannot reach the new handle
  // by chance.
  EXPECT_NE(handle, first_);
  EXPECT_EQ(fspos(handle, 1, a_.data()), kFsPosExactMatch);
}

// Every call before InitMidWare fails. The death test's child re-runs the
// test binary, so the process has never called InitMidWare.
int ResultsBeforeInitMidWare() {
  // A fresh in-memory database with the schema created; attaching and opening a handle work, but
  // this process has not called InitMidWare.
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
      notestore::CreateSchema(db, &error) != SQLITE_OK) {
    return 2;
  }
  RecordFileAttach(db);
  const int handle = RecordFileOpenHandle(1);
  RecordBytes record = MakeRecord(1, 5, 9999, "A");
  const int results[] = {
      fspos(handle, 1, record.data()),
      fsget(handle, 1, record.data(), kNoteRecordLength),
      fsgetn(handle, 1, record.data(), kNoteRecordLength),
      fsdel(handle, record.data(), kNoteRecordLength),
      fsputs(handle, record.data(), kNoteRecordLength),
  };
  // Each result that is not kFsNotInitialised is printed to stderr and counted.
  int failures = 0;
  for (int result : results) {
    if (result != kFsNotInitialised) {
      std::fprintf(stderr, "result %d\n", result);
      ++failures;
    }
  }
  // Returns 0 only when every call failed as expected and, once InitMidWare(78) succeeds, the same
  // handle can add the record; 1 otherwise, 2 when the database could not be set up.
  return failures == 0 && InitMidWare(78) == 0 &&
                 fsputs(handle, record.data(), kNoteRecordLength) == 0
             ? 0
             : 1;
}

TEST(RecordFileStartTest, EveryCallBeforeInitMidWareFails) {
  // The threadsafe style re-runs the test binary for the child, so its process starts without the
  // InitMidWare call that other tests make.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // _exit turns the helper's result straight into the exit code that ExitedWithCode(0) checks; the
  // empty pattern accepts any stderr output.
  EXPECT_EXIT(_exit(ResultsBeforeInitMidWare()), testing::ExitedWithCode(0),
              "");
}

}  // namespace
}  // namespace recordfiletest
