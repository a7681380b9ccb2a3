// The inspecting commands on databases that cannot be written, and the
// messages and conventions of the command line: a full disk, --version,
// --option=value, "-" for standard output, dump --header.
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "notedb_fixture.h"

namespace notedb_test {
namespace {

using testing_support::CommandResult;
using testing_support::ReadFile;
using testing_support::RunCommand;

// Every entry of `folder` by name, with its size and a hash of its content:
// equal when nothing there was made, removed or changed, and short when a
// test prints it.
std::map<std::string, std::pair<size_t, size_t>> Summary(
    const std::string& folder) {
  std::map<std::string, std::pair<size_t, size_t>> summary;
  for (const auto& [name, content] : testing_support::SnapshotFolder(folder)) {
    summary[name] = {content.size(), std::hash<std::string>()(content)};
  }
  return summary;
}

// The user the read-only checks run as when the tests run as root, whom
// file modes do not stop.
constexpr uid_t kNobody = 65534;

void BecomeNobody() {
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
      setuid(kNobody) != 0) {
    _exit(125);
  }
}

// Every inspecting command on `db`, with "-" or a new file in the writable
// folder `out` where one writes.
std::vector<std::vector<std::string>> InspectingCommands(
    const std::string& db, const std::string& out) {
  return {{"list", db},
          {"dump", db},
          {"export", db, "north.dat", "-"},
          {"export", db, "south.dat", out + "/south.dat"},
          {"check", db},
          {"diff", db, db},
          {"preview", db}};
}

class InspectionTest : public NotedbTest {
 protected:
  // Runs notedb with `args` in the test's directory, TMPDIR the folder
  // "tmp" there; as the user kNobody when `as_nobody` is set.
  CommandResult Run(const std::vector<std::string>& args, bool as_nobody) {
    std::vector<std::string> argv = {NOTEDB_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    testing_support::StartedCommand command = testing_support::StartCommand(
        argv, dir_.path(), {"TMPDIR=" + Path("tmp")},
        as_nobody ? BecomeNobody : nullptr);
    return testing_support::FinishCommand(&command);
  }

  // Makes the demo database `db` and, in "rw", a writable copy; folders
  // "tmp" and "out" that anyone may write to.
  void SetUp() override {
    for (const char* folder : {"rw", "tmp", "out"}) {
      std::filesystem::create_directories(Path(folder));
      chmod(Path(folder).c_str(), 0777);
    }
    ASSERT_EQ(Notedb({"demo", "rw/halden.db"}).exit_status, 0);
  }

  // Each inspecting command on `db` gives what it gives on the writable
  // copy, and leaves the folder of `db`, tmp and out as they were.
  void ExpectInspectionWorks(const std::string& db, bool as_nobody) {
    const std::string folder = Path(db.substr(0, db.rfind('/')));
    const auto before = Summary(folder);
    const auto expected = InspectingCommands("rw/halden.db", "out");
    const auto commands = InspectingCommands(db, "out");
    for (size_t i = 0; i < commands.size(); ++i) {
      SCOPED_TRACE(commands[i][0] + " " + commands[i].back());
      const CommandResult reference = Run(expected[i], false);
      const std::string exported = ReadFile(Path("out/south.dat"));
      std::filesystem::remove(Path("out/south.dat"));
      const CommandResult result = Run(commands[i], as_nobody);
      EXPECT_EQ(result.exit_status, reference.exit_status) << result.err;
      EXPECT_EQ(result.out, reference.out);
      EXPECT_EQ(ReadFile(Path("out/south.dat")), exported);
      std::filesystem::remove(Path("out/south.dat"));
      EXPECT_EQ(Summary(folder), before);
      EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
    }
    // The preview found something to show.
    EXPECT_NE(Run({"preview", db}, as_nobody).out, "");
  }
};

TEST_F(InspectionTest, ReadOnlyFileInAReadOnlyFolder) {
  const bool as_nobody = geteuid() == 0;
  if (as_nobody) {
    // The user must reach the tools and the test's folder.
    chmod(dir_.path().c_str(), 0755);
    if (Run({"--version"}, true).exit_status != 0) {
      GTEST_SKIP() << "user " << kNobody << " cannot run notedb here";
    }
  }
  std::filesystem::create_directories(Path("ro"));
  std::filesystem::copy_file(Path("rw/halden.db"), Path("ro/halden.db"));
  chmod(Path("ro/halden.db").c_str(), 0444);
  chmod(Path("ro").c_str(), 0555);
  ExpectInspectionWorks("ro/halden.db", as_nobody);
}

TEST_F(InspectionTest, ReadOnlyMedium) {
  const std::string medium = Path("medium");
  std::filesystem::create_directories(medium);
  if (mount("tmpfs", medium.c_str(), "tmpfs", 0, "size=8m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  std::filesystem::copy_file(Path("rw/halden.db"), medium + "/halden.db");
  const int remounted = mount("tmpfs", medium.c_str(), "tmpfs",
                              MS_REMOUNT | MS_RDONLY, "size=8m");
  EXPECT_EQ(remounted, 0) << std::strerror(errno);
  if (remounted == 0) ExpectInspectionWorks("medium/halden.db", false);
  EXPECT_EQ(umount2(medium.c_str(), MNT_DETACH), 0);
}

// A tmpfs of 1 MB in "full", filled up, with the demo database made there
// before it was filled.
class FullDiskTest : public NotedbTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Path("full"));
    if (mount("tmpfs", Path("full").c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
    ASSERT_EQ(Notedb({"demo", "full/demo.db"}).exit_status, 0);
    ASSERT_EQ(Notedb({"demo", "demo.db"}).exit_status, 0);
    const int fd = open(Path("full/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
  }
  void TearDown() override {
    if (mounted_) {
      EXPECT_EQ(umount2(Path("full").c_str(), MNT_DETACH), 0);
    }
  }

 private:
  bool mounted_ = false;
};

TEST_F(FullDiskTest, EveryCommandThatWritesSaysTheDiskIsFull) {
  testing_support::WriteRecordFile(
      Path("west.dat"), {testing_support::MakeRecord(1, 5, 9999, "X")});
  struct Case {
    std::vector<std::string> args;
    const char* subject;  // the file the message names
  };
  const Case kCases[] = {
      {{"create", "full/new.db"}, "full/new.db"},
      {{"import", "full/new.db", "west.dat"}, "full/new.db"},
      {{"import", "full/demo.db", "west.dat"}, "full/demo.db"},
      {{"demo", "full/new.db"}, "full/new.db"},
      {{"generate", "full/new.db", "--records", "100"}, "full/new.db"},
      {{"export", "demo.db", "north.dat", "full/north.dat"}, "full/north.dat"},
  };
  const auto before = Summary(Path("full"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const CommandResult result = Notedb(c.args);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              std::string("notedb: ") + c.subject + ": the disk is full\n");
    // Nothing made is left, nothing there is changed. (SQLite's side files
    // of the existing database, which it cannot remove on a full disk, do
    // not count.)
    auto after = Summary(Path("full"));
    after.erase("demo.db-shm");
    after.erase("demo.db-wal");
    EXPECT_EQ(after, before);
  }
}

void StdoutToFullDevice() {
  const int fd = open("/dev/full", O_WRONLY);
  if (fd < 0 || dup2(fd, 1) < 0) _exit(125);
}

TEST_F(NotedbTest, OutputToAFullDeviceSaysTheDiskIsFull) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(Notedb({"demo", "demo.db"}).exit_status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case kCases[] = {
      {{"list", "demo.db"}, 1},
      {{"dump", "--header", "demo.db"}, 1},
      {{"export", "demo.db", "north.dat", "-"}, 1},
      // A command that reports findings could not report them.
      {{"check", "demo.db"}, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv = {NOTEDB_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    testing_support::StartedCommand command = testing_support::StartCommand(
        argv, dir_.path(), {}, StdoutToFullDevice);
    const CommandResult result = testing_support::FinishCommand(&command);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.err, "notedb: standard output: the disk is full\n");
  }
}

// Two ways to ask for the same thing give the same text.
TEST_F(NotedbTest, ConventionsOfTheCommandLine) {
  ASSERT_EQ(Notedb({"demo", "demo.db"}).exit_status, 0);
  const auto out = [this](const std::vector<std::string>& args) {
    const CommandResult result = Notedb(args);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result.out;
  };
  struct Case {
    const char* name;
    std::function<std::string()> asked;
    std::function<std::string()> expected;
  };
  const Case kCases[] = {
      {"--version", [&] { return out({"--version"}); },
       [] { return std::string("notedb " QUILLSTONE_VERSION "\n"); }},
      {"--option=value",
       [&] {
         out({"generate", "a.db", "--records=40", "--files=3", "--seed=7"});
         return Snapshot("a.db");
       },
       [&] {
         out({"generate", "b.db", "--records", "40", "--files", "3", "--seed",
              "7"});
         return Snapshot("b.db");
       }},
      {"export to -",
       [&] {
         return out({"export", "demo.db", "south.dat", "-"});
       },
       [&] {
         out({"export", "demo.db", "south.dat", "south.out"});
         return ReadFile(Path("south.out"));
       }},
      {"dump --header",
       [&] {
         return out({"dump", "demo.db", "--header"});
       },
       [&] {
         return "file\tRecordType\tPTID\tSequence\tNoteTitle\tDate\tTime\n" +
                out({"dump", "demo.db"});
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string asked = c.asked();
    EXPECT_FALSE(asked.empty());
    EXPECT_EQ(asked, c.expected());
  }
  // The seed was taken: the default one gives another database.
  out({"generate", "c.db", "--records=40", "--files=3"});
  EXPECT_NE(Snapshot("c.db"), Snapshot("a.db"));
}

}  // namespace
}  // namespace notedb_test
