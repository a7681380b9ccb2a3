// The change journal against the real executables: after a full run, kills
// at events of a run and a failure inside a note, it names exactly the notes
// that notedb diff finds retitled; undo gives the copy back, but for the
// notes changed since the run, which it names and leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "repair_run.h"
#include "repair_workload.h"
#include "stored_notes.h"
#include "test_support.h"

namespace reliability {
namespace {

using testing_support::CommandResult;
using testing_support::kNotedbPath;
using testing_support::kQuillstonePath;
using testing_support::RunCommand;
using testing_support::TempDir;

constexpr uint32_t kWorkloadSeed = 2020;
constexpr int kNoteFiles = 3;
constexpr int kPatients = 40;

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A history line of a note without its Date and Time (fields 4 and 5): the
// fields of a diff line.
std::string WithoutStamp(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) {
    fields.push_back(field);
  }
  if (fields.size() != 8) return "malformed: " + line;
  return fields[0] + '\t' + fields[1] + '\t' + fields[2] + '\t' + fields[5] +
         '\t' + fields[6] + '\t' + fields[7];
}

// Runs `sql` on the database at `path`; "" or SQLite's message.
std::string RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string message;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      message = error != nullptr ? error : "failed";
    }
    sqlite3_free(error);
  } else {
    message = "cannot open";
  }
  sqlite3_close(db);
  return message;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) {
    fields.push_back(field);
  }
  fields.resize(std::max<size_t>(fields.size(), 8));
  return fields;
}

// Note file, PTID and RecordType from fields[from] on.
std::string NoteOf(const std::vector<std::string>& fields, size_t from) {
  return fields[from] + '\t' + fields[from + 1] + '\t' + fields[from + 2];
}

// `text` with every occurrence of each placeholder replaced, in order.
std::string Substituted(
    std::string text,
    const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [placeholder, value] : values) {
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

class JournalTest : public testing::Test {
 protected:
  void SetUp() override {
    workload_ = MakeWorkload(kWorkloadSeed, kNoteFiles, kPatients);
    ASSERT_NO_FATAL_FAILURE(
        ImportWorkload(workload_, kNotedbPath, dir_.path(), Original()));
  }

  std::string Original() const { return dir_.File("original.db"); }

  // A fresh copy of the original in `dir`.
  std::string Copy(const TempDir& dir) const {
    const std::string db = dir.File("halden.db");
    std::filesystem::copy_file(Original(), db);
    return db;
  }

  CommandResult Notedb(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {kNotedbPath};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, dir_.path());
  }

  CommandResult Repair(const TempDir& dir, const std::string& db,
                       const std::vector<std::string>& faults = {}) const {
    if (!faults.empty()) {
      return testing_support::RunRepairWithFaults(dir.path(), db, faults);
    }
    return RunCommand({kQuillstonePath}, dir.path(), {"HALDEN_DB=" + db});
  }

  // Checks that run 1 of the journal of `db` names exactly the notes that
  // notedb diff finds retitled against the original, and that --last says
  // `lastStatus`; with no note retitled, that there is no run.
  void ExpectJournalNamesTheRetitledNotes(const std::string& db,
                                          int lastStatus) const {
    const CommandResult diff = Notedb({"diff", Original(), db});
    ASSERT_EQ(diff.exit_status, 0) << diff.out << diff.err;
    const CommandResult last = Notedb({"history", db, "--last"});
    if (diff.out.empty()) {
      EXPECT_EQ(last.exit_status, 2) << last.out << last.err;
      return;
    }
    EXPECT_EQ(last.exit_status, lastStatus) << last.out << last.err;
    const CommandResult history = Notedb({"history", db, "--run", "1"});
    ASSERT_EQ(history.exit_status, 0) << history.err;
    std::vector<std::string> journalled;
    for (const std::string& line : SortedLines(history.out)) {
      journalled.push_back(WithoutStamp(line));
    }
    std::sort(journalled.begin(), journalled.end());
    EXPECT_EQ(journalled, SortedLines(diff.out));
    const CommandResult check = Notedb({"check", db});
    EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
  }

  TempDir dir_;
  Workload workload_;
};

