// End-to-end runs of the real Quillstone executable against databases made
// with the real notedb tool, each in a fresh directory.

#include "repair_run.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::CommandResult;
using testing_support::FailedCallSource;
using testing_support::FinishedConsole;
using testing_support::FixLine;
using testing_support::kFatalConsole;
using testing_support::kFatalPattern;
using testing_support::kFinishPattern;
using testing_support::kStartConsole;
using testing_support::kStartPattern;
using testing_support::Literal;
using testing_support::MakeRecord;
using testing_support::Matches;
using testing_support::RecordBytes;
using testing_support::RepairRunTest;
using testing_support::Retitled;
using testing_support::SortByKey;
using testing_support::Totals;

// Two note files with every kind of repair: a three-record chain, numbered
// titles already taken, a negative type, notes that must stay as they are.
TEST_F(RepairRunTest, RepairsNotesLogsThemAndKeepsEveryOtherByte) {
  // Patient 11 has a three-record chain from 9999 to 9997 with an untitled sibling, so the whole
  // chain takes number 2.
  const RecordBytes pmh = MakeRecord(11, 5, 9999, "PAST MEDICAL HISTORY", 1);
  const RecordBytes pmh2 = MakeRecord(11, 5, 9998, "PAST MEDICAL HISTORY", 2);
  const RecordBytes pmh3 = MakeRecord(11, 5, 9997, "PAST MEDICAL HISTORY", 3);
  const RecordBytes untitled5 = MakeRecord(11, 5, 9999, "", 4);
  // Patient -12 already holds SOCIAL HISTORY 2 at 9999, so this note must skip to 3.
  const RecordBytes social = MakeRecord(-12, -6, 9999, "SOCIAL HISTORY", 5);
  const RecordBytes social2 = MakeRecord(-12, -6, 9999, "SOCIAL HISTORY 2", 6);
  const RecordBytes untitled6 = MakeRecord(-12, -6, 9999, "", 7);
  // Patient 13 has no untitled sibling, and type 9 is no history type, so both records stay as
  // they are.
  const RecordBytes alone = MakeRecord(13, 7, 9999, "FAMILY HISTORY", 8);
  const RecordBytes other = MakeRecord(11, 9, 9999, "PAST MEDICAL HISTORY", 9);
  // Patient 14's family note sits in the second file, so the run must reach both note files.
  const RecordBytes family = MakeRecord(14, 7, 9999, "FAMILY HISTORY", 10);
  const RecordBytes untitled7 = MakeRecord(14, 7, 9999, "", 11);
  // Imported in mixed order; the expected files are sorted by key, so import order cannot matter.
  const std::vector<RecordBytes> first = {
      pmh3, untitled6, pmh, social, alone, pmh2, other, untitled5, social2};
  const std::vector<RecordBytes> second = {untitled7, family};
  Import({{"FIRST.DAT", first}, {"SECOND.DAT", second}});

  const CommandResult run = Repair();
  EXPECT_EQ(run.exit_status, 0);
  // One repair of each kind: past medical, social and family.
  EXPECT_EQ(run.out, FinishedConsole(1, 1, 1));
  // Fix lines follow the types' scan order, which puts the -6 note between the type 5 and type 7
  // notes.
  EXPECT_TRUE(Matches(Log(), kStartPattern + Literal(FixLine(pmh)) +
                                 Literal(FixLine(social)) +
                                 Literal(FixLine(family)) + "\n" +
                                 Literal(Totals(1, 1, 1)) + kFinishPattern))
      << Log();

  std::vector<RecordBytes> first_after = {
      Retitled(pmh, "PAST MEDICAL HISTORY 2"),
      Retitled(pmh2, "PAST MEDICAL HISTORY 2"),
      Retitled(pmh3, "PAST MEDICAL HISTORY 2"),
      untitled5,
      Retitled(social, "SOCIAL HISTORY 3"),
      social2,
      untitled6,
      alone,
      other};
  SortByKey(&first_after);
  EXPECT_EQ(Export("FIRST.DAT"), first_after);
  std::vector<RecordBytes> second_after = {Retitled(family, "FAMILY HISTORY 2"),
                                           untitled7};
  SortByKey(&second_after);
  EXPECT_EQ(Export("SECOND.DAT"), second_after);

  // A second run repairs nothing and appends its own block behind the first.
  const std::string first_log = Log();
  const std::string dump = Dump();
  // The retitled notes no longer carry the standard title, so this run finds no head and the dump
  // must stay byte for byte.
  const CommandResult again = Repair();
  EXPECT_EQ(again.out, FinishedConsole(0, 0, 0));
  const std::string log = Log();
  ASSERT_EQ(log.compare(0, first_log.size(), first_log), 0);
  EXPECT_TRUE(Matches(
      log.substr(first_log.size()),
      kStartPattern + ("\n" + Literal(Totals(0, 0, 0))) + kFinishPattern))
      << log;
  EXPECT_EQ(Dump(), dump);
}

