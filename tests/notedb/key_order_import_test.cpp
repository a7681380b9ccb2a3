// notedb import adds a file's records in key order whatever their order in
// the file, sorting in runs when the file is not in key order (the run size
// lowered through NOTEDB_SORT_RUN_RECORDS, so that small files spill into
// several runs): the same records, bodies whose ids follow key order, and
// the same refusals as an import in file order.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "folder_state.h"
#include "notedb_fixture.h"

namespace notedb_test {
namespace {

using testing_support::CommandResult;
using testing_support::MakeRecord;
using testing_support::ReadFile;
using testing_support::RecordBytes;
using testing_support::WriteRecordFile;

// Key 1 spelled out for the test: RecordType signed, PTID and Sequence
// unsigned, then the title bytes unsigned.
auto KeyOf(const RecordBytes& r) {
  return std::make_tuple(
      DecodeFixed16(r.data() + kRecordTypeOffset),
      static_cast<uint32_t>(DecodeFixed32(r.data() + kPtidOffset)),
      static_cast<uint32_t>(DecodeFixed32(r.data() + kSequenceOffset)),
      testing_support::TitleBytes(r));
}

bool KeyLess(const RecordBytes& a, const RecordBytes& b) {
  return KeyOf(a) < KeyOf(b);
}

// Patients' history notes: heads and second records of each of the six
// types, a titled and an untitled head for some, PTIDs that sort
// differently signed and unsigned. In key order.
std::vector<RecordBytes> KeyOrderedRecords() {
  const int16_t kTypes[] = {5, 6, 7, -5, -6, -7};
  std::vector<int32_t> ptids = {0, -1, -2, 2147483647, -2147483647 - 1};
  for (int32_t ptid = 1; ptid <= 40; ++ptid) ptids.push_back(ptid * 7919);
  std::vector<RecordBytes> records;
  uint32_t fill = 0;
  for (const int32_t ptid : ptids) {
    for (const int16_t type : kTypes) {
      records.push_back(MakeRecord(ptid, type, 9999, "HISTORY", ++fill));
      records.push_back(MakeRecord(ptid, type, 9998, "HISTORY", ++fill));
      if (ptid % 3 == 0) {
        records.push_back(MakeRecord(ptid, type, 9999, "", ++fill));
      }
    }
  }
  std::sort(records.begin(), records.end(), KeyLess);
  return records;
}

// `records` in a scrambled order that depends on `seed` alone.
std::vector<RecordBytes> Shuffled(std::vector<RecordBytes> records,
                                  uint64_t seed) {
  for (size_t i = records.size(); i > 1; --i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    std::swap(records[i - 1], records[(seed >> 33) % i]);
  }
  return records;
}

// Each patient's records together, as an export that walks patients writes
// them.
std::vector<RecordBytes> PatientOrder(std::vector<RecordBytes> records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const RecordBytes& a, const RecordBytes& b) {
                     return std::get<1>(KeyOf(a)) < std::get<1>(KeyOf(b));
                   });
  return records;
}

class KeyOrderImportTest : public NotedbTest {
 protected:
  // Runs notedb with `args`, its runs `run_records` records long (0: as
  // notedb chooses).
  CommandResult NotedbWithRuns(std::vector<std::string> args,
                               int run_records) const {
    args.insert(args.begin(), NOTEDB_PATH);
    std::vector<std::string> env;
    if (run_records > 0) {
      env.push_back("NOTEDB_SORT_RUN_RECORDS=" + std::to_string(run_records));
    }
    return testing_support::RunCommand(args, dir_.path(), env);
  }

