// notedb generate and demo: databases made up for benchmarks and for
// people, and the notes in them that the repair is to change.
#include <cstdio>
#include <filesystem>
#include <map>
#include <tuple>

#include "notedb_fixture.h"

namespace notedb_test {
namespace {

using testing_support::ReadFile;

// The counts in generate's summary line, in kind order.
std::array<int64_t, 3> PlantedCounts(const std::string& summary,
                                     int64_t* records, int64_t* files) {
  std::array<long long, 3> counts{};
  long long r = -1;
  long long f = -1;
  const int fields = std::sscanf(
      summary.c_str(),
      "generated %lld records in %lld note files; notes to repair: %lld past "
      "medical history, %lld social history, %lld family history\n",
      &r, &f, &counts[0], &counts[1], &counts[2]);
  EXPECT_EQ(fields, 5) << summary;
  *records = r;
  *files = f;
  return {counts[0], counts[1], counts[2]};
}

bool IsHistoryType(int16_t type) {
  return type == 5 || type == 6 || type == 7 || type == -5 || type == -6 ||
         type == -7;
}

TEST_F(NotedbTest, GenerateGivesTheSameDatabaseForTheSameArguments) {
  const std::vector<std::string> args = {"--records", "3000",   "--files",
                                         "2",         "--seed", "7"};
  std::vector<std::string> first = {"generate", "first.db"};
  std::vector<std::string> second = {"generate", "second.db"};
  std::vector<std::string> other = {"generate",  "other.db", "--seed",  "8",
                                    "--records", "3000",     "--files", "2"};
  first.insert(first.end(), args.begin(), args.end());
  second.insert(second.end(), args.begin(), args.end());
  const auto first_result = Notedb(first);
  ASSERT_EQ(first_result.exit_status, 0) << first_result.err;
  const auto second_result = Notedb(second);
  ASSERT_EQ(second_result.exit_status, 0) << second_result.err;
  ASSERT_EQ(Notedb(other).exit_status, 0);

  EXPECT_EQ(first_result.out, second_result.out);
  const std::string dump = Notedb({"dump", "first.db"}).out;
  EXPECT_EQ(Notedb({"dump", "second.db"}).out, dump);
  EXPECT_NE(Notedb({"dump", "other.db"}).out, dump);
  // Every byte, not only the fields that the dump shows.
  EXPECT_EQ(ReadFile(Path("first.db")), ReadFile(Path("second.db")));
}

TEST_F(NotedbTest, GeneratePlantsExactlyTheNotesItCounts) {
  const auto result = Notedb({"generate", "bench.db", "--records", "20000",
                              "--files", "3", "--fix-percent", "5"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  int64_t records = 0;
  int64_t files = 0;
  const std::array<int64_t, 3> planted =
      PlantedCounts(result.out, &records, &files);
  EXPECT_EQ(records, 20000);
  EXPECT_EQ(files, 3);

  const std::vector<DumpRow> rows = ParseDump(Notedb({"dump", "bench.db"}).out);
  ASSERT_EQ(rows.size(), 20000u);
  EXPECT_EQ(CountNotesToRepair(rows), planted);

  int64_t history_records = 0;
  int64_t history_heads = 0;
  // Heads whose numbered title is taken already, so that a planted note
  // gets the number 3 or 4.
  std::map<std::string, int64_t> numbered_heads;
  std::map<std::string, int64_t> per_file;
  // Each note's chain: Sequences 9999 down to no lower than 9995, without
  // gaps (key order puts a chain's records from its lowest Sequence up).
  std::map<std::tuple<std::string, int32_t, int16_t, std::string>, int32_t>
      next_sequence;
  for (const DumpRow& row : rows) {
    ++per_file[row.file];
    if (IsHistoryType(row.record_type)) {
      ++history_records;
      if (row.sequence == 9999) ++history_heads;
      const size_t blank = row.title.rfind(' ');
      if (row.sequence == 9999 && blank != std::string::npos &&
          (row.title.substr(blank) == " 2" ||
           row.title.substr(blank) == " 3")) {
        ++numbered_heads[row.title.substr(blank + 1)];
      }
    }
    EXPECT_GE(row.sequence, 9995);
    const auto note =
        std::make_tuple(row.file, row.ptid, row.record_type, row.title);
    const auto expected = next_sequence.find(note);
    if (expected != next_sequence.end()) {
      EXPECT_EQ(row.sequence, expected->second);
    }
    next_sequence[note] = row.sequence + 1;
  }
  // Records shared out evenly; about 40 percent history records; planted
  // notes about 5 percent of the history notes, of every kind.
  EXPECT_EQ(per_file,
            (std::map<std::string, int64_t>{{"synthetic-1.dat", 6667},
                                            {"synthetic-2.dat", 6667},
                                            {"synthetic-3.dat", 6666}}));
  EXPECT_NEAR(static_cast<double>(history_records) / 20000, 0.40, 0.05);
  const int64_t total = planted[0] + planted[1] + planted[2];
  EXPECT_NEAR(static_cast<double>(total) / history_heads, 0.05, 0.01);
  for (int64_t count : planted) EXPECT_GT(count, 0);
  EXPECT_GT(numbered_heads["2"], numbered_heads["3"]);
  EXPECT_GT(numbered_heads["3"], 0);
}

TEST_F(NotedbTest, GenerateWithoutFixesPlantsNone) {
  const auto result = Notedb(
      {"generate", "bench.db", "--records", "5000", "--fix-percent", "0"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out,
            "generated 5000 records in 4 note files; notes to repair: 0 past "
            "medical history, 0 social history, 0 family history\n");
  const std::array<int64_t, 3> none{};
  EXPECT_EQ(CountNotesToRepair(ParseDump(Notedb({"dump", "bench.db"}).out)),
            none);
}

TEST_F(NotedbTest, DemoHoldsTheDocumentedNotesToRepair) {
  const auto result = Notedb({"demo", "demo.db"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(Notedb({"list", "demo.db"}).out,
            "north.dat\t28\nsouth.dat\t31\neast.dat\t11\n");
  // docs/notedb.md: 3 past medical, 4 social and 4 family history notes.
  const std::array<int64_t, 3> documented{3, 4, 4};
  EXPECT_EQ(CountNotesToRepair(ParseDump(Notedb({"dump", "demo.db"}).out)),
            documented);
}

}  // namespace
}  // namespace notedb_test
