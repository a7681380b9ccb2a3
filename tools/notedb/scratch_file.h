// A scratch file: working space on the disk that has no name from the start
// (or loses it at once), so that nothing is left in the folder whatever ends
// the process, a kill or a power cut included. Its space is freed when it is
// closed.
#ifndef TOOLS_NOTEDB_SCRATCH_FILE_H_
#define TOOLS_NOTEDB_SCRATCH_FILE_H_

#include <cstdint>
#include <string>

#include "status.h"

namespace notedb {

class ScratchFile {
 public:
  ScratchFile() = default;
  // Closes the file, which frees its space.
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Makes the file in `folder`, readable by this process alone; failures
  // name `subject`, the file the space is for.
  Status Create(const std::string& folder, const std::string& subject);

  bool open() const { return fd_ >= 0; }

  // Writes `size` bytes at `offset`, all or fail.
  Status WriteAt(int64_t offset, const unsigned char* bytes, int64_t size);

  // Reads `size` bytes at `offset`, which were written before.
  Status ReadAt(int64_t offset, unsigned char* bytes, int64_t size);

 private:
  Status Failure(const char* what, int error) const;

  std::string subject_;
  int fd_ = -1;
};

}  // namespace notedb

#endif  // TOOLS_NOTEDB_SCRATCH_FILE_H_