TEST_F(RepairRunTest, DatabaseWithoutNoteFilesReportsZeroTotals) {
  // An empty database with no note file; the run still writes its start line and zero totals, and
  // explains on standard error.
  ASSERT_EQ(Notedb({"create", Db()}).exit_status, 0);
  const CommandResult run = Repair();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, FinishedConsole(0, 0, 0));
  EXPECT_EQ(run.err,
            "Quillstone: the database holds no note file: nothing was "
            "examined\n");
  EXPECT_TRUE(Matches(Log(), kStartPattern + ("\n" + Literal(Totals(0, 0, 0))) +
                                 kFinishPattern))
      << Log();
}

TEST_F(RepairRunTest, NoteFilesWithoutHistoryRecordsAreReported) {
  Import({{"FIRST.DAT", {MakeRecord(1, 8, 9999, "PROGRESS NOTE", 1)}},
          {"SECOND.DAT", {MakeRecord(2, 4, 9999, "", 2)}}});
  const CommandResult run = Repair();
  EXPECT_EQ(run.out, FinishedConsole(0, 0, 0));
  // Both files count in the message although neither holds a record of the six listed types.
  EXPECT_EQ(run.err,
            "Quillstone: the 2 note files hold no history record (record "
            "types 5, 6, 7, -5, -6, -7): nothing was examined\n");
}

TEST_F(RepairRunTest, MissingDatabaseEndsInTheFatalBlockAndCreatesNothing) {
  const std::string missing = dir_.File("absent.db");
  const CommandResult run = Repair(missing);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, kFatalConsole);
  const std::string log = Log();
  // The message must name the missing path, and Return Value must be negative, as a -errno is.
  EXPECT_TRUE(Matches(log, std::string(kStartPattern) + kFatalPattern +
                               "Error Message: [^\n]*absent\\.db[^\n]*\n"
                               "File: [^\n]+\nLine: [1-9][0-9]*\n"
                               "Call: -?[0-9]+\nReturn Value: -[1-9][0-9]*\n"
                               "Flag: 1\n"))
      << log;
  struct stat info;
  // stat failing shows that the failed open left no file behind.
  EXPECT_NE(stat(missing.c_str(), &info), 0);
  // Standard error repeats the log's message, cut between "Error Message: " (15 characters) and
  // its line end, then Return Value -2, which is -ENOENT.
  EXPECT_EQ(run.err, "Quillstone: the run stopped before any note file: " +
                         std::string(log.substr(
                             log.find("Error Message: ") + 15,
                             log.find('\n', log.find("Error Message")) -
                                 log.find("Error Message: ") - 15)) +
                         ": Return Value -2: No such file or directory.\n");
}

TEST_F(RepairRunTest, UnopenableLogStopsBeforeTheDatabase) {
  Import({{"FIRST.DAT",
           {MakeRecord(1, 5, 9999, "PAST MEDICAL HISTORY", 1),
            MakeRecord(1, 5, 9999, "", 2)}}});
  const std::string before = Dump();
  // A directory at the log's path leaves the log unopenable.
  ASSERT_EQ(mkdir(dir_.File("Quillstone.log").c_str(), 0755), 0);

  const CommandResult run = Repair();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out,
            std::string(kStartConsole) + "Can't open file: Quillstone.log\n\n");
  // The run stops before the database, so not a byte of it changes.
  EXPECT_EQ(Dump(), before);
}

