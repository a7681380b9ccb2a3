// The real Quillstone, killed with SIGKILL at chosen events of a whole run
// (right after a fix line reached the log, between a note's commit and its
// fix line, inside a note's rewrite as it commits), loses no record and
// splits no note: each kill leaves every note whole under its old title or
// its new one, a log that claims only what is done, and a plain run after it
// gives, byte for byte, the database of one uninterrupted run. The kills come
// from a library preloaded into the run (fault_preload.cpp), at the event
// itself, so where they land does not depend on the machine's speed; each
// must leave exactly the notes retitled and logged that its event implies.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "repair_run.h"
#include "repair_workload.h"
#include "stored_notes.h"
#include "test_support.h"

namespace reliability {
namespace {

using testing_support::CommandResult;
using testing_support::FixLine;
using testing_support::FixLines;
using testing_support::kNotedbPath;
using testing_support::kQuillstonePath;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;

constexpr uint32_t kWorkloadSeed = 1822;
constexpr int kNoteFiles = 3;
constexpr int kPatients = 80;
constexpr size_t kKillsPerEvent = 10;  // at notes spread over the run

// An event of the run, at the k-th note in the order of repair (k from 1),
// where the preloaded library kills it, and what the kill must leave. The
// log's first flushed line is the start line, then each fix line is flushed
// as it is written.
struct KillEvent {
  const char* name;
  // FAULT_KILL for the k-th note.
  std::string (*fault)(size_t k);
  // Notes retitled and fix lines in the log after the kill, given k: k or
  // one less.
  bool note_retitled;
  bool note_logged;
};

void PrintTo(const KillEvent& event, std::ostream* out) { *out << event.name; }

const KillEvent kKillEvents[] = {
    {"RightAfterAFixLine",
     [](size_t k) { return "log-after:" + std::to_string(k + 1); }, true, true},
    {"BetweenANotesCommitAndItsFixLine",
     [](size_t k) { return "log-before:" + std::to_string(k + 1); }, true,
     false},
    // The first write to the WAL after the fix line of the note before is
    // the note's commit: its deletes and adds are done, in its transaction.
    {"InsideANotesRewriteAtItsCommit",
     [](size_t k) { return "wal:" + std::to_string(k); }, false, false},
};

// A record as its note file and its bytes without the title: what no
// repair may change.
std::string Identity(const std::string& file, const RecordBytes& record) {
  RecordBytes untitled = record;
  std::fill_n(untitled.data() + kNoteTitleOffset, kNoteTitleWidth, ' ');
  return file + '\n' + std::string(untitled.begin(), untitled.end());
}

std::string PaddedTitle(const std::string& title) {
  std::string padded = title;
  padded.resize(kNoteTitleWidth, ' ');
  return padded;
}

class CrashTest : public testing::TestWithParam<KillEvent> {
 protected:
  void SetUp() override {
    workload_ = MakeWorkload(kWorkloadSeed, kNoteFiles, kPatients);
    ASSERT_NO_FATAL_FAILURE(
        ImportWorkload(workload_, kNotedbPath, dir_.path(), Original()));
    for (size_t n = 0; n < workload_.notes.size(); ++n) {
      const PlannedNote& note = workload_.notes[n];
      for (size_t position = 0; position < note.chain.size(); ++position) {
        records_[Identity(note.file, note.chain[position])] = {n, position};
      }
      if (!note.new_title.empty()) {
        notes_by_fix_line_[FixLine(note.chain.front())] = n;
      }
    }
  }

  std::string Original() const { return dir_.File("original.db"); }

  // Copies the original database into `dir` as halden.db; returns its path.
  std::string CopyOriginal(const TempDir& dir) const {
    const std::string db = dir.File("halden.db");
    std::filesystem::copy_file(Original(), db);
    return db;
  }