TEST_F(JournalTest, AFullRunJournalsExactlyTheNotesDiffFinds) {
  TempDir dir;
  const std::string db = Copy(dir);
  ASSERT_EQ(Repair(dir, db).exit_status, 0);
  ExpectJournalNamesTheRetitledNotes(db, 0);
  const CommandResult runs = Notedb({"history", db});
  EXPECT_EQ(std::count(runs.out.begin(), runs.out.end(), '\n'), 1) << runs.out;
  EXPECT_NE(runs.out.find("\t" + std::to_string(CountNotesToRepair(workload_)) +
                          "\t"),
            std::string::npos)
      << runs.out;
}

// Kills at 24 events spread over the run: each leaves a journal that names
// the retitled notes, no more and no fewer, and a run that did not finish.
TEST_F(JournalTest, AKilledRunJournalsExactlyTheNotesItRetitled) {
  const int notes = CountNotesToRepair(workload_);
  ASSERT_GE(notes, 8);
  const char* const kEvents[] = {"log-after:", "log-before:", "wal:"};
  for (const char* event : kEvents) {
    for (int k = 1; k <= notes; k += (notes - 1) / 7) {
      SCOPED_TRACE(event + std::to_string(k));
      TempDir dir;
      const std::string db = Copy(dir);
      const CommandResult killed = Repair(
          dir, db, {"FAULT_KILL=" + std::string(event) + std::to_string(k)});
      ASSERT_EQ(killed.term_signal, SIGKILL) << killed.out;
      ExpectJournalNamesTheRetitledNotes(db, 1);
    }
  }
}

// A write that fails inside a note rolls the note and its journal row back
// together.
TEST_F(JournalTest, AFailureInsideANoteLeavesItOutOfTheJournal) {
  TempDir dir;
  const std::string db = Copy(dir);
  const CommandResult failed = Repair(dir, db, {"FAULT_WRITE=3:28"});
  ASSERT_EQ(failed.exit_status, 0);
  ASSERT_NE(failed.out.find("Fatal error"), std::string::npos) << failed.out;
  ExpectJournalNamesTheRetitledNotes(db, 1);
}

TEST_F(JournalTest,
       UndoOfAnUnchangedRunGivesTheCopyBackAndASecondChangesNothing) {
  TempDir dir;
  const std::string db = Copy(dir);
  ASSERT_EQ(Repair(dir, db).exit_status, 0);
  const CommandResult undo = Notedb({"undo", db, "--run", "1"});
  ASSERT_EQ(undo.exit_status, 0) << undo.out << undo.err;
  EXPECT_EQ(std::count(undo.out.begin(), undo.out.end(), '\n'),
            CountNotesToRepair(workload_));
  EXPECT_TRUE(ReadStoredRecords(db) == ReadStoredRecords(Original()));
  const CommandResult again = Notedb({"undo", db, "--run", "1"});
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(again.out.find("undone\t"), std::string::npos) << again.out;
  EXPECT_TRUE(ReadStoredRecords(db) == ReadStoredRecords(Original()));
  // The undo is a run of its own; the second, with nothing to do, is none.
  const CommandResult runs = Notedb({"history", db});
  EXPECT_EQ(std::count(runs.out.begin(), runs.out.end(), '\n'), 2) << runs.out;
  const CommandResult check = Notedb({"check", db});
  EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
}

// A change made to a retitled note after the run, as SQL on the note's
// records under its new title (`{title}`), and the way it is named.
struct LaterChange {
  const char* name;
  const char* sql;
};

const LaterChange kLaterChanges[] = {
    {"RecordAdded",
     "INSERT INTO note_record SELECT file, RecordType, PTID, {below},"
     " NoteTitle, CAST(substr(record, 1, 4) || {below_bytes} ||"
     " substr(record, 9) AS BLOB) FROM note_record WHERE {note} AND"
     " Sequence = {below} + 1"},
    {"RecordDeleted",
     "DELETE FROM note_record WHERE {note} AND Sequence = 9999"},
    {"RecordAltered",
     "UPDATE note_body SET body = CAST(substr(body, 1, 1000) || zeroblob(1) ||"
     " substr(body, 1002) AS BLOB) WHERE id IN (SELECT body FROM note_key"
     " WHERE {note})"},
    {"RetitledAgain",
     "UPDATE note_key SET NoteTitle = CAST(substr(NoteTitle, 1, 49) || 'X' AS"
     " BLOB) WHERE {note}"},
};

