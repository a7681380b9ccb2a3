/*
 * Builds a reproducible workload of planned notes. A Planner seeded with a Mersenne Twister walks
 * files, then patients, then record types, and appends each note with its whole record chain. A
 * running counter gives every record its own fill value. MakeWorkload runs one throwaway Planner.
 * CountNotesToRepair counts the notes that carry a new title. ImportWorkload groups the notes by
 * file in file order, writes one flat record file per note file and imports them all in one
 * command.
 */
#include "repair_workload.h"

#include <gtest/gtest.h>

#include <random>

#include "store/history_titles.h"

namespace reliability {

namespace {

// The six history record types. Each patient draws for each one, with a 45 in 100 chance of
// getting history notes of that type.
const int16_t kHistoryTypes[] = {5, 6, 7, -5, -6, -7};

// Plans notes into a workload; every record gets bytes of its own.
class Planner {
 public:
  explicit Planner(uint32_t seed) : random_(seed) {}

  // A whole number from 0 to n - 1. The modulus, unlike the standard
  // distributions, draws the same numbers with every library.
  int Draw(int n) { return static_cast<int>(random_() % n); }

  void AddNote(const std::string& file, int32_t ptid, int16_t record_type,
               const std::string& title, int records,
               const std::string& new_title = "") {
    PlannedNote note{file, ptid, record_type, title, new_title, {}};
    // Sequences run down from the head without gaps; for example, records = 3 gives 9999, 9998 and
    // 9997. fill_ is raised before use, so the first record of the workload gets 1 and no two
    // records share a fill.
    for (int i = 0; i < records; ++i) {
      note.chain.push_back(testing_support::MakeRecord(
          ptid, record_type, kHeadSequence - i, title, ++fill_));
    }
    workload_.notes.push_back(std::move(note));
  }

  // The history notes of one patient and type.
  void AddHistoryNotes(const std::string& file, int32_t ptid,
                       int16_t record_type) {
    const std::string standard = notestore::StandardTitle(record_type);
    // Draws 0 to 49 plan a pair that the repair retitles. Draws 50 to 64 plan the standard title
    // alone, and 65 to 79 an untitled note alone. Draws 80 to 99 plan another title beside an
    // untitled note; neither of those is retitled.
    const int kind = Draw(100);
    if (kind < 50) {
      // One pair in four also gets a note already titled with " 2". The new title then moves on to
      // " 3".
      const bool two_taken = Draw(4) == 0;
      AddNote(file, ptid, record_type, standard, 1 + Draw(8),
              standard + (two_taken ? " 3" : " 2"));
      AddNote(file, ptid, record_type, "", 1 + Draw(3));
      if (two_taken) {
        AddNote(file, ptid, record_type, standard + " 2", 1 + Draw(2));
      }
    } else if (kind < 65) {
      AddNote(file, ptid, record_type, standard, 1 + Draw(4));
    } else if (kind < 80) {
      AddNote(file, ptid, record_type, "", 1 + Draw(3));
    } else {
      AddNote(file, ptid, record_type, "HISTORY REVIEWED", 1 + Draw(3));
      AddNote(file, ptid, record_type, "", 1 + Draw(2));
    }
  }

  Workload Make(int files, int patients) {
    for (int f = 1; f <= files; ++f) {
      // The number is appended after "MRTX0", so f = 1 gives "MRTX01.DAT" and f = 10 gives
      // "MRTX010.DAT".
      const std::string file = "MRTX0" + std::to_string(f) + ".DAT";
      workload_.files.push_back(file);
      for (int p = 0; p < patients; ++p) {
        // Some negative PTIDs: they come last in a file's key order.
        const int32_t ptid = (p % 11 == 10 ? -1 : 1) * (100000 * f + 3 * p);
        for (int16_t record_type : kHistoryTypes) {
          if (Draw(100) < 45) AddHistoryNotes(file, ptid, record_type);
        }
        // Every patient gets a type 8 note of 1 to 4 records. No history-type draw depends on it.
        AddNote(file, ptid, 8, "PROGRESS NOTE", 1 + Draw(4));
        if (Draw(5) == 0) {
          // Type 1 is not repaired, whatever its titles.
          AddNote(file, ptid, 1, "PAST MEDICAL HISTORY", 1);
          AddNote(file, ptid, 1, "", 1);
        }
      }
    }
    return std::move(workload_);
  }

 private:
  std::mt19937 random_;
  uint32_t fill_ = 0;
  Workload workload_;
};

}  // namespace

Workload MakeWorkload(uint32_t seed, int files, int patients) {
  return Planner(seed).Make(files, patients);
}

int CountNotesToRepair(const Workload& workload) {
  int count = 0;
  for (const PlannedNote& note : workload.notes) {
    // A non-empty new title adds 1 and an empty one adds 0.
    count += !note.new_title.empty();
  }
  return count;
}

void ImportWorkload(const Workload& workload, const std::string& notedb,
                    const std::string& dir, const std::string& db) {
  std::vector<std::string> args = {notedb, "import", db};
  for (const std::string& file : workload.files) {
    std::vector<RecordBytes> records;
    // Scanning the notes in plan order keeps each file's records in the order they were planned,
    // each chain whole.
    for (const PlannedNote& note : workload.notes) {
      if (note.file == file) {
        records.insert(records.end(), note.chain.begin(), note.chain.end());
      }
    }
    testing_support::WriteRecordFile(dir + "/" + file, records);
    args.push_back(dir + "/" + file);
  }
  // A single import run takes every file, and it runs inside dir.
  const testing_support::CommandResult imported =
      testing_support::RunCommand(args, dir);
  ASSERT_EQ(imported.exit_status, 0) << imported.err;
}

}  // namespace reliability
