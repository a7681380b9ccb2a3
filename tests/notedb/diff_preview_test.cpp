// notedb diff against the model of the repair and against hand-made
// differences; notedb preview against a real run of Quillstone, and what
// it leaves behind, also when it is interrupted.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "notedb_fixture.h"
#include "random_note_file.h"
#include "repair_model.h"
#include "repair_run.h"

namespace notedb_test {
namespace {

using testing_support::CommandResult;
using testing_support::MakeRecord;
using testing_support::ReadFile;
using testing_support::RecordBytes;
using testing_support::Retitled;
using testing_support::SnapshotFolder;

using NoteFiles = std::vector<std::pair<std::string, std::vector<RecordBytes>>>;

// Random databases: database k holds the note files of seeds
// kFilesPerDatabase * k + 1, ... Changing these changes the databases.
constexpr uint32_t kFilesPerDatabase = 3;

NoteFiles RandomDatabase(uint32_t k) {
  NoteFiles files;
  for (uint32_t i = 0; i < kFilesPerDatabase; ++i) {
    files.push_back(
        {"MRTX0" + std::to_string(i + 1) + ".DAT",
         differential::RandomNoteFile(kFilesPerDatabase * k + i + 1)});
  }
  return files;
}

// Stores one record of type 5 under a PTID its bytes do not carry, so that
// a run that reads it stops with a fatal error.
void DamageOneHistoryRecord(const std::string& db) {
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &connection), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(connection,
                         "UPDATE note_key SET PTID = PTID + 1000000 WHERE "
                         "(file, RecordType, PTID, Sequence, NoteTitle) = "
                         "(SELECT file, RecordType, PTID, Sequence, NoteTitle "
                         "FROM note_key WHERE RecordType = 5 LIMIT 1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_changes(connection), 1);
  sqlite3_close(connection);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(NotedbTest, DiffShowsTheModelsRetitledNotesInRunOrder) {
  constexpr uint32_t kDatabases = 25;
  int retitled = 0;
  for (uint32_t k = 0; k < kDatabases; ++k) {
    SCOPED_TRACE("database " + std::to_string(k));
    const NoteFiles before = RandomDatabase(k);
    NoteFiles after;
    std::vector<std::string> expected;
    for (const auto& [name, records] : before) {
      const differential::RepairOutcome model =
          differential::ModelRepair(records);
      after.push_back({name, model.records});
      for (const differential::Retitling& note : model.retitled) {
        const RecordBytes& head = note.head;
        expected.push_back(
            name + '\t' +
            std::to_string(DecodeFixed32(head.data() + kPtidOffset)) + '\t' +
            std::to_string(DecodeFixed16(head.data() + kRecordTypeOffset)) +
            '\t' + Shown(testing_support::TitleBytes(head)) + '\t' +
            Shown(note.newTitle) + '\t' + std::to_string(note.records));
      }
    }
    const std::string tag = std::to_string(k);
    ImportNoteFiles("before" + tag + ".db", "before" + tag, before);
    ImportNoteFiles("after" + tag + ".db", "after" + tag, after);

    const CommandResult diff =
        Notedb({"diff", "before" + tag + ".db", "after" + tag + ".db"});
    std::vector<std::string> notes;
    std::vector<std::string> others;
    for (const std::string& line : Lines(diff.out)) {
      (line.rfind("! ", 0) == 0 ? others : notes).push_back(line);
    }
    EXPECT_EQ(notes, expected);
    // The repair moves whole notes only.
    EXPECT_EQ(others, std::vector<std::string>{});
    EXPECT_EQ(diff.exit_status, 0) << diff.err;
    retitled += static_cast<int>(notes.size());
    if (HasFailure()) break;
  }
  EXPECT_GE(retitled, 50);
  RecordProperty("retitled", retitled);
}

TEST_F(NotedbTest, DiffPrintsEveryOtherDifferenceAsSuch) {
  const RecordBytes kHead = MakeRecord(1, 5, 9999, "PAST MEDICAL HISTORY", 1);
  const RecordBytes kChain1 = MakeRecord(1, 5, 9998, "PAST MEDICAL HISTORY", 2);
  const RecordBytes kChain2 = MakeRecord(1, 5, 9997, "PAST MEDICAL HISTORY", 3);
  // Behind a gap in the chain: a repair leaves it under the old title.
  const RecordBytes kBehindGap =
      MakeRecord(1, 5, 9995, "PAST MEDICAL HISTORY", 8);
  const RecordBytes kUntitled = MakeRecord(1, 5, 9999, "", 4);
  const RecordBytes kSocial = MakeRecord(2, 6, 9999, "SOCIAL HISTORY", 5);
  const RecordBytes kSouth = MakeRecord(3, 7, 9999, "FAMILY HISTORY", 6);
  const std::string kNew = "PAST MEDICAL HISTORY 2";
  RecordBytes other_byte = kUntitled;
  other_byte[1000] ^= 1;
  RecordBytes other_date = Retitled(kChain1, kNew);
  EncodeFixed32(other_date.data() + kDateOffset, 20140422);

  const NoteFiles before = {
      {"north.dat", {kHead, kChain1, kChain2, kBehindGap, kUntitled, kSocial}},
      {"south.dat", {kSouth}}};
  const std::string kRetitledLine =
      "north.dat\t1\t5\tPAST MEDICAL HISTORY\tPAST MEDICAL HISTORY 2\t3\n";
  const std::string kPmh = "! north.dat\t1\t5\trecord ";
  struct Case {
    const char* name;
    NoteFiles after;
    std::string out;
    int differences;  // besides retitled notes
  };
  const Case kCases[] = {
      {"identical", before, "", 0},
      {"retitled",
       {{"north.dat",
         {Retitled(kHead, kNew), Retitled(kChain1, kNew),
          Retitled(kChain2, kNew), kBehindGap, kUntitled, kSocial}},
        {"south.dat", {kSouth}}},
       kRetitledLine,
       0},
      {"record lost",
       {{"north.dat", {kHead, kChain1, kChain2, kBehindGap, kUntitled}},
        {"south.dat", {kSouth}}},
       "! north.dat\t2\t6\trecord lost: Sequence 9999, title \"SOCIAL "
       "HISTORY\"\n",
       1},
      {"record added",
       {{"north.dat",
         {kHead, kChain1, kChain2, kBehindGap, kUntitled, kSocial,
          MakeRecord(2, 6, 9998, "SOCIAL HISTORY", 7)}},
        {"south.dat", {kSouth}}},
       "! north.dat\t2\t6\trecord added: Sequence 9998, title \"SOCIAL "
       "HISTORY\"\n",
       1},
      {"a byte besides the title changed",
       {{"north.dat",
         {kHead, kChain1, kChain2, kBehindGap, other_byte, kSocial}},
        {"south.dat", {kSouth}}},
       kPmh + "changed: Sequence 9999, title \"\"\n",
       1},
      // A retitled chain that differs in another byte is no retitling.
      {"retitled with another byte changed",
       {{"north.dat",
         {Retitled(kHead, kNew), other_date, Retitled(kChain2, kNew),
          kBehindGap, kUntitled, kSocial}},
        {"south.dat", {kSouth}}},
       kPmh + "lost: Sequence 9997, title \"PAST MEDICAL HISTORY\"\n" + kPmh +
           "lost: Sequence 9998, title \"PAST MEDICAL HISTORY\"\n" + kPmh +
           "lost: Sequence 9999, title \"PAST MEDICAL HISTORY\"\n" + kPmh +
           "added: Sequence 9997, title \"PAST MEDICAL HISTORY 2\"\n" + kPmh +
           "added: Sequence 9998, title \"PAST MEDICAL HISTORY 2\"\n" + kPmh +
           "added: Sequence 9999, title \"PAST MEDICAL HISTORY 2\"\n",
       6},
      {"note split",
       {{"north.dat",
         {Retitled(kHead, kNew), Retitled(kChain1, kNew), kChain2, kBehindGap,
          kUntitled, kSocial}},
        {"south.dat", {kSouth}}},
       "! north.dat\t1\t5\tnote split: 2 records moved from \"PAST MEDICAL "
       "HISTORY\" to \"PAST MEDICAL HISTORY 2\", 2 stayed\n",
       1},
      {"note file lost",
       {{"north.dat",
         {kHead, kChain1, kChain2, kBehindGap, kUntitled, kSocial}}},
       "! note file south.dat lost\n",
       1},
      {"note file added, a note retitled",
       {{"north.dat",
         {Retitled(kHead, kNew), Retitled(kChain1, kNew),
          Retitled(kChain2, kNew), kBehindGap, kUntitled, kSocial}},
        {"south.dat", {kSouth}},
        {"west.dat", {kSouth}}},
       kRetitledLine + "! note file west.dat added\n",
       1},
  };
  ImportNoteFiles("before.db", "before", before);
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string after = "after" + std::to_string(index++);
    ImportNoteFiles(after + ".db", after, c.after);
    const CommandResult diff = Notedb({"diff", "before.db", after + ".db"});
    EXPECT_EQ(diff.out, c.out);
    EXPECT_EQ(diff.exit_status, c.differences == 0 ? 0 : 1);
    EXPECT_EQ(diff.err,
              c.differences == 0
                  ? ""
                  : "notedb: " + after +
                        ".db: " + std::to_string(c.differences) +
                        (c.differences == 1 ? " difference" : " differences") +
                        " besides retitled notes\n");
  }
}

// Runs preview on `db` with TMPDIR set to an empty folder, and checks that
// the database's folder and TMPDIR are as they were afterwards.
class PreviewTest : public NotedbTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Path("db"));
    std::filesystem::create_directories(Path("tmp"));
  }

  CommandResult Preview(const std::string& db) {
    const auto before = SnapshotFolder(Path("db"));
    CommandResult preview = testing_support::RunCommand(
        {NOTEDB_PATH, "preview", db}, dir_.path(), {"TMPDIR=" + Path("tmp")});
    EXPECT_EQ(SnapshotFolder(Path("db")), before);
    EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
    return preview;
  }
};

