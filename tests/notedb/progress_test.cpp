// Progress lines: drawn on stderr when it is a terminal (here a
// pseudo-terminal whose output the test reads to the end), never otherwise,
// and never changing what goes to stdout.
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "notedb_fixture.h"

namespace notedb_test {
namespace {

using testing_support::CommandResult;
using testing_support::ReadFile;

struct TerminalRun {
  int exit_status = -1;
  std::string out;       // stdout, unless it went to the terminal too
  std::string terminal;  // everything written to the terminal
};

// Runs notedb with `args` in `cwd`, its stderr (and, when `both`, its
// stdout) on a new pseudo-terminal, and reads the terminal until the child
// has closed it: what it shows is complete when the read ends, whatever the
// timing.
TerminalRun RunOnTerminal(const std::vector<std::string>& args,
                          const std::string& cwd, bool both) {
  TerminalRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(terminal, 0);
  // Bytes as written: no line-end translation.
  termios mode;
  tcgetattr(terminal, &mode);
  cfmakeraw(&mode);
  tcsetattr(terminal, TCSANOW, &mode);
  const std::string out_path = cwd + "/stdout.txt";
  std::vector<std::string> argv = {NOTEDB_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> c_argv;
  for (std::string& arg : argv) c_argv.push_back(arg.data());
  c_argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int out =
        both ? terminal
             : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int none = open("/dev/null", O_RDONLY);
    if (out < 0 || none < 0 || dup2(none, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(terminal, 2) < 0 || chdir(cwd.c_str()) != 0) {
      _exit(127);
    }
    execv(c_argv[0], c_argv.data());
    _exit(127);
  }
  close(terminal);
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      run.terminal.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;  // EIO: no one holds the terminal any more
    }
  }
  close(master);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (!both) run.out = ReadFile(out_path);
  return run;
}

struct Case {
  std::vector<std::string> args;
  int exit_status;
  const char* progress;  // the line as it stands at the end
};

// On the demo database (north.dat 28 records, 70 in all) and the flat file
// flat.dat of north.dat's records.
const Case kCases[] = {
    {{"check", "demo.db"}, 1, "checking demo.db: 70 of 70 records (100%)\n"},
    {{"diff", "demo.db", "demo.db"},
     0,
     "comparing demo.db: 140 of 140 records (100%)\n"},
    // Only the records of the patients and types the run wrote to.
    {{"preview", "demo.db"},
     0,
     "comparing demo.db: 88 of 88 records (100%)\n"},
    {{"export", "demo.db", "north.dat", "-"},
     0,
     "exporting north.dat: 28 of 28 records (100%)\n"},
    {{"dump", "demo.db"}, 0, "dumping demo.db: 70 of 70 records (100%)\n"},
    {{"import", "new.db", "flat.dat"},
     0,
     "importing flat.dat: 28 of 28 records (100%)\n"},
};

class ProgressTest : public NotedbTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(Notedb({"demo", "demo.db"}).exit_status, 0);
    ASSERT_EQ(
        Notedb({"export", "demo.db", "north.dat", "flat.dat"}).exit_status, 0);
  }
};

TEST_F(ProgressTest, NothingButResultsWhenStderrIsNoTerminal) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    std::remove(Path("new.db").c_str());
    const CommandResult result = Notedb(c.args);
    EXPECT_EQ(result.exit_status, c.exit_status);
    // Only the count of findings, for the commands that report them.
    EXPECT_EQ(result.err.find("records ("), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\r'), std::string::npos) << result.err;
  }
}

TEST_F(ProgressTest, ALineOnTheTerminalAndTheSameResults) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    std::remove(Path("new.db").c_str());
    const CommandResult plain = Notedb(c.args);
    std::remove(Path("new.db").c_str());
    const TerminalRun run = RunOnTerminal(c.args, dir_.path(), false);
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.out, plain.out);
    // Drawn over and over on one line, ended once, before any message.
    EXPECT_EQ(run.terminal.rfind('\r', 0), 0u) << run.terminal;
    const size_t end = run.terminal.find(c.progress);
    ASSERT_NE(end, std::string::npos) << run.terminal;
    EXPECT_EQ(run.terminal.substr(end + std::string(c.progress).size()),
              plain.err);
  }
}

TEST_F(ProgressTest, ResultsOnTheSameTerminalStartOnACleanLine) {
  const TerminalRun run =
      RunOnTerminal({"check", "demo.db"}, dir_.path(), true);
  EXPECT_EQ(run.exit_status, 1);
  // The first result comes while the progress line stands: it is erased
  // first.
  EXPECT_NE(run.terminal.find(")\r\033[Ksouth.dat\t2005\t6\t"),
            std::string::npos)
      << run.terminal;
}

}  // namespace
}  // namespace notedb_test
