// The command line as a whole: usage, help, exit statuses, how database
// files are made and opened.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "notedb_fixture.h"

namespace notedb_test {
namespace {

using testing_support::ReadFile;

// Runs `sql` on the database at `path`, as a hand edit would.
void ExecOn(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST_F(NotedbTest, UsageErrorsExitTwoAndTouchNothing) {
  static const std::vector<std::string> kCases[] = {
      {},
      {"frob"},
      {"create"},
      {"create", "a.db", "b.db"},
      {"create", "-x"},
      {"import", "a.db"},
      {"export", "a.db", "north.dat"},
      {"list"},
      {"dump", "a.db", "north.dat", "extra"},
      {"demo", "--force", "a.db"},
      {"generate", "a.db"},
      {"generate", "a.db", "--records"},
      {"generate", "a.db", "--records", "ten"},
      {"generate", "a.db", "--records", "-1"},
      {"generate", "a.db", "--records", "10", "--files", "0"},
      {"generate", "a.db", "--records", "10", "--fix-percent", "41"},
      {"generate", "a.db", "--records", "10", "--fix-percent", "nan"},
      {"generate", "a.db", "--records", "10", "--colour", "red"},
      {"generate", "a.db", "b.db", "--records", "10"},
  };
  for (const auto& args : kCases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const auto result = Notedb(args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("usage: notedb"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Path("a.db")));
  }
}

TEST_F(NotedbTest, AMissingArgumentIsNamedAsTheUsageNamesIt) {
  struct Case {
    std::vector<std::string> args;
    const char* missing;
  };
  static const Case kCases[] = {
      {{"create"}, "DB"},
      {{"import"}, "DB"},
      {{"import", "a.db"}, "FILE"},
      {{"import", "--force", "a.db"}, "FILE"},
      {{"export", "a.db", "north.dat"}, "OUT"},
      {{"list"}, "DB"},
      {{"dump", "--header"}, "DB"},
      {{"check"}, "DB"},
      {{"diff"}, "BEFORE"},
      {{"diff", "a.db"}, "AFTER"},
      {{"preview", "--header"}, "DB"},
      {{"demo"}, "DB"},
      {{"generate", "--records", "10"}, "DB"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto result = Notedb(c.args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err.rfind("notedb: missing argument " +
                                   std::string(c.missing) + "\nusage: ",
                               0),
              0u)
        << result.err;
  }
}

TEST_F(NotedbTest, TheLookingCommandsExitAsTheHelpSays) {
  std::string help = Notedb({"--help"}).out;
  std::replace(help.begin(), help.end(), '\n', ' ');
  EXPECT_NE(help.find("check: 0 nothing found, 1 found records no head "
                      "reaches, 2 could not check."),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("diff and preview: 0 when the only differences are "
                      "retitled notes (what a repair does), 1 when there are "
                      "others, 2 could not compare."),
            std::string::npos)
      << help;

  ASSERT_EQ(Notedb({"demo", "demo.db"}).exit_status, 0);
  ASSERT_EQ(Notedb({"create", "empty.db"}).exit_status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  static const Case kCases[] = {
      {{"check", "empty.db"}, 0},
      // The demo holds the records of a split note.
      {{"check", "demo.db"}, 1},
      {{"check", "missing.db"}, 2},
      // A preview that finds notes to retitle and nothing else.
      {{"preview", "demo.db"}, 0},
      {{"diff", "demo.db", "demo.db"}, 0},
      {{"diff", "demo.db", "empty.db"}, 1},
      {{"diff", "demo.db", "missing.db"}, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(Notedb(c.args).exit_status, c.status);
  }
}

TEST_F(NotedbTest, HelpGoesToStdoutAndExitsZero) {
  struct Case {
    std::vector<std::string> args;
    const char* usage;  // how the help begins
  };
  static const Case kCases[] = {
      {{"--help"}, "usage: notedb COMMAND"},
      {{"create", "--help"}, "usage: notedb create DB\n"},
      {{"import", "--help"}, "usage: notedb import [--force] DB FILE...\n"},
      {{"export", "--help"}, "usage: notedb export DB NAME OUT\n"},
      {{"list", "--help"}, "usage: notedb list DB\n"},
      {{"dump", "--help"}, "usage: notedb dump [--header] DB [NAME]\n"},
      {{"demo", "a.db", "--help"}, "usage: notedb demo DB\n"},
      {{"generate", "--help"}, "usage: notedb generate DB --records N"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto result = Notedb(c.args);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out.rfind(c.usage, 0), 0u) << result.out;
    EXPECT_EQ(result.err, "");
  }
  EXPECT_FALSE(std::filesystem::exists(Path("a.db")));
}

TEST_F(NotedbTest, NewDatabasesAreReadableByTheOwnerOnly) {
  testing_support::WriteRecordFile(
      Path("north.dat"), {testing_support::MakeRecord(1, 5, 9999, "X")});
  static const std::vector<std::string> kCases[] = {
      {"create", "new.db"},
      {"import", "new.db", "north.dat"},
      {"demo", "new.db"},
      {"generate", "new.db", "--records", "10"},
  };
  for (const auto& args : kCases) {
    SCOPED_TRACE(args[0]);
    ASSERT_EQ(Notedb(args).exit_status, 0);
    struct stat info;
    ASSERT_EQ(stat(Path("new.db").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::filesystem::remove(Path("new.db"));
  }
}

TEST_F(NotedbTest, CreatingCommandsRefuseAnExistingFile) {
  static const std::vector<std::string> kCases[] = {
      {"create", "old.db"},
      {"demo", "old.db"},
      {"generate", "old.db", "--records", "10"},
  };
  for (const auto& args : kCases) {
    SCOPED_TRACE(args[0]);
    std::filesystem::remove(Path("old.db"));
    ASSERT_EQ(Notedb({"create", "old.db"}).exit_status, 0);
    const std::string before = ReadFile(Path("old.db"));
    const auto result = Notedb(args);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err.rfind("notedb: old.db: ", 0), 0u) << result.err;
    EXPECT_EQ(ReadFile(Path("old.db")), before);
  }
  // Not even a file that is no database is replaced.
  std::filesystem::remove(Path("old.db"));
  testing_support::WriteRecordFile(
      Path("old.db"), {testing_support::MakeRecord(1, 5, 9999, "X")});
  const std::string before = ReadFile(Path("old.db"));
  EXPECT_EQ(Notedb({"demo", "old.db"}).exit_status, 1);
  EXPECT_EQ(ReadFile(Path("old.db")), before);
}

TEST_F(NotedbTest, ReadingCommandsNeverCreateTheDatabase) {
  static const std::vector<std::string> kCases[] = {
      {"list", "missing.db"},
      {"dump", "missing.db"},
      {"export", "missing.db", "north.dat", "out.dat"},
  };
  for (const auto& args : kCases) {
    SCOPED_TRACE(args[0]);
    const auto result = Notedb(args);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "notedb: missing.db: No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(Path("missing.db")));
    EXPECT_FALSE(std::filesystem::exists(Path("out.dat")));
  }
}

TEST_F(NotedbTest, RefusesAFileThatIsNoNoteDatabase) {
  testing_support::WriteRecordFile(
      Path("north.dat"), {testing_support::MakeRecord(1, 5, 9999, "X")});
  const std::string before = ReadFile(Path("north.dat"));
  for (const char* command : {"list", "dump"}) {
    const auto result = Notedb({command, "north.dat"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "notedb: north.dat: not a note database\n");
  }
  EXPECT_EQ(Notedb({"import", "north.dat", "north.dat"}).exit_status, 1);
  EXPECT_EQ(ReadFile(Path("north.dat")), before);
}

// A row stored under a key that its own bytes do not carry (a damaged or
// hand-edited file that SQLite's integrity check accepts) is damage: every
// command that reads records says so and changes nothing.
TEST_F(NotedbTest, ARecordStoredUnderAnotherKeyIsReportedAsDamage) {
  testing_support::WriteRecordFile(
      Path("north.dat"), {testing_support::MakeRecord(1, 5, 9999, "X"),
                          testing_support::MakeRecord(2, 5, 9999, "Y")});
  ASSERT_EQ(Notedb({"import", "notes.db", "north.dat"}).exit_status, 0);
  ExecOn(Path("notes.db"), "UPDATE note_record SET PTID = 7 WHERE PTID = 2");
  const std::string before = Snapshot(Path("notes.db"));
  // check could not check: 2, as for any other damage.
  const std::vector<std::pair<std::vector<std::string>, int>> commands = {
      {{"dump", "notes.db"}, 1},
      {{"export", "notes.db", "north.dat", "-"}, 1},
      {{"check", "notes.db"}, 2},
  };
  for (const auto& [command, exit_status] : commands) {
    SCOPED_TRACE(command[0]);
    const auto result = Notedb(command);
    EXPECT_EQ(result.exit_status, exit_status);
    EXPECT_EQ(result.err,
              "notedb: notes.db: the database is damaged: the record of PTID "
              "2, RecordType 5, Sequence 9999 is stored under another key\n");
  }
  EXPECT_EQ(Snapshot(Path("notes.db")), before);
}

// Each record is a key row naming a body of its own. A key row without its
// body, a body that no key names and two keys naming one body are damage,
// which check reports without changing anything.
TEST_F(NotedbTest, CheckReportsKeysAndBodiesThatAreNotPairs) {
  struct Case {
    const char* name;
    const char* sql;
    int unpaired;
  };
  const Case cases[] = {
      {"KeyWithoutItsBody",
       "DELETE FROM note_body WHERE id ="
       " (SELECT body FROM note_key WHERE PTID = 2)",
       1},
      {"BodyOfNoKey", "INSERT INTO note_body(body) SELECT body FROM note_body",
       2},
      {"TwoKeysNamingOneBody",
       "UPDATE note_key SET body = (SELECT body FROM note_key WHERE PTID = 1)",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Path("notes.db"));
    testing_support::WriteRecordFile(
        Path("north.dat"), {testing_support::MakeRecord(1, 5, 9999, "X"),
                            testing_support::MakeRecord(2, 5, 9999, "Y")});
    ASSERT_EQ(Notedb({"import", "notes.db", "north.dat"}).exit_status, 0);
    ASSERT_EQ(Notedb({"check", "notes.db"}).exit_status, 0);
    ExecOn(Path("notes.db"), c.sql);
    const std::string before = Snapshot(Path("notes.db"));
    const auto result = Notedb({"check", "notes.db"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err,
              "notedb: notes.db: the database is damaged: record keys and "
              "bodies that are not pairs: " +
                  std::to_string(c.unpaired) + "\n");
    EXPECT_EQ(Snapshot(Path("notes.db")), before);
  }
}

// The index by which a note file is found by name, damaged (a cell pointer
// of its page out of range) while the table still lists the names: check
// reports the damage instead of passing a database whose note files export
// cannot find.
TEST_F(NotedbTest, CheckReportsADamagedIndexOfNoteFileNames) {
  testing_support::WriteRecordFile(
      Path("north.dat"), {testing_support::MakeRecord(1, 5, 9999, "X")});
  ASSERT_EQ(Notedb({"import", "notes.db", "north.dat"}).exit_status, 0);
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_open(Path("notes.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT rootpage FROM sqlite_master"
                               " WHERE tbl_name = 'note_file'"
                               " AND type = 'index'",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  const int64_t page = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // The first cell pointer lies behind the 8-byte header of a leaf page.
  constexpr int64_t kPageSize = 16384;
  constexpr int64_t kFirstCellPointer = 8;
  std::string bytes = ReadFile(Path("notes.db"));
  ASSERT_GT(bytes.size(), static_cast<size_t>(page * kPageSize));
  bytes[(page - 1) * kPageSize + kFirstCellPointer] = '\xff';
  bytes[(page - 1) * kPageSize + kFirstCellPointer + 1] = '\xff';
  ASSERT_TRUE(testing_support::WriteFile(Path("notes.db"), bytes));

  const auto result = Notedb({"check", "notes.db"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err.rfind("notedb: notes.db: the database is damaged: the "
                             "table of note files: ",
                             0),
            0u)
      << result.err;
}

// Key rows out of key order inside a page, which SQLite's quick check
// accepts: a search would miss records, so check reports the damage.
TEST_F(NotedbTest, CheckReportsKeyRowsOutOfKeyOrder) {
  testing_support::WriteRecordFile(
      Path("north.dat"), {testing_support::MakeRecord(1, 5, 9999, "ORDER1"),
                          testing_support::MakeRecord(1, 5, 9999, "ORDER2")});
  ASSERT_EQ(Notedb({"import", "notes.db", "north.dat"}).exit_status, 0);
  // The title is stored in the key row alone: the second row's title now
  // sorts before the first's.
  std::string bytes = ReadFile(Path("notes.db"));
  const size_t at = bytes.find("ORDER2");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.find("ORDER2", at + 1), std::string::npos);
  bytes[at + 5] = '0';
  ASSERT_TRUE(testing_support::WriteFile(Path("notes.db"), bytes));

  const auto result = Notedb({"check", "notes.db"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err,
            "notedb: notes.db: the database is damaged: record keys out of "
            "key order or of no note file: 1\n");
}

// A key row of a note file that does not exist: no walk of a note file
// reaches it, so check reports it as damage.
TEST_F(NotedbTest, CheckReportsAKeyRowOfNoNoteFile) {
  testing_support::WriteRecordFile(
      Path("north.dat"), {testing_support::MakeRecord(1, 5, 9999, "X"),
                          testing_support::MakeRecord(2, 5, 9999, "Y")});
  ASSERT_EQ(Notedb({"import", "notes.db", "north.dat"}).exit_status, 0);
  ExecOn(Path("notes.db"), "UPDATE note_key SET file = 99 WHERE PTID = 2");

  const auto result = Notedb({"check", "notes.db"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err,
            "notedb: notes.db: the database is damaged: record keys out of "
            "key order or of no note file: 1\n");
}

// A running repair holds its database exclusively, as this connection does.
class HeldDatabase {
 public:
  explicit HeldDatabase(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_,
                           "PRAGMA locking_mode=EXCLUSIVE;"
                           "SELECT count(*) FROM note_file;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  ~HeldDatabase() { sqlite3_close(db_); }

 private:
  sqlite3* db_ = nullptr;
};

TEST_F(NotedbTest, ADatabaseInUseIsReportedAndLeftAlone) {
  ASSERT_EQ(Notedb({"demo", "demo.db"}).exit_status, 0);
  testing_support::WriteRecordFile(
      Path("west.dat"), {testing_support::MakeRecord(1, 5, 9999, "X")});
  const std::string before = Snapshot("demo.db");
  {
    HeldDatabase held(Path("demo.db"));
    struct Case {
      std::vector<std::string> args;
      int status;  // 2 for a command that reports findings: it could not
    };
    static const Case kCases[] = {
        {{"list", "demo.db"}, 1},
        {{"dump", "demo.db"}, 1},
        {{"export", "demo.db", "north.dat", "out.dat"}, 1},
        {{"import", "demo.db", "west.dat"}, 1},
        {{"check", "demo.db"}, 2},
        {{"diff", "demo.db", "demo.db"}, 2},
        {{"preview", "demo.db"}, 2},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.args[0]);
      const auto result = Notedb(c.args);
      EXPECT_EQ(result.exit_status, c.status);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err.rfind("notedb: demo.db: database is in use", 0), 0u)
          << result.err;
    }
  }
  EXPECT_EQ(Snapshot("demo.db"), before);
  EXPECT_FALSE(std::filesystem::exists(Path("out.dat")));
}

}  // namespace
}  // namespace notedb_test
