// notedb diff BEFORE AFTER and notedb preview DB: what a repair changed, or
// would change.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "command.h"
#include "note_database.h"
#include "note_diff.h"
#include "progress.h"
#include "progress_total.h"
#include "store/preview_vfs.h"
#include "store/written_groups.h"

namespace notedb {

namespace {

// Compares two open databases, every record or the groups of `only`
// (CompareDatabases), and turns other differences into a finding.
Status Compare(NoteDatabase& before, NoteDatabase& after,
               const notestore::WrittenGroups* only, bool header,
               const std::string& subject) {
  int64_t total = 0;
  for (NoteDatabase* db : {&before, &after}) {
    const Status status = only == nullptr
                              ? AddRecordsForProgress(*db, &total)
                              : AddRecordsForProgress(*db, *only, &total);
    if (!status.ok()) return status;
  }
  Progress progress("comparing " + subject, total);
  if (header) PrintResult(kDiffHeader);
  int64_t others = 0;
  Status status = CompareDatabases(before, after, only, &others);
  if (!status.ok() || others == 0) return status;
  return Status::Found(subject,
                       std::to_string(others) +
                           (others == 1 ? " difference" : " differences") +
                           " besides retitled notes");
}

Status RunDiff(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  bool header = false;
  TakeFlag("--header", &args, &header);
  Status status = ExpectArguments(args, kDiffCommand);
  if (!status.ok()) return status;
  std::unique_ptr<NoteDatabase> before;
  std::unique_ptr<NoteDatabase> after;
  status = NoteDatabase::Open(args[0], &before);
  if (status.ok()) status = NoteDatabase::Open(args[1], &after);
  if (!status.ok()) return status;
  return Compare(*before, *after, nullptr, header, args[1]);
}

// The signal that interrupted a preview, 0 while none did.
volatile sig_atomic_t g_interrupt = 0;

void NoteInterrupt(int signal_number) { g_interrupt = signal_number; }

// Catches SIGINT and SIGTERM while it lives, so that the preview can clean
// up; afterwards the signal that came is raised again.
class InterruptGuard {
 public:
  InterruptGuard() {
    struct sigaction action = {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for the run returns at once.
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);
  }
  ~InterruptGuard() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
    if (g_interrupt != 0) raise(g_interrupt);
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  struct sigaction old_int_;
  struct sigaction old_term_;
};

// A private folder for the preview's log and the run's saved changes,
// removed with everything in it when the object goes.
class ScratchFolder {
 public:
  Status Make() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
        "/notedb-preview-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      return Status::Failure(pattern, DescribeError(errno));
    }
    path_ = pattern;
    return Status::Ok();
  }
  ~ScratchFolder() {
    if (path_.empty()) return;
    if (DIR* dir = opendir(path_.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
      }
      closedir(dir);
    }
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The Quillstone executable that goes with this notedb: beside it (an
// installed bin/ folder), else where the build tree puts it.
Status FindQuillstone(std::string* path) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length < 0)
    return Status::Failure("/proc/self/exe", DescribeError(errno));
  const std::string exe(self, static_cast<size_t>(length));
  const std::string dir = exe.substr(0, exe.rfind('/'));
  for (const std::string& candidate :
       {dir + "/Quillstone", dir + "/../../MAINT/UTIL/Quillstone/Quillstone"}) {
    if (access(candidate.c_str(), X_OK) == 0) {
      *path = candidate;
      return Status::Ok();
    }
  }
  return Status::Failure(dir + "/Quillstone",
                         "the Quillstone program is not beside notedb");
}

// Runs `program` in `folder` on the database `db` as a preview's run, which
// changes nothing on the disk and saves what it changed to the new file
// `changes`, its console and errors into files in `folder`; fails unless its
// log shows a finished run. SIGINT and SIGTERM stop the run, whenever they
// come.
Status RunRepair(const std::string& program, const std::string& folder,
                 const std::string& db, const std::string& changes) {
  const std::string console = folder + "/console.txt";
  // Until the run has ended, the signals wait to be taken by sigwaitinfo
  // below: one that came between the start of the run and the wait would
  // otherwise leave the wait to the end of the run.
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGTERM);
  sigaddset(&watched, SIGCHLD);
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &watched, &previous);
  const pid_t child = g_interrupt != 0 ? -1 : fork();
  if (child == 0) {
    const int out =
        open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || none < 0 || dup2(none, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(out, 2) < 0 || chdir(folder.c_str()) != 0 ||
        setenv("HALDEN_DB", db.c_str(), 1) != 0 ||
        setenv(notestore::kPreviewVariable, changes.c_str(), 1) != 0 ||
        sigprocmask(SIG_SETMASK, &previous, nullptr) != 0) {
      _exit(127);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int error = errno;
  int wait_status = 0;
  pid_t ended = child;
  while (child > 0 && (ended = waitpid(child, &wait_status, WNOHANG)) == 0) {
    const int signal_number = sigwaitinfo(&watched, nullptr);
    if (signal_number == SIGINT || signal_number == SIGTERM) {
      // Interrupted: the run is stopped, then waited for.
      g_interrupt = signal_number;
      kill(child, SIGTERM);
    }
  }
  if (ended < 0) error = errno;
  // A signal still pending is handled here, by NoteInterrupt.
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (g_interrupt != 0) return Status::Failure(db, "interrupted");
  if (child < 0 || ended < 0) {
    return Status::Failure(program, DescribeError(error));
  }
  std::string log;
  if (std::FILE* file = std::fopen((folder + "/Quillstone.log").c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      log.append(buffer, got);
    }
    std::fclose(file);
  }
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0 ||
      log.find("\nFinished fixing") == std::string::npos) {
    std::fprintf(stderr, "%s", log.c_str());
    return Status::Failure(program,
                           "the preview's run did not finish (its log "
                           "is above)");
  }
  return Status::Ok();
}

