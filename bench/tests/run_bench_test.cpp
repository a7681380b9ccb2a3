// The benchmark command as CI runs it: a tiny database and one run per size.
// Only what it checks is asserted here, never a time.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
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

TEST_F(RunBenchTest, RunsBothSizesAndFindsThePlantedCountsThenReusesTheData) {
  for (const char* made : {"(generated)", "(reused)"}) {
    SCOPED_TRACE(made);
    const CommandResult result = RunBench();
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_TRUE(Contains(result.out, std::string("== 4000 records: ")))
        << result.out;
    EXPECT_TRUE(Contains(result.out, std::string("== 1000 records: ")))
        << result.out;
    EXPECT_TRUE(Contains(result.out, std::string(".db ") + made)) << result.out;
    EXPECT_FALSE(Contains(result.out, "FAIL")) << result.out;
    EXPECT_TRUE(Contains(result.out,
                         "\nOK: every run repaired exactly the "
                         "planted notes"))
        << result.out;
  }
}

TEST_F(RunBenchTest, FailsWhenARunDoesNotRepairWhatWasPlanted) {
  ASSERT_EQ(RunBench().exit_status, 0);
  RemoveUntitledHeads();
  const CommandResult result = RunBench();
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
