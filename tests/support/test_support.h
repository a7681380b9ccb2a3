// Helpers shared by the tests: note records built field by field, a
// temporary directory, and running executables.
#ifndef TESTS_SUPPORT_TEST_SUPPORT_H_
#define TESTS_SUPPORT_TEST_SUPPORT_H_

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "libraries/note_layout.h"

namespace testing_support {

using RecordBytes = std::array<unsigned char, kNoteRecordLength>;

// A record with the given key fields and title (blank-padded to the title
// width, cut at it). Every other byte is derived from `fill`, so that tests
// can tell records apart and see that those bytes travel unchanged.
RecordBytes MakeRecord(int32_t ptid, int16_t recordType, int32_t sequence,
                       const std::string& title, uint32_t fill = 0);

// Sets the title field to exactly these bytes (no padding added): for
// titles with zero bytes or other odd content. `bytes` holds at most the
// title width; the rest of the field is left as it was.
void SetTitleBytes(RecordBytes* record, const std::string& bytes);

// The title field as a string of all its bytes.
std::string TitleBytes(const RecordBytes& record);

// Writes records to a flat file of whole records, in the given order.
void WriteRecordFile(const std::string& path,
                     const std::vector<RecordBytes>& records);

// Reads a flat file of whole records; fails the test on a partial record.
std::vector<RecordBytes> ReadRecordFile(const std::string& path);

// A fresh directory under TMPDIR (or /tmp), removed with its contents when
// the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The outcome of a finished child process.
struct CommandResult {
  int exit_status = -1;  // -1 when it did not exit normally
  int term_signal = 0;   // the signal that ended it, 0 when it exited
  std::string out;       // everything it wrote to stdout
  std::string err;       // everything it wrote to stderr
};

// A child process started by StartCommand and not yet waited for. Its
// stdout and stderr go to unlinked temporary files.
struct StartedCommand {
  pid_t pid = -1;  // -1 when it could not be started
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
};

// Starts `argv` (argv[0] a path to an executable) in directory `cwd` with the
// extra environment entries `env` ("NAME=value") and no standard input. When
// given, `inChild` runs in the child just before the executable replaces it
// (after fork: it may only make async-signal-safe calls, such as setrlimit
// or signal). Every started command must be passed to FinishCommand.
StartedCommand StartCommand(const std::vector<std::string>& argv,
                            const std::string& cwd,
                            const std::vector<std::string>& env = {},
                            void (*inChild)() = nullptr);

// Waits for `command` to end and returns what it wrote and its status.
CommandResult FinishCommand(StartedCommand* command);

// StartCommand, then FinishCommand.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::string& cwd,
                         const std::vector<std::string>& env = {});

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

// Replaces the content of the file at `path` with `bytes`, making the file
// if need be. Returns whether every byte was written and the file closed.
bool WriteFile(const std::string& path, const std::string& bytes);

// Line `line` (from 1) of the text file at `path`, without its end; "" when
// the file cannot be read or has fewer lines.
std::string SourceLine(const std::string& path, int line);

// Every entry of `dir` (not recursive) by name, with the content of regular
// files ("<folder>" for a folder, "<link to TARGET>" for a symbolic link,
// which is not followed): equal snapshots mean nothing was made, removed or
// changed there.
std::map<std::string, std::string> SnapshotFolder(const std::string& dir);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_TEST_SUPPORT_H_
