// Measures how fast the record-file library walks and retitles the history
// notes of a note database, against plain ordered SELECTs over the same rows.
//
//   store_walk reference DB REFDB          the same records in the
//                                          reference table (bench/reference)
//   store_walk walk DB [REFDB]             times the walks over the six
//                                          history types of every note file
//   store_walk retitle DB COUNT            times COUNT retitles (fsdel and
//                                          fsputs); a second run undoes them
//
// DB is a note database, such as `notedb generate` makes. The walks: `select`,
// one ordered SELECT per note file and type; `reference`, the same on REFDB;
// `rowvalue`, one SELECT from a row-value bound per note file and type, read
// until the type changes; `fsgetn`, the program's walk through the library.
// Each copies every record into a buffer, as the program does, and is run five
// times; the least processor time (user and system) is printed, which a busy
// machine disturbs less than wall time.
//
// The library is reached as the program reaches it: InitMidWare, then the
// utility library opens DB (named by HALDEN_DB) and hands out the note files,
// and Halden_CloseDBFiles commits and syncs. While it holds DB no other
// connection may have it open, so the plain SELECTs run before.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "libraries/error_info.h"
#include "libraries/note_layout.h"
#include "libraries/record_file.h"
#include "libraries/utility.h"
#include "reference/reference_table.h"
#include "store/note_files.h"
#include "store/note_key.h"
#include "store/note_records.h"
#include "store/statement.h"