TEST_F(JournalTest, UndoLeavesAndNamesExactlyTheNotesChangedSinceTheRun) {
  TempDir dir;
  const std::string db = Copy(dir);
  ASSERT_EQ(Repair(dir, db).exit_status, 0);
  const std::vector<std::string> journalled =
      SortedLines(Notedb({"history", db, "--run", "1"}).out);
  ASSERT_GT(journalled.size(), std::size(kLaterChanges));
  // The first notes are changed, one way each.
  std::vector<std::string> changed;
  for (size_t i = 0; i < std::size(kLaterChanges); ++i) {
    const std::vector<std::string> f = Fields(journalled[i]);
    const std::string note =
        "file = (SELECT id FROM note_file WHERE name = '" + f[0] +
        "') AND PTID = (" + f[1] + " + 4294967296) % 4294967296" +
        " AND RecordType = " + f[2] +
        " AND rtrim(CAST(NoteTitle AS TEXT)) = '" + f[6] + "'";
    // The Sequence just below the chain, and its bytes.
    const uint32_t below = 9999 - static_cast<uint32_t>(std::stoul(f[7]));
    char bytes[16];
    std::snprintf(bytes, sizeof bytes, "X'%02X%02X%02X%02X'", below & 0xff,
                  (below >> 8) & 0xff, (below >> 16) & 0xff, below >> 24);
    const std::string sql =
        Substituted(kLaterChanges[i].sql, {{"{note}", note},
                                           {"{below_bytes}", bytes},
                                           {"{below}", std::to_string(below)}});
    ASSERT_EQ(RunSql(db, sql), "") << kLaterChanges[i].name;
    changed.push_back(NoteOf(f, 0));
  }
  std::sort(changed.begin(), changed.end());
  // check names each changed note as one the journal disagrees with.
  const CommandResult check = Notedb({"check", db});
  EXPECT_EQ(check.exit_status, 1) << check.err;
  std::vector<std::string> disagreeing;
  for (const std::string& line : SortedLines(check.out)) {
    const std::vector<std::string> f = Fields(line);
    if (f[0] == "journal") disagreeing.push_back(NoteOf(f, 2));
  }
  EXPECT_EQ(disagreeing, changed) << check.out;
  const CommandResult dry = Notedb({"undo", db, "--run", "1", "--dry-run"});
  EXPECT_EQ(dry.exit_status, 1) << dry.err;
  const CommandResult undo = Notedb({"undo", db, "--run", "1"});
  EXPECT_EQ(undo.exit_status, 1) << undo.err;
  std::vector<std::string> left;
  size_t undone = 0;
  for (const std::string& line : SortedLines(undo.out)) {
    const std::vector<std::string> f = Fields(line);
    if (f[0] == "left") left.push_back(NoteOf(f, 1));
    if (f[0] == "undone") ++undone;
  }
  EXPECT_EQ(left, changed) << undo.out;
  EXPECT_EQ(undone, journalled.size() - changed.size()) << undo.out;
  // Every other note is as in the original: what diff lists besides belongs
  // to the notes left.
  const CommandResult diff = Notedb({"diff", Original(), db});
  for (const std::string& line : SortedLines(diff.out)) {
    if (line.rfind("! ", 0) == 0) {
      EXPECT_TRUE(std::any_of(changed.begin(), changed.end(),
                              [&line](const std::string& note) {
                                const std::vector<std::string> f = Fields(note);
                                return line.find(f[1]) != std::string::npos;
                              }))
          << line;
    } else {
      EXPECT_TRUE(std::binary_search(changed.begin(), changed.end(),
                                     NoteOf(Fields(line), 0)))
          << line;
    }
  }
}

}  // namespace
}  // namespace reliability
