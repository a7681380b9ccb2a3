// The real Quillstone, killed with SIGKILL at instants spread over a whole
// run, loses no record and splits no note: each kill leaves every note whole
// under its old title or its new one, a log that claims only what is done,
// and a plain run after it gives, byte for byte, the database of one
// uninterrupted run.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "repair_run.h"
#include "repair_workload.h"
#include "stored_notes.h"
#include "test_support.h"

namespace reliability {
namespace {

using Clock = std::chrono::steady_clock;
using testing_support::CommandResult;
using testing_support::FinishCommand;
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
constexpr int kKills = 30;  // seeds 1 to kKills

// Where a kill fell, as told by what it left.
enum Outcome {
  kBeforeRepairs,
  kBetweenRepairs,
  kNoteUnlogged,  // a note retitled whole, its fix line not yet written
  kAfterRepairs,
  kRunFinished,  // the run had ended before the kill came
  kOutcomes
};
const char* const kOutcomeNames[kOutcomes] = {
    "before the first repair", "between two repairs",
    "note whole, fix line not yet written", "after the last repair",
    "the run had finished"};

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

// Starts Quillstone in `dir` on the database `db`.
testing_support::StartedCommand StartRepair(const std::string& dir,
                                            const std::string& db) {
  return testing_support::StartCommand({kQuillstonePath}, dir,
                                       {"HALDEN_DB=" + db});
}

class CrashTest : public testing::Test {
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

  // Runs the repair uninterrupted on a copy of its own, timed, and checks
  // that it retitles exactly the planned notes. Fills reference_.
  void RunReference() {
    TempDir dir;
    const std::string db = CopyOriginal(dir);
    const Clock::time_point start = Clock::now();
    testing_support::StartedCommand run = StartRepair(dir.path(), db);
    const CommandResult result = FinishCommand(&run);
    reference_.run_time = Clock::now() - start;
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
    for (size_t n = 0; n < workload_.notes.size(); ++n) {
      const PlannedNote& note = workload_.notes[n];
      ASSERT_EQ(reference_.retitled[n],
                note.new_title.empty() ? 0 : note.chain.size())
          << "PTID " << note.ptid << ", type " << note.record_type;
    }
  }

  // Kills a run on a fresh copy at `fraction` of the reference run's
  // length and checks what it left, what notedb check finds, and that a
  // plain run after it gives the database and, with the killed run's, the
  // fix lines of one uninterrupted run. Sets *outcome to where the kill
  // fell.
  void KillAndCheck(double fraction, Outcome* outcome) {
    const std::vector<size_t>& order = reference_.order;
    TempDir dir;
    const std::string db = CopyOriginal(dir);
    const Clock::time_point start = Clock::now();
    testing_support::StartedCommand run = StartRepair(dir.path(), db);
    ASSERT_GT(run.pid, 0);
    std::this_thread::sleep_until(start +
                                  std::chrono::duration_cast<Clock::duration>(
                                      reference_.run_time * fraction));
    // The child is not reaped before this, so its id cannot have been
    // handed on: the kill reaches it, or its zombie if it has ended.
    kill(run.pid, SIGKILL);
    const CommandResult killed = FinishCommand(&run);
    // Nothing on stderr: no sanitizer report, no crash of its own.
    ASSERT_EQ(killed.err, "");
    const bool ended = killed.exit_status != -1;
    ASSERT_TRUE(!ended || killed.exit_status == 0) << killed.exit_status;

    ASSERT_EQ(IntegrityCheck(db), "ok");
    const std::vector<size_t> retitled = RetitledRecords(db);
    const std::string log = ReadFile(dir.File("Quillstone.log"));
    const std::vector<std::string> logged = FixLines(log);
    ASSERT_LE(logged.size(), order.size());
    for (size_t i = 0; i < logged.size(); ++i) {
      ASSERT_EQ(logged[i], reference_.lines[i]) << "fix line " << i;
    }
    // No note is split. The notes retitled come first in the order of
    // repair; all of them are logged but perhaps the last, committed just
    // before the kill.
    size_t touched = 0;
    while (touched < order.size() && retitled[order[touched]] > 0) ++touched;
    for (size_t i = 0; i < order.size(); ++i) {
      const size_t n = order[i];
      EXPECT_EQ(retitled[n], i < touched ? workload_.notes[n].chain.size() : 0)
          << "note " << i << " of the order";
    }
    ASSERT_TRUE(logged.size() == touched || logged.size() + 1 == touched)
        << logged.size() << " fix lines, " << touched << " notes retitled";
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
              std::vector<std::string>(reference_.lines.begin() + touched,
                                       reference_.lines.end()));
    EXPECT_NE(rerun_log.find("Finished fixing", log.size()), std::string::npos);
    ASSERT_EQ(IntegrityCheck(db), "ok");
    EXPECT_TRUE(ReadStoredRecords(db) == reference_.records)
        << "the database differs from that of an uninterrupted run";

    if (ended) {
      *outcome = kRunFinished;
    } else if (touched == 0) {
      *outcome = kBeforeRepairs;
    } else if (logged.size() < touched) {
      *outcome = kNoteUnlogged;
    } else if (touched == order.size()) {
      *outcome = kAfterRepairs;
    } else {
      *outcome = kBetweenRepairs;
    }
    std::printf(
        "kill at %6.1f ms: %-36s %3zu notes retitled, %3zu logged\n",
        std::chrono::duration<double, std::milli>(reference_.run_time).count() *
            fraction,
        kOutcomeNames[*outcome], touched, logged.size());
  }

  // What an uninterrupted run does.
  struct Reference {
    Clock::duration run_time;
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

TEST_F(CrashTest, AKillAtAnyInstantSplitsNoNoteAndARerunFinishesTheRun) {
  const CommandResult clean = Check(Original());
  ASSERT_EQ(clean.exit_status, 0) << clean.out << clean.err;
  ASSERT_NO_FATAL_FAILURE(RunReference());
  size_t records_to_retitle = 0;
  for (size_t n : reference_.order) {
    records_to_retitle += workload_.notes[n].chain.size();
  }
  std::printf(
      "full run: %.1f ms, %zu records, %zu notes to repair (%zu records)\n",
      std::chrono::duration<double, std::milli>(reference_.run_time).count(),
      records_.size(), reference_.order.size(), records_to_retitle);

  int outcomes[kOutcomes] = {};
  for (uint32_t seed = 1; seed <= kKills; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::printf("seed %2u: ", seed);
    std::mt19937 random(seed);
    Outcome outcome = kBeforeRepairs;
    ASSERT_NO_FATAL_FAILURE(KillAndCheck(random() / 4294967296.0, &outcome));
    ++outcomes[outcome];
  }
  std::printf("%d kills:", kKills);
  for (int outcome = 0; outcome < kOutcomes; ++outcome) {
    std::printf(" %s %d%s", kOutcomeNames[outcome], outcomes[outcome],
                outcome + 1 < kOutcomes ? "," : "\n");
  }
}

}  // namespace
}  // namespace reliability
