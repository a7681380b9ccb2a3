// The benchmark command as CI runs it: tiny databases and one run per size
// and shape. Only what it checks is asserted here, never a time.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testing_support::CommandResult;
using testing_support::RunCommand;
using testing_support::TempDir;

class RunBenchTest : public testing::Test {
 protected:
  // Runs the benchmark on 4000 and 1000 records with its work folder in the
  // test's directory, plus `extra` arguments.
  CommandResult RunBench(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {RUN_BENCH, "--records", "4000",
                                     "--runs",  "1",         "--build",
                                     BUILD_DIR, "--work",    work_.path()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunCommand(argv, work_.path());
  }

  // Deletes the untitled heads of the history types from every note
  // database in the work folder, so that no note needs the repair any more.
  void RemoveUntitledHeads() {
    int tampered = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(work_.path())) {
      if (entry.path().extension() != ".db") continue;
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(entry.path().c_str(), &db), SQLITE_OK);
      // The reference database has no note_record table: it fails here.
      if (sqlite3_exec(db,
                       "DELETE FROM note_record WHERE Sequence = 9999 AND"
                       " RecordType IN (5, 6, 7, -5, -6, -7) AND"
                       " NoteTitle = CAST(printf('%50s', '') AS BLOB)",
                       nullptr, nullptr, nullptr) == SQLITE_OK) {
        // The view's trigger deletes: only the total counts its rows.
        tampered += sqlite3_total_changes(db) > 0;
      }
      sqlite3_close(db);
    }
    ASSERT_EQ(tampered, 2);  // the databases of both sizes
  }

  TempDir work_;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The number of times `part` occurs in `text`.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The line of the table of shapes with the highest ratio, as the worst
// shape's line says it: "worst shape: SHAPE, RATIO times".
std::string WorstInTable(const std::string& out) {
  std::istringstream lines(out.substr(out.find("\nshape ") + 1));
  std::string line;
  std::getline(lines, line);  // the header
  std::string worst;
  double highest = -1;
  while (std::getline(lines, line) && line.rfind("targets: ", 0) != 0) {
    // The shape takes the first 24 columns; the ratio is the fifth number
    // behind it.
    std::istringstream figures(line.substr(24));
    double ratio = 0;
    for (int i = 0; i < 5; ++i) figures >> ratio;
    if (ratio > highest) {
      highest = ratio;
      const std::string shape =
          line.substr(0, line.find_last_not_of(' ', 23) + 1);
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", ratio);
      worst = "worst shape: " + shape + ", " + text + " times";
    }
  }
  return worst;
}

// The worst shape's line up to its ratio.
std::string WorstLine(const std::string& out) {
  const size_t at = out.rfind("\nworst shape: ");
  if (at == std::string::npos) return "";
  return out.substr(at + 1, out.find(" times", at) + 6 - at - 1);
}

TEST_F(RunBenchTest, RunsBothSizesAndFindsThePlantedCountsThenReusesTheData) {
  for (const char* made : {"(generated)", "(reused)"}) {
    SCOPED_TRACE(made);
    const CommandResult result = RunBench({"--keep"});
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
    // The default shapes: each order with none, 1% and 3% to repair, both
    // sizes each, and a line in the table of shapes.
    EXPECT_EQ(Occurrences(result.out, "== 4000 records: "), 9u) << result.out;
    EXPECT_EQ(Occurrences(result.out, "== 1000 records: "), 9u) << result.out;
    EXPECT_EQ(Occurrences(result.out, std::string("-imported.db ") + made),
              18u)
        << result.out;
    // Each database made is imported from flat files, and the import timed.
    const bool imported = std::string(made) == "(generated)";
    EXPECT_EQ(Occurrences(result.out, "\n== notedb import of flat files"),
              imported ? 1u : 0u)
        << result.out;
    for (const char* order : {"key", "patient", "random"}) {
      for (const char* fix : {" 0% ", " 1% ", " 3% "}) {
        const std::string shape = order + (fix + std::string("1-3 h40%"));
        EXPECT_EQ(Occurrences(result.out, "\n==== shape " + shape + "\n"), 1u)
            << shape;
        // Its line in the table of shapes, and one per size in the table
        // of imports.
        EXPECT_EQ(Occurrences(result.out, "\n" + shape + " "),
                  imported ? 3u : 1u)
            << shape;
      }
    }
    EXPECT_FALSE(Contains(result.out, "FAIL")) << result.out;
    EXPECT_EQ(WorstLine(result.out), WorstInTable(result.out)) << result.out;
    // The worst shape comes last, right before the verdict.
    const size_t worst = result.out.rfind("\nworst shape: ");
    ASSERT_NE(worst, std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("\nOK: every run repaired exactly the planted",
                              worst + 1),
              result.out.find('\n', worst + 1))
        << result.out;
  }
}