namespace {

using notestore::NoteKey;
using notestore::Statement;

constexpr int16_t kHistoryTypes[] = {5, 6, 7, -5, -6, -7};

// The values the program passes to the libraries.
constexpr int kMidWareOption = 78;
constexpr int kOpenMode = 0;
constexpr char kOpenSystem[] = "99";
constexpr int kHandOutOption = 1;

int Fail(const std::string& what) {
  std::fprintf(stderr, "store_walk: %s\n", what.c_str());
  return 1;
}

int Check(sqlite3* db, int rc, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return 0;
  return Fail(std::string(what) + ": " + sqlite3_errmsg(db));
}

int Reference(sqlite3* db, sqlite3* ref) {
  std::string error;
  return benchref::CopyToReference(db, ref, &error) ? 0 : Fail(error);
}

// What a walk saw: records and a checksum over bytes of each.
struct Tally {
  long records = 0;
  unsigned long sum = 0;
  void Add(const unsigned char* record) {
    ++records;
    sum += record[0] + record[kNoteRecordLength - 1];
  }
};

// Reads the records of one history type of one note file into the tally.
using Walk = std::function<void(int file, int16_t type, Tally* tally)>;

// Runs `walk` over every note file and history type five times and prints
// the least processor time.
void Time(const char* name, const std::vector<int>& files, const Walk& walk) {
  double best = 1e30;
  Tally tally;
  for (int run = 0; run < 5; ++run) {
    tally = Tally();
    const std::clock_t start = std::clock();
    for (int file : files) {
      for (int16_t type : kHistoryTypes) walk(file, type, &tally);
    }
    best = std::min(best,
                    static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  std::printf("%-10s %8ld records %8.3f s %10.0f records/s  (sum %lu)\n", name,
              tally.records, best, tally.records / best, tally.sum);
}

Statement Prepare(sqlite3* db, const char* sql) {
  Statement stmt;
  Check(db, notestore::PrepareOnce(db, sql, &stmt), sql);
  return stmt;
}

// How a row's record is read: joined from the store's body and title
// (NOTESTORE_SELECT_RECORDS), or whole from the reference's column 0.
enum class Row { kStore, kReference };

// Copies every row of `stmt` into a buffer, as the program would, until the
// row's RecordType is not `type`.
void StepAll(sqlite3_stmt* stmt, Row row, int16_t type, Tally* tally) {
  unsigned char buffer[kNoteRecordLength];
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    if (row == Row::kStore) {
      notestore::RecordRow parts;
      if (notestore::CheckRecordRow(stmt, &parts) !=
          notestore::RowState::kSound) {
        Fail("a stored record is damaged; the walk stops there");
        break;
      }
      notestore::CopyRecordRow(parts, buffer);
    } else {
      std::memcpy(buffer, sqlite3_column_blob(stmt, 0), kNoteRecordLength);
    }
    if (DecodeFixed16(buffer + kRecordTypeOffset) != type) break;
    tally->Add(buffer);
  }
  sqlite3_reset(stmt);
}

// The ids of the note files of `db` in hand-out order.
std::vector<int> NoteFiles(sqlite3* db) {
  std::vector<notestore::NoteFile> noteFiles;
  Check(db, notestore::ReadNoteFiles(db, &noteFiles), "reading the note files");
  std::vector<int> files;
  for (const notestore::NoteFile& file : noteFiles) {
    files.push_back(static_cast<int>(file.id));
  }
  return files;
}

// Opens the database at `path` through the utility library, as the program
// does. Returns 0 or the failure's exit status.
int OpenLibraries(const char* path) {
  // The utility library takes the database's path from the environment.
  if (setenv("HALDEN_DB", path, 1) != 0) return Fail("setenv failed");
  InitMidWare(kMidWareOption);
  ErrorInfo errorInfo{};
  if (Halden_OpenDBFiles(&errorInfo, kOpenMode, kOpenSystem) != 0) {
    return Fail(std::string(path) + ": " + errorInfo.Message);
  }
  return 0;
}

// Closes what OpenLibraries opened. Returns 0 or the failure's exit status.
int CloseLibraries() {
  ErrorInfo errorInfo{};
  const int rc = Halden_CloseDBFiles(&errorInfo);
  return rc == 0 ? 0 : Fail("closing failed: " + std::to_string(rc));
}

// The plain SELECTs on `db`, and on `ref` unless it is null.
void TimeSelects(sqlite3* db, const std::vector<int>& files, sqlite3* ref) {
  Statement select = Prepare(db, NOTESTORE_SELECT_RECORDS
                             " WHERE k.file = ? AND k.RecordType = ? ORDER BY"
                             " k.RecordType, k.PTID, k.Sequence, k.NoteTitle");
  Time("select", files, [&](int file, int16_t type, Tally* tally) {
    sqlite3_bind_int(select.get(), 1, file);
    sqlite3_bind_int(select.get(), 2, type);
    StepAll(select.get(), Row::kStore, type, tally);
  });

  if (ref != nullptr) {
    Statement range = Prepare(ref,
                              "SELECT record FROM ref WHERE file = ? AND"
                              " k >= ? AND k < ? ORDER BY k");
    Time("reference", files, [&](int file, int16_t type, Tally* tally) {
      unsigned char low[benchref::kReferenceKeyLength];
      unsigned char high[benchref::kReferenceKeyLength];
      NoteKey key{};
      key.record_type = type;
      benchref::EncodeReferenceKey(key, low);
      key.record_type = static_cast<int16_t>(type + 1);
      benchref::EncodeReferenceKey(key, high);
      sqlite3_bind_int(range.get(), 1, file);
      sqlite3_bind_blob(range.get(), 2, low, sizeof low, SQLITE_STATIC);
      sqlite3_bind_blob(range.get(), 3, high, sizeof high, SQLITE_STATIC);
      StepAll(range.get(), Row::kReference, type, tally);
    });
  }

  // What the library's cursor would cost as one statement from a row-value
  // bound (record_file/cursor.h).
  Statement rowValue =
      Prepare(db, NOTESTORE_SELECT_RECORDS
              " WHERE k.file = ?1 AND"
              " (RecordType, PTID, Sequence, NoteTitle) >= (?2, ?3, ?4, ?5)"
              " ORDER BY RecordType, PTID, Sequence, NoteTitle");
  Time("rowvalue", files, [&](int file, int16_t type, Tally* tally) {
    NoteKey key{};
    key.record_type = type;
    sqlite3_bind_int(rowValue.get(), 1, file);
    notestore::BindKey(rowValue.get(), 2, key);
    StepAll(rowValue.get(), Row::kStore, type, tally);
  });
}

// The program's walk through the library on the database at `path`, whose
// note files are `files`: fspos on a record carrying only the type, fsget,
// then fsgetn until the type changes. The note files are handed out in the
// order Time walks them, so each run asks for the first one again.
int TimeLibraryWalk(const char* path, const std::vector<int>& files) {
  if (int status = OpenLibraries(path)) return status;
  int current = -1;
  int handle = -1;
  bool handedOut = true;
  Time("fsgetn", files, [&](int file, int16_t type, Tally* tally) {
    if (file != current) {
      int second = -1;
      handedOut &= Halden_GetMultifpMRTX(file == files.front(), &handle,
                                         &second, kHandOutOption);
      current = file;
    }
    unsigned char record[kNoteRecordLength] = {};
    EncodeFixed16(record + kRecordTypeOffset, type);
    if (fspos(handle, 1, record) == kFsPosNothingBehind) return;
    int rc = fsget(handle, 1, record, kNoteRecordLength);
    while (rc > 0 && DecodeFixed16(record + kRecordTypeOffset) == type) {
      tally->Add(record);
      rc = fsgetn(handle, 1, record, kNoteRecordLength);
    }
  });
  const int status = CloseLibraries();
  return handedOut ? status : Fail("a note file was not handed out");
}

// Retitles the first `count` records from type 5 on of the first note file
// of the database at `path` as the repair does (fsdel, then fsputs with the
// new title), flipping the last title byte so that a second run restores the
// titles.
int Retitle(const char* path, int count) {
  if (int status = OpenLibraries(path)) return status;
  int handle = -1;
  int second = -1;
  if (!Halden_GetMultifpMRTX(true, &handle, &second, kHandOutOption)) {
    CloseLibraries();
    return Fail(std::string(path) + " holds no note file");
  }
  std::vector<std::array<unsigned char, kNoteRecordLength>> records(count);
  unsigned char record[kNoteRecordLength] = {};
  EncodeFixed16(record + kRecordTypeOffset, kHistoryTypes[0]);
  int rc = fspos(handle, 1, record);
  for (auto& r : records) {
    rc = rc >= 0 ? fsgetn(handle, 1, record, kNoteRecordLength) : rc;
    if (rc < 0) return Fail("too few records: " + std::to_string(rc));
    std::memcpy(r.data(), record, kNoteRecordLength);
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto& r : records) {
    rc = fsdel(handle, r.data(), kNoteRecordLength);
    r[kNoteTitleOffset + kNoteTitleWidth - 1] ^= 1;
    if (rc == 0) rc = fsputs(handle, r.data(), kNoteRecordLength);
    if (rc != 0) return Fail("retitle failed: " + std::to_string(rc));
  }
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - start;
  std::printf("retitle    %8d records %8.3f s %10.1f us each\n", count,
              took.count(), took.count() * 1e6 / count);
  return CloseLibraries();
}

sqlite3* Open(const char* path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path, &db) != SQLITE_OK) {
    Fail(std::string(path) + ": " + sqlite3_errmsg(db));
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 2 ? argv[1] : "";
  if (!((command == "reference" && argc == 4) ||
        (command == "walk" && (argc == 3 || argc == 4)) ||
        (command == "retitle" && argc == 4))) {
    std::fprintf(stderr,
                 "usage: store_walk reference DB REFDB\n"
                 "       store_walk walk DB [REFDB]\n"
                 "       store_walk retitle DB COUNT\n");
    return 2;
  }
  if (command == "retitle") return Retitle(argv[2], std::atoi(argv[3]));
  sqlite3* db = Open(argv[2]);
  sqlite3* ref = argc > 3 ? Open(argv[3]) : nullptr;
  if (db == nullptr || (argc > 3 && ref == nullptr)) return 1;
  int status = 0;
  if (command == "reference") {
    status = Reference(db, ref);
  } else {
    const std::vector<int> files = NoteFiles(db);
    if (files.empty()) {
      status = Fail(std::string(argv[2]) + " holds no note file");
    } else {
      TimeSelects(db, files, ref);
    }
    // The library holds the database alone.
    sqlite3_close(db);
    db = nullptr;
    if (status == 0) status = TimeLibraryWalk(argv[2], files);
  }
  sqlite3_close(ref);
  sqlite3_close(db);
  return status;
}