TEST_F(PreviewTest, PreviewShowsWhatARealRunChanges) {
  constexpr uint32_t kDatabases = 10;
  int finished = 0;
  int lines = 0;
  // The demo, then the random databases.
  for (uint32_t k = 0; k <= kDatabases; ++k) {
    SCOPED_TRACE(k == 0 ? "demo" : "random database " + std::to_string(k));
    const std::string db = "db/halden" + std::to_string(k) + ".db";
    const std::string copy = "copy" + std::to_string(k) + ".db";
    // A run stops where a stored record's key disagrees with its bytes.
    const bool run_finishes = k % 4 != 3;
    if (k == 0) {
      ASSERT_EQ(Notedb({"demo", db}).exit_status, 0);
    } else {
      ImportNoteFiles(db, "flat" + std::to_string(k),
                      RandomDatabase(kDatabases + k));
    }
    if (!run_finishes) DamageOneHistoryRecord(Path(db));
    const CommandResult preview = Preview(db);

    std::filesystem::copy_file(Path(db), Path(copy));
    const CommandResult run =
        testing_support::RunCommand({testing_support::kQuillstonePath},
                                    dir_.path(), {"HALDEN_DB=" + Path(db)});
    const CommandResult diff = Notedb({"diff", copy, db});
    if (run_finishes) {
      EXPECT_NE(run.out.find("See Quillstone.log"), std::string::npos)
          << run.out;
      EXPECT_EQ(preview.out, diff.out);
      EXPECT_EQ(preview.exit_status, 0) << preview.err;
      EXPECT_EQ(diff.exit_status, 0) << diff.err;
      ++finished;
      lines += static_cast<int>(Lines(preview.out).size());
    } else {
      EXPECT_EQ(run.out, testing_support::kFatalConsole);
      EXPECT_EQ(preview.exit_status, 2);
      EXPECT_EQ(preview.out, "");
      EXPECT_NE(preview.err.find("Fatal error occurred"), std::string::npos);
      EXPECT_NE(preview.err.find("the preview's run did not finish"),
                std::string::npos)
          << preview.err;
    }
    if (HasFailure()) break;
  }
  EXPECT_GE(finished, 5);
  EXPECT_GE(lines, 30);
  RecordProperty("finished", finished);
  RecordProperty("lines", lines);
}

