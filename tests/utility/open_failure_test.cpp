// Each way Halden_OpenDBFiles can fail, with the ErrorInfo it leaves; no
// failure may make, change or remove anything in the database's folder.
#include "utility/open_failure.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>

#include "libraries/utility.h"
#include "test_database.h"
#include "utility/file_checks.h"

namespace {

using utilitylib::kSqliteFailureBase;
using utilitytest::MakeNoteDatabase;
using utilitytest::SnapshotFolder;

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
// A second connection that keeps the database busy while a case runs.
using Holder = std::unique_ptr<sqlite3, Closer>;

// Opens a connection on `path` and leaves a read transaction open on it.
Holder HoldForReading(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  Holder holder(db);
  EXPECT_EQ(sqlite3_exec(db, "BEGIN; SELECT count(*) FROM note_record;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  return holder;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs `sql` on the database at `path`, made if missing.
void ExecOn(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

void MakeDatabase(const std::string& path) {
  MakeNoteDatabase(path, {{"MRTX", {}}});
}

enum class Named { kFile, kFolder };

// kUnlocked: the file is an SQLite database that the failed open had a
// connection on. Once the holder is gone another connection must take its
// exclusive lock: the failed open left no connection and no lock behind.
enum class After { kNoCheck, kUnlocked };

struct Case {
  const char* name;
  // Lays out the folder `dir` and its database `db`; may return a holder.
  Holder (*prepare)(const std::string& dir, const std::string& db);
  int call;
  int return_value;
  const char* cause;
  Named named;  // what the message names
  After after;
};

const Case kCases[] = {
    {"missing file",
     [](const std::string&, const std::string&) { return Holder(); },
     utilitylib::kOpenStepFile, -ENOENT, "Database file not found",
     Named::kFile, After::kNoCheck},
    {"folder in its place",
     [](const std::string&, const std::string& db) {
       mkdir(db.c_str(), 0700);
       return Holder();
     },
     utilitylib::kOpenStepFile, -EINVAL, "Database path is not a regular file",
     Named::kFile, After::kNoCheck},
    {"not a database",
     [](const std::string&, const std::string& db) {
       WriteText(db, std::string(8192, 'n'));
       return Holder();
     },
     utilitylib::kOpenStepFirstRead, kSqliteFailureBase - SQLITE_NOTADB,
     "Not a database file", Named::kFile, After::kNoCheck},
    {"empty file",
     [](const std::string&, const std::string& db) {
       WriteText(db, "");
       return Holder();
     },
     utilitylib::kOpenStepSchema, kSqliteFailureBase - SQLITE_NOTADB,
     "Lacks the note schema", Named::kFile, After::kUnlocked},
    {"database of another kind",
     [](const std::string&, const std::string& db) {
       ExecOn(db, "CREATE TABLE t(x)");
       return Holder();
     },
     utilitylib::kOpenStepSchema, kSqliteFailureBase - SQLITE_NOTADB,
     "Lacks the note schema", Named::kFile, After::kUnlocked},
    {"unfinished write in a rollback journal",
     [](const std::string&, const std::string& db) {
       MakeDatabase(db);
       // A journal's header as SQLite writes it, then the pages to undo.
       WriteText(db + "-journal",
                 std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) +
                     std::string(4096, 'j'));
       return Holder();
     },
     utilitylib::kOpenStepFile, -EBUSY,
     "Database has an unfinished write (run the interrupted import again)",
     Named::kFile, After::kNoCheck},
    {"read-only file",
     [](const std::string&, const std::string& db) {
       MakeDatabase(db);
       chmod(db.c_str(), 0444);
       return Holder();
     },
     utilitylib::kOpenStepFile, -EACCES, "Database file is read-only",
     Named::kFile, After::kNoCheck},
    {"read-only folder",
     [](const std::string& dir, const std::string& db) {
       MakeDatabase(db);
       chmod(dir.c_str(), 0555);
       return Holder();
     },
     utilitylib::kOpenStepFolder, -EACCES,
     "Cannot make the WAL file in the database folder", Named::kFolder,
     After::kNoCheck},
    {"WAL file cannot be made",
     [](const std::string&, const std::string& db) {
       MakeDatabase(db);
       mkdir((db + "-wal").c_str(), 0700);
       return Holder();
     },
     utilitylib::kOpenStepFirstRead, kSqliteFailureBase - SQLITE_CANTOPEN,
     "Cannot open the database or make its WAL file", Named::kFile,
     After::kNoCheck},
    {"in use by another connection",
     [](const std::string&, const std::string& db) {
       MakeDatabase(db);
       return HoldForReading(db);
     },
     utilitylib::kOpenStepFirstRead, kSqliteFailureBase - SQLITE_BUSY,
     "Database in use by another process", Named::kFile, After::kUnlocked},
    // A reader in rollback-journal mode shares its lock with the first read;
    // the switch to WAL is what it refuses.
    {"in use, rollback journal",
     [](const std::string&, const std::string& db) {
       MakeDatabase(db);
       ExecOn(db, "PRAGMA journal_mode=DELETE");
       return HoldForReading(db);
     },
     utilitylib::kOpenStepConfigure, kSqliteFailureBase - SQLITE_BUSY,
     "Database in use by another process", Named::kFile, After::kUnlocked},
};

class OpenFailureTest : public utilitytest::DatabaseTest {};

TEST_F(OpenFailureTest, LeavesTheErrorInfoAndTheFolderAsTheyWere) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir scratch;
    const std::string db = scratch.File("halden.db");
    setenv(utilitylib::kDatabasePathVariable, db.c_str(), 1);
    Holder holder = c.prepare(scratch.path(), db);
    const auto before = SnapshotFolder(scratch.path());

    ErrorInfo info{};
    const int result = Halden_OpenDBFiles(&info, 0, "99");

    EXPECT_NE(result, 0);
    EXPECT_EQ(result, info.ReturnValue);
    const std::string shown = c.named == Named::kFolder ? scratch.path() : db;
    EXPECT_EQ(std::string(info.Message).rfind(c.cause, 0), 0u) << info.Message;
    EXPECT_EQ(std::string(info.Message)
                  .substr(strlen(info.Message) - shown.size() - 2),
              ": " + shown)
        << info.Message;
    EXPECT_NE(std::string(info.File).find("platform/utility/"),
              std::string::npos)
        << info.File;
    EXPECT_GT(info.Line, 0);
    EXPECT_EQ(info.Call, c.call);
    EXPECT_EQ(info.ReturnValue, c.return_value);
    EXPECT_EQ(info.Flag, 1);
    EXPECT_EQ(SnapshotFolder(scratch.path()), before);

    holder.reset();
    if (c.after == After::kUnlocked) {
      EXPECT_EQ(utilitytest::ExecElsewhere(db, "BEGIN EXCLUSIVE; ROLLBACK;"),
                SQLITE_OK);
    }

    int first = 0;
    int second = 0;
    EXPECT_FALSE(Halden_GetMultifpMRTX(true, &first, &second, 1));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, -1);
  }
}

// A path too long for the message gives up its head, so the cause and the
// file name both stay readable.
TEST_F(OpenFailureTest, ALongPathKeepsItsEndInTheMessage) {
  std::string folder = dir();
  while (folder.size() < 2 * kErrorMessageWidth) {
    folder += "/a-rather-long-folder-name";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  }
  const std::string db = folder + "/halden.db";
  setenv(utilitylib::kDatabasePathVariable, db.c_str(), 1);

  ErrorInfo info{};
  EXPECT_NE(Halden_OpenDBFiles(&info, 0, "99"), 0);

  const std::string message = info.Message;
  EXPECT_EQ(message.size(), kErrorMessageWidth - 1u);
  const std::string head = "Database file not found: ...";
  ASSERT_EQ(message.rfind(head, 0), 0u) << message;
  EXPECT_EQ(db.substr(db.size() - (message.size() - head.size())),
            message.substr(head.size()));
}

}  // namespace
