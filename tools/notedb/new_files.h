// Files that notedb makes: made new, never through a symbolic link, and put
// in place only when complete. Whoever can write a folder can plant a link
// there; a file written through one would land wherever the link points.
#ifndef TOOLS_NOTEDB_NEW_FILES_H_
#define TOOLS_NOTEDB_NEW_FILES_H_

#include <string>

#include "status.h"

namespace notedb {

// The reasons for a path that is taken.
constexpr char kFileExists[] = "file exists already";
constexpr char kSymbolicLink[] = "is a symbolic link";

// Makes the new file `path` with mode 0600 (notedb's files hold patient
// data) and sets *fd to a descriptor open with `access` (O_WRONLY or
// O_RDWR), which the caller closes. Fails, making nothing, when anything is
// at `path` already: a symbolic link (even one that points nowhere) is
// refused as one and its target left untouched.
Status CreateNewFile(const std::string& path, int access, int* fd);

// Fails when `path` is a symbolic link; for a file that exists and is to be
// written. A missing file passes: the open that follows says so.
Status RefuseSymbolicLink(const std::string& path);

// Brings the file `path` to disk; failures name `subject`.
Status SyncFile(const std::string& path, const std::string& subject);

// Renames the complete file `from` to `to`, in the same folder, unless
// something (a file, a link) has appeared at `to`: that is never replaced.
// Then syncs the folder, so that the new name survives a power cut.
Status PlaceNewFile(const std::string& from, const std::string& to);

// The folder that holds `path` ("." for a bare name) and its last component.
std::string FolderOf(const std::string& path);
std::string BaseName(const std::string& path);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_NEW_FILES_H_