TEST_F(PreviewTest, PreviewOfAReadOnlyDatabaseShowsWhatARealRunChanges) {
  const std::string db = "db/halden.db";
  ImportNoteFiles(db, "flat", RandomDatabase(2 * kFilesPerDatabase));
  std::filesystem::copy_file(Path(db), Path("copy.db"));
  chmod(Path(db).c_str(), 0444);
  chmod(Path("db").c_str(), 0555);
  struct stat before;
  ASSERT_EQ(stat(Path(db).c_str(), &before), 0);
  const std::string bytes = ReadFile(Path(db));

  const CommandResult preview = Preview(db);
  struct stat after;
  ASSERT_EQ(stat(Path(db).c_str(), &after), 0);
  EXPECT_EQ(ReadFile(Path(db)), bytes);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  chmod(Path("db").c_str(), 0755);

  std::filesystem::copy_file(Path("copy.db"), Path("run.db"));
  testing_support::RunCommand({testing_support::kQuillstonePath}, dir_.path(),
                              {"HALDEN_DB=" + Path("run.db")});
  const CommandResult diff = Notedb({"diff", "copy.db", "run.db"});
  EXPECT_NE(diff.out, "");
  EXPECT_EQ(preview.out, diff.out);
  EXPECT_EQ(preview.exit_status, 0) << preview.err;
}