  // How many records of each note's chain carry its new title in the
  // database at `db`. Fails the test unless every record of the workload is
  // there exactly once and nothing else, each with every byte but its title
  // as it was, its title its note's old or new one, and the retitled records
  // of a chain the head and those right behind it.
  std::vector<size_t> RetitledRecords(const std::string& db) const {
    // Per note, per record of its chain: not found, old title, new title.
    enum class Found { kNot, kOldTitle, kNewTitle };
    std::vector<std::vector<Found>> found(workload_.notes.size());
    for (size_t n = 0; n < workload_.notes.size(); ++n) {
      found[n].resize(workload_.notes[n].chain.size(), Found::kNot);
    }
    for (const StoredRecord& stored : ReadStoredRecords(db)) {
      const auto original = records_.find(Identity(stored.file, stored.record));
      if (original == records_.end()) {
        ADD_FAILURE() << "a record that was not in the original, in "
                      << stored.file;
        continue;
      }
      const auto [n, position] = original->second;
      const PlannedNote& note = workload_.notes[n];
      EXPECT_EQ(found[n][position], Found::kNot)
          << "twice: record " << position << " of PTID " << note.ptid;
      const std::string title = testing_support::TitleBytes(stored.record);
      if (!note.new_title.empty() && title == PaddedTitle(note.new_title)) {
        found[n][position] = Found::kNewTitle;
      } else {
        EXPECT_EQ(title, PaddedTitle(note.title))
            << "PTID " << note.ptid << ", type " << note.record_type;
        found[n][position] = Found::kOldTitle;
      }
    }
    std::vector<size_t> retitled(workload_.notes.size(), 0);
    for (size_t n = 0; n < workload_.notes.size(); ++n) {
      const PlannedNote& note = workload_.notes[n];
      while (retitled[n] < found[n].size() &&
             found[n][retitled[n]] == Found::kNewTitle) {
        ++retitled[n];
      }
      for (size_t position = retitled[n]; position < found[n].size();
           ++position) {
        EXPECT_EQ(found[n][position], Found::kOldTitle)
            << "PTID " << note.ptid << ", type " << note.record_type
            << ", record " << position
            << (found[n][position] == Found::kNot
                    ? ": lost"
                    : ": retitled behind one that was not");
      }
    }
    return retitled;
  }

  CommandResult Check(const std::string& db) const {
    return RunCommand({kNotedbPath, "check", db}, dir_.path());
  }

  // Runs the repair uninterrupted on a copy of its own and checks that it
  // retitles exactly the planned notes. Fills reference_.
  void RunReference() {
    TempDir dir;
    const std::string db = CopyOriginal(dir);
    const CommandResult result =
        RunCommand({kQuillstonePath}, dir.path(), {"HALDEN_DB=" + db});
    ASSERT_EQ(result.exit_status, 0);
    reference_.lines = FixLines(ReadFile(dir.File("Quillstone.log")));
    ASSERT_EQ(reference_.lines.size(),
              static_cast<size_t>(CountNotesToRepair(workload_)));
    for (const std::string& line : reference_.lines) {
      const auto found = notes_by_fix_line_.find(line);
      ASSERT_NE(found, notes_by_fix_line_.end()) << line;
      reference_.order.push_back(found->second);
    }
    reference_.retitled = RetitledRecords(db);
    reference_.records = ReadStoredRecords(db);
    // notedb diff sees the same repair: one line per note retitled, nothing
    // else.
    const CommandResult diff =
        RunCommand({kNotedbPath, "diff", Original(), db}, dir_.path());
    EXPECT_EQ(diff.exit_status, 0) << diff.err;
    EXPECT_EQ(
        static_cast<size_t>(std::count(diff.out.begin(), diff.out.end(), '\n')),
        reference_.lines.size())
        << diff.out;
    for (size_t n = 0; n < workload_.notes.size(); ++n) {
      const PlannedNote& note = workload_.notes[n];
      ASSERT_EQ(reference_.retitled[n],
                note.new_title.empty() ? 0 : note.chain.size())
          << "PTID " << note.ptid << ", type " << note.record_type;
    }
  }

