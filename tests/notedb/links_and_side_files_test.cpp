// What notedb does with what it finds at or beside a database's name: a
// symbolic link where it is to write, a rollback journal left by a stopped
// write, a write-ahead log left by a killed run.
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "folder_state.h"
#include "notedb_fixture.h"

namespace notedb_test {
namespace {

using testing_support::CommandResult;
using testing_support::ReadFile;

// The commands that only read `db` (the one that writes, to standard
// output), with their exit status when `db` cannot be read.
struct ReadingCommand {
  std::vector<std::string> args;
  int status;
};
std::vector<ReadingCommand> ReadingCommands(const std::string& db) {
  return {{{"list", db}, 1},
          {{"dump", db}, 1},
          {{"export", db, "north.dat", "-"}, 1},
          {{"check", db}, 2},
          {{"diff", db, db}, 2},
          {{"preview", db}, 2}};
}

TEST_F(NotedbTest, NothingIsWrittenThroughASymbolicLink) {
  ASSERT_EQ(Notedb({"demo", "demo.db"}).exit_status, 0);
  testing_support::WriteRecordFile(
      Path("west.dat"),
      {testing_support::MakeRecord(1, 5, 9999, "PAST MEDICAL HISTORY")});
  std::filesystem::create_directories(Path("elsewhere"));
  std::filesystem::copy_file(Path("demo.db"), Path("elsewhere/target.db"));
  const std::vector<std::string> kCommands[] = {
      {"create", "link"},
      {"demo", "link"},
      {"generate", "link", "--records", "10"},
      {"import", "link", "west.dat"},
      {"export", "demo.db", "north.dat", "link"},
  };
  // A link to a database, and one to a file that is not there.
  for (const char* target : {"elsewhere/target.db", "elsewhere/missing"}) {
    std::filesystem::remove(Path("link"));
    std::filesystem::create_symlink(Path(target), Path("link"));
    const auto before = StateOf(Path("elsewhere"));
    for (const auto& args : kCommands) {
      SCOPED_TRACE(args[0] + std::string(" to ") + target);
      const CommandResult result = Notedb(args);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.err, "notedb: link: is a symbolic link\n");
      EXPECT_EQ(StateOf(Path("elsewhere")), before);
      EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
    }
  }
}

// Copies the demo database to "hot.db" in the middle of a write in rollback
// mode, with the journal of that write, as a program killed then leaves it.
void MakeHotJournal(const std::string& demo, const std::string& hot) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(demo.c_str(), &db), SQLITE_OK);
  // A cache of two pages spills changed pages into the file at once, after
  // their old content is in the journal and the journal on disk.
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode=DELETE; PRAGMA cache_size=2;"
                         "BEGIN; UPDATE note_body SET body = body || '';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::filesystem::copy_file(demo, hot);
  std::filesystem::copy_file(demo + "-journal", hot + "-journal");
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

TEST_F(NotedbTest, ALeftoverJournalIsReportedAsAnUnfinishedWrite) {
  ASSERT_EQ(Notedb({"demo", "demo.db"}).exit_status, 0);
  MakeHotJournal(Path("demo.db"), Path("hot.db"));
  const auto before = StateOf(dir_.path());
  for (const ReadingCommand& c : ReadingCommands("hot.db")) {
    SCOPED_TRACE(c.args[0]);
    const CommandResult result = Notedb(c.args);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "notedb: hot.db: holds an unfinished write: its -journal was "
              "left by a program stopped while it wrote; the next notedb "
              "import into it rolls that write back first (Quillstone "
              "refuses the database until then), so import the interrupted "
              "files again\n");
    EXPECT_EQ(StateOf(dir_.path()), before);
  }
}

// Renames note file east.dat of `path` to renamed.dat in the write-ahead
// log alone, as a run killed before its checkpoint leaves it: held
// exclusively, the log's index stays in memory, and no -shm is made.
void RenameInTheLogAlone(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  EXPECT_EQ(sqlite3_exec(db,
                         "PRAGMA locking_mode=EXCLUSIVE;"
                         "UPDATE note_file SET name = 'renamed.dat'"
                         " WHERE name = 'east.dat'",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

TEST_F(NotedbTest,
       InspectingADatabaseWithAWriteAheadLogLeavesTheFolderAsFound) {
  std::filesystem::create_directories(Path("db"));
  ASSERT_EQ(Notedb({"demo", "db/wal.db"}).exit_status, 0);
  RenameInTheLogAlone(Path("db/wal.db"));
  ASSERT_TRUE(std::filesystem::exists(Path("db/wal.db-wal")));
  const auto before = StateOf(Path("db"));
  for (const ReadingCommand& c : ReadingCommands("db/wal.db")) {
    SCOPED_TRACE(c.args[0]);
    // Read, not refused: check finds the demo's two records.
    const CommandResult result = Notedb(c.args);
    EXPECT_NE(result.exit_status, c.status) << result.err;
    EXPECT_EQ(StateOf(Path("db")), before);
  }
  // What the log holds was read.
  EXPECT_EQ(Notedb({"list", "db/wal.db"}).out,
            "north.dat\t28\nsouth.dat\t31\nrenamed.dat\t11\n");
}

}  // namespace
}  // namespace notedb_test