  // The body ids of the database `db`'s records, in key order.
  std::vector<int64_t> BodiesInKeyOrder(const std::string& db) const {
    std::vector<int64_t> bodies;
    sqlite3* connection = nullptr;
    // Immutable: read as it is, making no side file in the folder.
    EXPECT_EQ(sqlite3_open_v2(("file:" + Path(db) + "?immutable=1").c_str(),
                              &connection,
                              SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(connection,
                                 "SELECT body FROM note_key ORDER BY file, "
                                 "RecordType, PTID, Sequence, NoteTitle",
                                 -1, &select, nullptr),
              SQLITE_OK);
    while (sqlite3_step(select) == SQLITE_ROW) {
      bodies.push_back(sqlite3_column_int64(select, 0));
    }
    sqlite3_finalize(select);
    sqlite3_close(connection);
    return bodies;
  }
};

TEST_F(KeyOrderImportTest, AnyOrderGivesTheRecordsWithBodiesInKeyOrder) {
  const std::vector<RecordBytes> sorted = KeyOrderedRecords();
  std::vector<RecordBytes> reversed(sorted.rbegin(), sorted.rend());
  // In key order up to the last record, which the import meets with all
  // the others added.
  std::vector<RecordBytes> last_out_of_place = sorted;
  std::swap(last_out_of_place[sorted.size() - 2], last_out_of_place.back());
  const std::pair<const char*, std::vector<RecordBytes>> kOrders[] = {
      {"key", sorted},
      {"reverse", reversed},
      {"random", Shuffled(sorted, 1)},
      {"patient", PatientOrder(sorted)},
      {"last out of place", last_out_of_place},
  };
  WriteRecordFile(Path("expected.dat"), sorted);
  const std::string expected = ReadFile(Path("expected.dat"));
  // One run in memory, several runs, a run per record.
  for (const int run_records : {0, 37, 1}) {
    for (const auto& [order, records] : kOrders) {
      SCOPED_TRACE(std::string(order) + ", runs of " +
                   std::to_string(run_records));
      ASSERT_NE(records, std::vector<RecordBytes>()) << order;
      WriteRecordFile(Path("first.dat"), records);
      WriteRecordFile(Path("second.dat"), records);
      std::filesystem::remove(Path("notes.db"));
      std::filesystem::remove(Path("out.dat"));
      const auto before = StateOf(dir_.path());
      // A new database, then one that holds a note file already.
      for (const char* name : {"first.dat", "second.dat"}) {
        const CommandResult imported =
            NotedbWithRuns({"import", "notes.db", name}, run_records);
        ASSERT_EQ(imported.exit_status, 0) << imported.err;
        EXPECT_EQ(imported.out,
                  std::string(name) + ": " + std::to_string(records.size()) +
                      " records imported as note file " + name + "\n");
        std::filesystem::remove(Path("out.dat"));
        ASSERT_EQ(Notedb({"export", "notes.db", name, "out.dat"}).exit_status,
                  0);
        EXPECT_EQ(ReadFile(Path("out.dat")), expected);
      }
      const std::vector<int64_t> bodies = BodiesInKeyOrder("notes.db");
      EXPECT_EQ(bodies.size(), 2 * records.size());
      EXPECT_TRUE(std::is_sorted(bodies.begin(), bodies.end()));
      EXPECT_EQ(std::adjacent_find(bodies.begin(), bodies.end()), bodies.end());
      // Nothing beside the database: the runs' file had no name.
      auto after = StateOf(dir_.path());
      after.erase("notes.db");
      after.erase("out.dat");
      EXPECT_EQ(after, before);
    }
  }
}

// A file that import refuses whatever the run size, and what it says.
struct Refusal {
  const char* name;
  // The records of bad.dat, each built from a place in KeyOrderedRecords()
  // (the record there) or, for a negative place, a record that cannot be a
  // note record.
  std::vector<int> places;
  const char* message;  // behind "notedb: bad.dat: "
};

const Refusal kRefusals[] = {
    {"a doubled key in a file in key order",
     {0, 1, 2, 2, 3},
     "record 4: duplicate key (PTID 0, RecordType -7, Sequence 9999, title "
     "\"HISTORY\")"},
    {"a doubled key far apart in a file out of order",
     {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 30, 20, 10, 9},
     "record 14: duplicate key (PTID 23757, RecordType -7, Sequence 9999, "
     "title "
     "\"HISTORY\")"},
    {"the first repeat in the file named, not the least key doubled",
     {51, 9, 70, 51, 60, 9},
     "record 4: duplicate key (PTID 166299, RecordType -7, Sequence 9999, "
     "title "
     "\"HISTORY\")"},
    {"a key three times",
     {40, 9, 30, 20, 9, 10, 9},
     "record 5: duplicate key (PTID 23757, RecordType -7, Sequence 9999, "
     "title "
     "\"HISTORY\")"},
    {"no note record, met while sorting",
     {9, 8, 7, 6, -1, 5},
     "record 5: RecordType 200 is not a note type (-99 to 99, not 0): wrong "
     "record length? (--force imports it as it is)"},
};

TEST_F(KeyOrderImportTest, RefusalsNameTheRecordAnImportInFileOrderWould) {
  const std::vector<RecordBytes> sorted = KeyOrderedRecords();
  const auto before = StateOf(dir_.path());
  for (const Refusal& refusal : kRefusals) {
    std::vector<RecordBytes> records;
    for (const int place : refusal.places) {
      records.push_back(place < 0 ? MakeRecord(1, 200, 9999, "HISTORY")
                                  : sorted[static_cast<size_t>(place)]);
    }
    WriteRecordFile(Path("bad.dat"), records);
    for (const int run_records : {0, 3, 1}) {
      SCOPED_TRACE(std::string(refusal.name) + ", runs of " +
                   std::to_string(run_records));
      const CommandResult result =
          NotedbWithRuns({"import", "new.db", "bad.dat"}, run_records);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.err,
                std::string("notedb: bad.dat: ") + refusal.message + "\n");
      auto after = StateOf(dir_.path());
      after.erase("bad.dat");
      EXPECT_EQ(after, before);
    }
  }
}

}  // namespace
}  // namespace notedb_test