  // Runs the repair on a fresh copy with the preloaded library set to kill
  // it at `fault` (FAULT_KILL), and checks that the kill came and left
  // exactly `retitled_notes` notes retitled, the first in the order of
  // repair, and the fix lines of the first `logged_notes` of them; that every
  // note is whole; what notedb check finds; and that a plain run after it
  // gives the database and, with the killed run's, the fix lines of one
  // uninterrupted run.
  void KillAndCheck(const std::string& fault, size_t retitled_notes,
                    size_t logged_notes) {
    const std::vector<size_t>& order = reference_.order;
    TempDir dir;
    const std::string db = CopyOriginal(dir);
    const CommandResult killed = testing_support::RunRepairWithFaults(
        dir.path(), db, {"FAULT_KILL=" + fault});
    // Nothing on stderr: no sanitizer report, no crash of its own.
    ASSERT_EQ(killed.err, "");
    ASSERT_EQ(killed.term_signal, SIGKILL)
        << "the run ended without the kill, status " << killed.exit_status;

    ASSERT_EQ(IntegrityCheck(db), "ok");
    const std::vector<size_t> retitled = RetitledRecords(db);
    const std::string log = ReadFile(dir.File("Quillstone.log"));
    const std::vector<std::string> logged = FixLines(log);
    ASSERT_EQ(logged.size(), logged_notes);
    for (size_t i = 0; i < logged.size(); ++i) {
      ASSERT_EQ(logged[i], reference_.lines[i]) << "fix line " << i;
    }
    // No note is split; the notes retitled are the first in the order of
    // repair.
    for (size_t i = 0; i < order.size(); ++i) {
      const size_t n = order[i];
      EXPECT_EQ(retitled[n],
                i < retitled_notes ? workload_.notes[n].chain.size() : 0)
          << "note " << i << " of the order";
    }
    const CommandResult checked = Check(db);
    EXPECT_EQ(checked.exit_status, 0) << checked.out << checked.err;
    EXPECT_EQ(checked.out, "");

    // A plain run repairs the notes not yet retitled and no other.
    const CommandResult rerun =
        RunCommand({kQuillstonePath}, dir.path(), {"HALDEN_DB=" + db});
    ASSERT_EQ(rerun.exit_status, 0);
    const std::string rerun_log = ReadFile(dir.File("Quillstone.log"));
    ASSERT_EQ(rerun_log.compare(0, log.size(), log), 0);
    EXPECT_EQ(FixLines(rerun_log.substr(log.size())),
              std::vector<std::string>(
                  reference_.lines.begin() +
                      static_cast<std::ptrdiff_t>(retitled_notes),
                  reference_.lines.end()));
    EXPECT_NE(rerun_log.find("Finished fixing", log.size()), std::string::npos);
    ASSERT_EQ(IntegrityCheck(db), "ok");
    EXPECT_TRUE(ReadStoredRecords(db) == reference_.records)
        << "the database differs from that of an uninterrupted run";
  }

  // What an uninterrupted run does.
  struct Reference {
    std::vector<std::string> lines;     // its fix lines
    std::vector<size_t> order;          // the notes in the order of repair
    std::vector<size_t> retitled;       // per note: all records or none
    std::vector<StoredRecord> records;  // the database it leaves
  };

  TempDir dir_;
  Workload workload_;
  // Identity of each original record: its note and its place in the chain.
  std::map<std::string, std::pair<size_t, size_t>> records_;
  std::map<std::string, size_t> notes_by_fix_line_;
  Reference reference_;
};

TEST_P(CrashTest, AKillSplitsNoNoteAndARerunFinishesTheRun) {
  const CommandResult clean = Check(Original());
  ASSERT_EQ(clean.exit_status, 0) << clean.out << clean.err;
  ASSERT_NO_FATAL_FAILURE(RunReference());
  const size_t notes = reference_.order.size();
  ASSERT_GE(notes, kKillsPerEvent);
  const KillEvent& event = GetParam();
  // The first note, the last, and notes evenly between.
  for (size_t i = 0; i < kKillsPerEvent; ++i) {
    const size_t k = 1 + i * (notes - 1) / (kKillsPerEvent - 1);
    SCOPED_TRACE(testing::Message() << "note " << k << " of " << notes);
    ASSERT_NO_FATAL_FAILURE(KillAndCheck(event.fault(k),
                                         event.note_retitled ? k : k - 1,
                                         event.note_logged ? k : k - 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Kills, CrashTest, testing::ValuesIn(kKillEvents),
                         [](const testing::TestParamInfo<KillEvent>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace reliability