// Reads the groups that the preview's run wrote to, saved beside its changes
// at `changes`.
Status LoadGroups(const std::string& changes,
                  notestore::WrittenGroups* groups) {
  const std::string path = notestore::WrittenGroupsPath(changes);
  const int rc = notestore::LoadWrittenGroups(path.c_str(), groups);
  if (rc == SQLITE_OK) return Status::Ok();
  return Status::Failure(
      path, rc == SQLITE_CANTOPEN
                ? "the preview's run left no list of what it wrote"
            : rc == SQLITE_CORRUPT
                ? "the preview's run left a damaged list of what it wrote"
                : "cannot read the list of what the preview's run wrote");
}

Status RunPreview(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  bool header = false;
  TakeFlag("--header", &args, &header);
  Status status = ExpectArguments(args, kPreviewCommand);
  if (!status.ok()) return status;
  std::string program;
  status = FindQuillstone(&program);
  if (!status.ok()) return status;
  const InterruptGuard guard;
  ScratchFolder scratch;
  status = scratch.Make();
  if (!status.ok()) return status;
  // Held open, and so locked against writers, until the comparison is done:
  // the run and the view of its changes read the file as it is now.
  std::unique_ptr<NoteDatabase> original;
  status = NoteDatabase::Open(args[0], &original);
  if (!status.ok()) return status;
  const std::string changes = scratch.path() + "/changes";
  // The run starts in the private folder.
  std::error_code ignored;
  const std::string db = std::filesystem::absolute(args[0], ignored).string();
  status = RunRepair(program, scratch.path(), db, changes);
  std::unique_ptr<NoteDatabase> after;
  if (status.ok())
    status = NoteDatabase::OpenWithChanges(args[0], changes, &after);
  // Every record the run changed lies in the groups it wrote to.
  notestore::WrittenGroups written;
  if (status.ok()) status = LoadGroups(changes, &written);
  if (!status.ok()) return status;
  return Compare(*original, *after, &written, header, args[0]);
}

}  // namespace

extern const Command kDiffCommand = {
    "diff", "[--header] BEFORE AFTER", "show what a repair changed",
    "Compares two databases note by note. For each note of BEFORE that AFTER\n"
    "holds under another title, every other byte equal, prints a line of\n"
    "tab-separated fields: note file, PTID, RecordType, old title, new title\n"
    "(as dump shows them) and the number of records, in the order in which a\n"
    "repair handles them (note files in hand-out order, then the record types\n"
    "5, 6, 7, -5, -6, -7, then key order). --header prints the column names\n"
    "first. Every other difference is printed on a line beginning with \"! "
    "\":\n"
    "a record lost, added or changed in any byte but its title, a note split\n"
    "(its chain retitled only down to a record that kept the old title), a\n"
    "note file lost or added. Records behind a gap in a retitled chain keep\n"
    "the old title, as a repair leaves them: no difference. Both databases\n"
    "are only read.\n"
    "\n"
    "Exit status: 0 when the only differences are retitled notes, 1 when\n"
    "there are others (their number on stderr), 2 when the comparison could\n"
    "not be done.\n",
    RunDiff};

extern const Command kPreviewCommand = {
    "preview", "[--header] DB", "show what a repair would change",
    "Shows exactly what a run of Quillstone would change in DB, without\n"
    "changing it: runs the real Quillstone on DB in a mode in which every\n"
    "write stays in memory (nothing is copied, DB may be read-only), its log\n"
    "in a private temporary folder (under TMPDIR or /tmp) together with what\n"
    "the run changed, and prints what diff prints for DB and DB as the run\n"
    "left it. The folder is removed afterwards, also when the preview is\n"
    "interrupted (SIGINT, SIGTERM). Quillstone is taken from the folder of\n"
    "notedb (an installed bin/) or from the build tree notedb was built in.\n"
    "When the run does not finish, its log is printed on stderr.\n"
    "\n"
    "Exit status as for diff.\n",
    RunPreview};

}  // namespace notedb
