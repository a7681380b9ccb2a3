/*
 * Reads and writes flat record files of whole kNoteRecordLength-byte records through stdio. Open
 * measures the file once, so records() is known before any Read, and read_ numbers records in
 * messages. A writer's file stays only when Close has flushed, synced and closed it; until then
 * complete_ is false and the destructor unlinks path_.
 */
#include "flat_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "libraries/note_layout.h"
#include "new_files.h"

namespace notedb {

FlatFileReader::~FlatFileReader() {
  if (file_ != nullptr) std::fclose(file_);
}

Status FlatFileReader::Open(const std::string& path) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return Status::Failure(path, std::strerror(errno));
  struct stat info;
  if (fstat(fileno(file_), &info) != 0) {
    return Status::Failure(path, std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return Status::Failure(path, "not a regular file");
  }
  // With a size of 3 * kNoteRecordLength + 5, records_ is 3 and the message names record 4 as
  // incomplete.
  records_ = info.st_size / kNoteRecordLength;
  if (info.st_size % kNoteRecordLength != 0) {
    return Status::Failure(
        path, "record " + std::to_string(records_ + 1) +
                  " is incomplete: the size " + std::to_string(info.st_size) +
                  " is not a multiple of " + std::to_string(kNoteRecordLength) +
                  " bytes");
  }
  return Status::Ok();
}

Status FlatFileReader::Read(unsigned char* record) {
  if (std::fread(record, kNoteRecordLength, 1, file_) != 1) {
    // On a short read without a stream error, the file shrank after Open measured it.
    const std::string why = std::ferror(file_) != 0
                                ? std::strerror(errno)
                                : "the file ended early (changed while read)";
    return Status::Failure(
        path_, "record " + std::to_string(next_record()) + ": " + why);
  }
  ++read_;
  return Status::Ok();
}

FlatFileWriter::~FlatFileWriter() {
  if (file_ != nullptr && file_ != stdout) std::fclose(file_);
  // path_ stays empty for standard output and when CreateNewFile fails, so nothing this writer did
  // not make is unlinked.
  if (!path_.empty() && !complete_) unlink(path_.c_str());
}

Status FlatFileWriter::Failure() const {
  return Status::Failure(path_.empty() ? "standard output" : path_,
                         DescribeError(errno));
}

Status FlatFileWriter::Create(const std::string& path) {
  if (path == kStandardOutput) {
    file_ = stdout;
    return Status::Ok();
  }
  int fd = -1;
  const Status status = CreateNewFile(path, O_WRONLY, &fd);
  if (!status.ok()) return status;
  // From here on the file is ours: removed again unless Close succeeds.
  path_ = path;
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    close(fd);
    return Failure();
  }
  return Status::Ok();
}

Status FlatFileWriter::Write(const unsigned char* record) {
  if (std::fwrite(record, kNoteRecordLength, 1, file_) != 1) return Failure();
  return Status::Ok();
}

Status FlatFileWriter::Close() {
  // file_ is cleared first, so the destructor never closes the stream again, whether Close
  // succeeds or fails.
  std::FILE* file = file_;
  file_ = nullptr;
  if (file == stdout) {
    // main checks standard output when the command is done.
    complete_ = true;
    return Status::Ok();
  }
  if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) {
    const Status status = Failure();
    std::fclose(file);
    return status;
  }
  if (std::fclose(file) != 0) return Failure();
  complete_ = true;
  return Status::Ok();
}

}  // namespace notedb