// (A database held by a run is refused: cli_test.cpp.)
TEST_F(PreviewTest, ARepairStartedDuringAPreviewIsRefused) {
  ASSERT_EQ(Notedb({"demo", "db/halden.db"}).exit_status, 0);
  std::filesystem::copy_file(Path("db/halden.db"), Path("copy.db"));
  // A stand-in for Quillstone beside a copy of notedb starts a real repair
  // of the database in the folder "rival", while the preview holds it, then
  // runs the real Quillstone as the preview asked (the variable by which it
  // asks is left out for the repair).
  std::filesystem::create_directories(Path("bin"));
  std::filesystem::create_directories(Path("rival"));
  std::filesystem::copy_file(NOTEDB_PATH, Path("bin/notedb"));
  std::ofstream(Path("bin/Quillstone"))
      << "#!/bin/sh\n(cd '" << Path("rival")
      << "' && env -u QUILLSTONE_PREVIEW '" << testing_support::kQuillstonePath
      << "' > console.txt)\nexec '" << testing_support::kQuillstonePath
      << "'\n";
  std::filesystem::permissions(Path("bin/Quillstone"),
                               std::filesystem::perms::owner_all);
  const CommandResult preview = testing_support::RunCommand(
      {Path("bin/notedb"), "preview", "db/halden.db"}, dir_.path(),
      {"TMPDIR=" + Path("tmp")});
  EXPECT_EQ(ReadFile(Path("rival/console.txt")),
            testing_support::kFatalConsole);
  EXPECT_EQ(ReadFile(Path("db/halden.db")), ReadFile(Path("copy.db")));
  EXPECT_EQ(preview.exit_status, 0) << preview.err;
  EXPECT_EQ(preview.out, Notedb({"preview", "db/halden.db"}).out);
  EXPECT_NE(preview.out, "");
}