TEST_F(RunBenchTest, MeasuresAGeneratedShapeAndLeavesNoDatabaseBehind) {
  const CommandResult result =
      RunBench({"--shape", "patient:10:10:100", "--generated"});
  ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_TRUE(Contains(result.out, "==== shape patient 10% 1-10 h100%"))
      << result.out;
  EXPECT_TRUE(Contains(result.out, "-patient.db (generated)")) << result.out;
  // Nothing imported, nothing timed as an import.
  EXPECT_FALSE(Contains(result.out, "imported")) << result.out;
  EXPECT_EQ(
      WorstLine(result.out).rfind("worst shape: patient 10% 1-10 h100%, ", 0),
      0u)
      << result.out;
  EXPECT_TRUE(Contains(result.out, "\nOK: every run repaired")) << result.out;
  for (const auto& entry : std::filesystem::directory_iterator(work_.path())) {
    EXPECT_NE(entry.path().extension(), ".db") << entry.path();
    EXPECT_NE(entry.path().extension(), ".flat") << entry.path();
  }
}

TEST_F(RunBenchTest, FailsWhenARunDoesNotRepairWhatWasPlanted) {
  const std::vector<std::string> shape = {"--shape", "key:1:3:40", "--keep"};
  ASSERT_EQ(RunBench(shape).exit_status, 0);
  RemoveUntitledHeads();
  const CommandResult result = RunBench(shape);
  EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
  EXPECT_TRUE(Contains(
      result.out,
      "FAIL: 4000 records, run 1: the totals are not the planted counts"))
      << result.out;
  // The store's baseline reads fewer history records than were generated;
  // the reference was made before the tampering and still holds them all.
  EXPECT_TRUE(Contains(result.out,
                       "FAIL: 4000 records, run 1: the store baseline read "))
      << result.out;
  EXPECT_FALSE(Contains(result.out, "the reference baseline read"))
      << result.out;
  EXPECT_TRUE(Contains(result.out, "\nFAIL\n")) << result.out;
}

TEST_F(RunBenchTest, RefusesAWrongCommandLineBeforeDoingAnything) {
  static const std::vector<std::string> kCases[] = {
      {"--records", "3"},
      {"--records", "many"},
      {"--runs", "0"},
      {"--runs"},
      {"--build", "/nonexistent/build"},
      {"--unknown"},
      {"--shape", "sideways:1:3:40"},
      {"--shape", "key:41:3:40"},
      {"--shape", "key:1:0:40"},
      {"--shape", "key:1:3:50"},
      {"--shape", "key:1:3"},
  };
  for (const std::vector<std::string>& extra : kCases) {
    SCOPED_TRACE(extra.front() + " " + extra.back());
    const CommandResult result = RunBench(extra);
    EXPECT_EQ(result.exit_status, 2) << result.out << result.err;
    EXPECT_FALSE(result.err.empty());
  }
  EXPECT_EQ(testing_support::SnapshotFolder(work_.path()).size(), 0u);
}

}  // namespace
