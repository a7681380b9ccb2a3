// A database with many notes to repair, planned note by note, so that the
// tests know every record, which notes the repair retitles and how.
#ifndef TESTS_RELIABILITY_REPAIR_WORKLOAD_H_
#define TESTS_RELIABILITY_REPAIR_WORKLOAD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace reliability {

using testing_support::RecordBytes;

struct PlannedNote {
  std::string file;  // the note file's name
  int32_t ptid;
  int16_t record_type;
  std::string title;      // the title of every record, before its padding
  std::string new_title;  // the numbered title the repair gives, or ""
  // The records from the head (Sequence 9999) down the chain (9998, ...).
  std::vector<RecordBytes> chain;
};

struct Workload {
  std::vector<std::string> files;  // note file names in import order
  std::vector<PlannedNote> notes;  // every note of every file
};

// The same `seed` gives the same workload. Each of `files` note files has
// `patients` patients with history notes of some of the six types: a note
// with the standard title next to an untitled one (repaired, sometimes with
// the numbered title 2 taken already), and notes that stay as they are (the
// standard title alone, untitled alone, other titles); besides, notes of
// other record types. Chains are 1 to 8 records long, without gaps.
Workload MakeWorkload(uint32_t seed, int files, int patients);

// The notes of `workload` that the repair retitles.
int CountNotesToRepair(const Workload& workload);

// Writes each note file as a flat record file into `dir` and imports them
// with `notedb` into a new database at `db`. Fails the test on an error.
void ImportWorkload(const Workload& workload, const std::string& notedb,
                    const std::string& dir, const std::string& db);

}  // namespace reliability

#endif  // TESTS_RELIABILITY_REPAIR_WORKLOAD_H_