// The preview trusts its run's list of the records it wrote to, and only
// that: a list missing or not whole is a failure, never a shorter
// comparison.
TEST_F(PreviewTest, APreviewWhoseRunLeftNoWholeListOfItsWritesFails) {
  ASSERT_EQ(Notedb({"demo", "db/halden.db"}).exit_status, 0);
  std::filesystem::create_directories(Path("bin"));
  std::filesystem::copy_file(NOTEDB_PATH, Path("bin/notedb"));
  const struct {
    const char* name;
    const char* spoil;  // run by the stand-in on the list after the run
    const char* reason;
  } kCases[] = {
      {"removed", "rm", "the preview's run left no list of what it wrote"},
      {"cut short", "truncate -s -1",
       "the preview's run left a damaged list of what it wrote"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A stand-in for Quillstone beside the copy of notedb runs the real one
    // as the preview asked, then spoils the list it saved.
    std::filesystem::remove(Path("bin/Quillstone"));
    std::ofstream(Path("bin/Quillstone"))
        << "#!/bin/sh\n'" << testing_support::kQuillstonePath
        << "' || exit\nexec " << c.spoil << " \"$QUILLSTONE_PREVIEW.groups\"\n";
    std::filesystem::permissions(Path("bin/Quillstone"),
                                 std::filesystem::perms::owner_all);
    const CommandResult preview = testing_support::RunCommand(
        {Path("bin/notedb"), "preview", "db/halden.db"}, dir_.path(),
        {"TMPDIR=" + Path("tmp")});
    EXPECT_EQ(preview.exit_status, 2);
    EXPECT_EQ(preview.out, "");
    EXPECT_NE(preview.err.find(std::string("changes.groups: ") + c.reason),
              std::string::npos)
        << preview.err;
    EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
  }
}

// The descriptor on which the stand-in for Quillstone reports, and the
// test's end of it before the fork.
constexpr int kReportFd = 9;
int g_report_pipe = -1;
void PassReportPipe() { dup2(g_report_pipe, kReportFd); }

// Stands in for Quillstone beside a copy of notedb: reports the folder it
// runs in and its process id, then waits until it is stopped.
constexpr char kStandIn[] =
    "#!/bin/sh\n"
    "echo \"$PWD $$\" >&9\n"
    "exec 9>&-\n"
    "exec sleep infinity\n";

TEST_F(PreviewTest, AnInterruptedPreviewStopsItsRunAndCleansUp) {
  ASSERT_EQ(Notedb({"demo", "db/halden.db"}).exit_status, 0);
  std::filesystem::create_directories(Path("bin"));
  std::filesystem::copy_file(NOTEDB_PATH, Path("bin/notedb"));
  std::ofstream(Path("bin/Quillstone")) << kStandIn;
  std::filesystem::permissions(Path("bin/Quillstone"),
                               std::filesystem::perms::owner_all);
  const auto db_before = SnapshotFolder(Path("db"));

  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    g_report_pipe = report[1];
    testing_support::StartedCommand preview = testing_support::StartCommand(
        {Path("bin/notedb"), "preview", "db/halden.db"}, dir_.path(),
        {"TMPDIR=" + Path("tmp")}, PassReportPipe);
    close(report[1]);
    // The report comes once the run on the copy has started; end of file
    // when the preview ended without starting it.
    std::string line;
    char c;
    while (read(report[0], &c, 1) == 1 && c != '\n') line += c;
    close(report[0]);
    const size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos) << "no run was started: " << line;
    const std::string folder = line.substr(0, blank);
    const pid_t run = std::stoi(line.substr(blank + 1));
    EXPECT_EQ(folder.rfind(Path("tmp") + "/", 0), 0u) << folder;
    EXPECT_TRUE(std::filesystem::exists(folder));

    kill(preview.pid, signal_number);
    const CommandResult result = testing_support::FinishCommand(&preview);
    EXPECT_EQ(result.term_signal, signal_number);
    EXPECT_EQ(result.out, "");
    // The run was stopped and waited for, and its folder removed.
    const bool run_lives = kill(run, 0) == 0;
    EXPECT_FALSE(run_lives);
    if (run_lives) kill(run, SIGKILL);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
    EXPECT_EQ(SnapshotFolder(Path("db")), db_before);
  }
}

}  // namespace
}  // namespace notedb_test
