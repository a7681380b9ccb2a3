// bench_reference NOTES REF: copies every record of the note database NOTES
// into the reference table (reference_table.h) of the new database REF.
// Exit status 0 when done, 1 when it failed (REF is then removed), 2 for a
// wrong command line.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "reference/reference_table.h"
#include "store/schema.h"

namespace {

int Fail(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "bench_reference: %s: %s\n", path.c_str(), why.c_str());
  return 1;
}

void RemoveDatabase(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    unlink((path + suffix).c_str());
  }
}

// Copies `notesPath` into the new database `refPath`, which must not exist.
int MakeReference(const std::string& notesPath, const std::string& refPath) {
  sqlite3* notes = nullptr;
  int rc =
      sqlite3_open_v2(notesPath.c_str(), &notes, SQLITE_OPEN_READONLY, nullptr);
  std::string why;
  if (rc != SQLITE_OK) {
    why = sqlite3_errmsg(notes);
  } else if (!notestore::HasSchema(notes, &why)) {
    rc = SQLITE_NOTADB;
  }
  if (rc != SQLITE_OK) {
    sqlite3_close(notes);
    return Fail(notesPath, why);
  }
  // Made here, so that an existing file is refused and the copy of patient
  // data is readable by its owner only.
  const int fd = open(refPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    sqlite3_close(notes);
    return Fail(refPath, std::strerror(errno));
  }
  close(fd);
  sqlite3* ref = nullptr;
  rc = sqlite3_open_v2(refPath.c_str(), &ref, SQLITE_OPEN_READWRITE, nullptr);
  bool copied = false;
  if (rc != SQLITE_OK) {
    why = sqlite3_errmsg(ref);
  } else {
    copied = benchref::CopyToReference(notes, ref, &why);
  }
  sqlite3_close(notes);
  const bool closed = sqlite3_close(ref) == SQLITE_OK;
  if (!copied || !closed) {
    RemoveDatabase(refPath);
    return Fail(refPath, copied ? "cannot close the database" : why);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_reference NOTES REF\n");
    return 2;
  }
  return MakeReference(argv[1], argv[2]);
}