// Zeroes the last leaf page of the record bodies, which hold the last
// records imported, so that a scan that steps onto it fails with a
// damaged-database error.
void DamageLastRecordPage(const std::string& db) {
  // Uses SQLite's dbstat table to find the note_body leaf page that comes last in path order,
  // along with the page size.
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(handle,
                               "SELECT pageno, "
                               "(SELECT page_size FROM pragma_page_size) "
                               "FROM dbstat WHERE name='note_body' AND "
                               "pagetype='leaf' ORDER BY path DESC LIMIT 1",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  const long page = sqlite3_column_int64(stmt, 0);
  const long size = sqlite3_column_int64(stmt, 1);
  sqlite3_finalize(stmt);
  sqlite3_close(handle);

  // The file is reopened as a plain stream after sqlite3_close, so the zeros go straight to disk.
  std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
  // Page numbers start at 1, so page p begins at byte (p - 1) * size; page 3 of 4096-byte pages
  // begins at 8192.
  file.seekp((page - 1) * size);
  const std::string zeros(size, '\0');
  file.write(zeros.data(), size);
  ASSERT_TRUE(file.good());
}

// The second note file's family history notes run over several pages and
// are the last records of the database: the scan of that type positions on
// a sound page, steps onto the damaged one and fails there. The repairs
// before it stay, and no record outside the damaged page is lost.
TEST_F(RepairRunTest, DamagedPageEndsTheRunAfterTheRepairsBeforeIt) {
  const RecordBytes first_head =
      MakeRecord(1, 5, 9999, "PAST MEDICAL HISTORY", 1);
  const RecordBytes first_untitled = MakeRecord(1, 5, 9999, "", 2);
  const RecordBytes second_head = MakeRecord(2, 6, 9999, "SOCIAL HISTORY", 3);
  const RecordBytes second_untitled = MakeRecord(2, 6, 9999, "", 4);
  std::vector<RecordBytes> second = {second_head, second_untitled};
  // Sixty untitled family notes span several pages, so the type 7 scan starts on a sound page
  // before it reaches the zeroed one.
  for (int i = 0; i < 60; ++i) {
    second.push_back(MakeRecord(100 + i, 7, 9999, "", 100 + i));
  }
  Import({{"FIRST.DAT", {first_head, first_untitled}}, {"SECOND.DAT", second}});
  DamageLastRecordPage(Db());

  const CommandResult run = Repair();
  EXPECT_EQ(run.exit_status, 0);
  // The exit status stays 0 on the fatal path too; only the console and log tell the outcome.
  EXPECT_EQ(run.out, kFatalConsole);
  const std::string log = Log();
  // Both earlier repairs are logged before the fatal block; -1011 has the form kSqliteFailureBase
  // minus an SQLite code, here 11, SQLITE_CORRUPT.
  EXPECT_TRUE(Matches(
      log, kStartPattern + Literal(FixLine(first_head)) +
               Literal(FixLine(second_head)) + kFatalPattern +
               "Error Message: Fail to retrieve the MRTX98 record\n"
               "File: [^\n]*note_scan\\.cpp\nLine: [1-9][0-9]*\nCall: 1\n"
               "Return Value: -1011\nFlag: 1\n"))
      << log;
  // The block names the failing read itself.
  EXPECT_NE(FailedCallSource(log).find("DbCall(fsgetn("), std::string::npos)
      << log;
  // Standard error places it: the note file by the name it was imported
  // under, the patient last read, and what the result means.
  EXPECT_TRUE(Matches(
      run.err,
      "Quillstone: the run stopped in note file SECOND\\.DAT \\(MRTX98\\), "
      "PTID 1[0-9][0-9], record type 7: Fail to retrieve the MRTX98 record: "
      "Return Value -1011: the database file is damaged\\. Every repair "
      "logged before it is done; run Quillstone again once the cause is "
      "mended\\.\n"))
      << run.err;

  // Only FIRST.DAT is compared here; SECOND.DAT holds the zeroed page.
  std::vector<RecordBytes> first_after = {
      Retitled(first_head, "PAST MEDICAL HISTORY 2"), first_untitled};
  SortByKey(&first_after);
  EXPECT_EQ(Export("FIRST.DAT"), first_after);
}

}  // namespace
