/*
 * Builds fixed-length note records for tests, reads and writes flat files of them, owns a
 * temporary directory, and runs child processes. MakeRecord fills every byte from a sequence
 * seeded by `fill`, then writes the key fields and the blank-padded title over it. StartCommand
 * forks and executes with stdout and stderr sent to temporary files. FinishCommand must follow it:
 * it reaps the child and reads both files from their start, closing them. ReadFile, SourceLine and
 * SnapshotFolder let tests compare outputs and folders.
 */
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

RecordBytes MakeRecord(int32_t ptid, int16_t recordType, int32_t sequence,
                       const std::string& title, uint32_t fill) {
  RecordBytes record;
  // A cheap deterministic pattern that differs between records.
  uint32_t x = fill * 2654435761u + 12345u;
  for (auto& byte : record) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(x >> 24);
  }
  // The key fields are written after the fill and overwrite it at their offsets. The time is 1200
  // + fill, so records with different fills differ there as well.
  EncodeFixed32(record.data() + kPtidOffset, ptid);
  EncodeFixed32(record.data() + kSequenceOffset, sequence);
  EncodeFixed32(record.data() + kDateOffset, 20140421);
  EncodeFixed32(record.data() + kTimeOffset, 1200 + static_cast<int32_t>(fill));
  EncodeFixed16(record.data() + kRecordTypeOffset, recordType);
  // With title "A", the field becomes 'A' followed by blanks up to the width.
  std::memset(record.data() + kNoteTitleOffset, ' ', kNoteTitleWidth);
  std::memcpy(record.data() + kNoteTitleOffset, title.data(),
              std::min<size_t>(title.size(), kNoteTitleWidth));
  return record;
}

void SetTitleBytes(RecordBytes* record, const std::string& bytes) {
  // Longer input is cut at the width; shorter input leaves the rest of the field as it was.
  std::memcpy(record->data() + kNoteTitleOffset, bytes.data(),
              std::min<size_t>(bytes.size(), kNoteTitleWidth));
}

std::string TitleBytes(const RecordBytes& record) {
  // The explicit length keeps zero bytes inside the title.
  return std::string(
      reinterpret_cast<const char*>(record.data() + kNoteTitleOffset),
      kNoteTitleWidth);
}

void WriteRecordFile(const std::string& path,
                     const std::vector<RecordBytes>& records) {
  // trunc replaces an existing file; a failed open leaves the stream not good, so the assert below
  // covers both the open and the writes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& record : records) {
    out.write(reinterpret_cast<const char*>(record.data()), record.size());
  }
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::vector<RecordBytes> ReadRecordFile(const std::string& path) {
  const std::string bytes = ReadFile(path);
  // A trailing partial record is reported, then dropped by the division: 2.5 records' worth of
  // bytes gives 2 records.
  EXPECT_EQ(bytes.size() % kNoteRecordLength, 0u) << path;
  std::vector<RecordBytes> records(bytes.size() / kNoteRecordLength);
  for (size_t i = 0; i < records.size(); ++i) {
    std::memcpy(records[i].data(), bytes.data() + i * kNoteRecordLength,
                kNoteRecordLength);
  }
  return records;
}

TempDir::TempDir() {
  // An empty TMPDIR counts as unset.
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
      "/quillstone-test-XXXXXX";
  // mkdtemp rewrites the trailing Xs inside the buffer, so path_ is taken from `pattern` after the
  // call.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overloads keep the destructor from throwing; failures are ignored.
  std::error_code ignored;
  // Tests may leave read-only files and folders behind; make them removable.
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // Adding owner permissions lets remove_all enter and empty folders a test made read-only.
    std::filesystem::permissions(entry.path(),
                                 std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// Reads everything from `fd` until end of file, then closes it.
std::string Drain(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(fd);
  return text;
}

// Everything written to the temporary file *stream, which is then closed.
std::string ReadFromStart(std::FILE** stream) {
  if (*stream == nullptr) return "";
  // The child shares this file's offset, which its writes left at the end, so it is rewound first.
  // Drain closes a dup, and fclose closes the original descriptor.
  lseek(fileno(*stream), 0, SEEK_SET);
  std::string text = Drain(dup(fileno(*stream)));
  std::fclose(*stream);
  *stream = nullptr;
  return text;
}

}  // namespace

StartedCommand StartCommand(const std::vector<std::string>& argv,
                            const std::string& cwd,
                            const std::vector<std::string>& env,
                            void (*inChild)()) {
  StartedCommand command;
  // stdout and stderr go to unlinked temporary files, so that a large output
  // on one stream cannot block the child while the other is being read.
  command.out = std::tmpfile();
  command.err = std::tmpfile();
  if (command.out == nullptr || command.err == nullptr) {
    ADD_FAILURE() << "tmpfile failed";
    return command;
  }
  // Everything the child needs is made before the fork.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  // execv needs the list to end with a null pointer.
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // With standard input on /dev/null, the program reads end of file instead of waiting for
    // input.
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(fileno(command.out), 1);
    dup2(fileno(command.err), 2);
    // The exit status is 126 when the directory cannot be entered and 127 when execv returns,
    // which it does only on failure. _exit skips the stdio flushes copied from the parent.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& entry : env) putenv(const_cast<char*>(entry.c_str()));
    if (inChild != nullptr) inChild();
    execv(args[0], args.data());
    _exit(127);
  }
  // On fork failure pid is -1; FinishCommand then skips the wait but still reads and closes both
  // files.
  if (pid < 0) ADD_FAILURE() << "fork failed: " << std::strerror(errno);
  command.pid = pid;
  return command;
}

CommandResult FinishCommand(StartedCommand* command) {
  CommandResult result;
  if (command->pid > 0) {
    // A signal caught by this process (a fuzzer's timer, for one) ends the
    // wait early; the child has not ended then, and its status is not set.
    int status = 0;
    pid_t waited;
    do {
      waited = waitpid(command->pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // The status is decoded only when waitpid returned this child; otherwise exit_status stays -1
    // and term_signal stays 0.
    if (waited == command->pid && WIFEXITED(status)) {
      result.exit_status = WEXITSTATUS(status);
    }
    if (waited == command->pid && WIFSIGNALED(status)) {
      result.term_signal = WTERMSIG(status);
    }
    // Resetting pid, and ReadFromStart nulling the streams, make a second FinishCommand return an
    // empty result without waiting again.
    command->pid = -1;
  }
  result.out = ReadFromStart(&command->out);
  result.err = ReadFromStart(&command->err);
  return result;
}

CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::string& cwd,
                         const std::vector<std::string>& env) {
  StartedCommand command = StartCommand(argv, cwd, env);
  return FinishCommand(&command);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose flushes buffered data, so a write error may only show here; both results must succeed.
  return std::fclose(file) == 0 && written;
}

std::string SourceLine(const std::string& path, int line) {
  std::ifstream in(path);
  std::string text;
  for (int i = 0; i < line; ++i) {
    if (!std::getline(in, text)) return "";
  }
  return text;
}

std::map<std::string, std::string> SnapshotFolder(const std::string& dir) {
  std::map<std::string, std::string> snapshot;
  // directory_iterator throws when `dir` cannot be opened. The map orders entries by name. The
  // symlink check comes first because is_directory follows links.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string& content = snapshot[entry.path().filename().string()];
    if (entry.is_symlink()) {
      content =
          "<link to " + std::filesystem::read_symlink(entry).string() + ">";
    } else if (entry.is_directory()) {
      content = "<folder>";
    } else {
      content = ReadFile(entry.path().string());
    }
  }
  return snapshot;
}

}  // namespace testing_support
