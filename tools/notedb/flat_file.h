// Flat record files: a note file as a plain sequence of whole
// kNoteRecordLength-byte records, with nothing before, between or behind
// them. Note files are exported from the old system in this form, and
// notedb imports and exports them in it.
#ifndef TOOLS_NOTEDB_FLAT_FILE_H_
#define TOOLS_NOTEDB_FLAT_FILE_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "status.h"

namespace notedb {

// The output path that names standard output.
constexpr char kStandardOutput[] = "-";

class FlatFileReader {
 public:
  FlatFileReader() = default;
  ~FlatFileReader();
  FlatFileReader(const FlatFileReader&) = delete;
  FlatFileReader& operator=(const FlatFileReader&) = delete;

  // Opens the regular file at `path`; fails when it cannot be read or its
  // size is not a whole number of records.
  Status Open(const std::string& path);

  // The number of records the file holds.
  int64_t records() const { return records_; }

  // Reads record number `next_record()` into `record` (kNoteRecordLength
  // bytes). Only while next_record() <= records().
  Status Read(unsigned char* record);

  // The 1-based number of the record that Read reads next.
  int64_t next_record() const { return read_ + 1; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  int64_t records_ = 0;
  int64_t read_ = 0;
};

class FlatFileWriter {
 public:
  FlatFileWriter() = default;
  // Removes the file unless Close succeeded: a partial file is never left.
  ~FlatFileWriter();
  FlatFileWriter(const FlatFileWriter&) = delete;
  FlatFileWriter& operator=(const FlatFileWriter&) = delete;

  // Makes a new file at `path` with mode 0600 (it holds patient data);
  // refuses an existing file. kStandardOutput writes to standard output.
  Status Create(const std::string& path);

  // Appends one record (kNoteRecordLength bytes).
  Status Write(const unsigned char* record);

  // Writes everything out and closes the file, which then stays.
  Status Close();

 private:
  Status Failure() const;

  std::string path_;
  std::FILE* file_ = nullptr;
  bool complete_ = false;
};

}  // namespace notedb

#endif  // TOOLS_NOTEDB_FLAT_FILE_H_
