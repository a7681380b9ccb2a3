// The groups of records that a preview's run wrote to: for each record it
// deleted or added, its note file, RecordType and PTID. Every change the run
// makes to the records of a note file lies in these groups, so notedb
// preview compares them alone (tools/notedb/note_diff.h) instead of every
// record of the database.
//
// Saved by the run (utility/preview_mode.h) beside its saved changes
// (saved_changes.h), and read back by notedb. Layout, integers
// little-endian:
//
//   offset  width  field
//        0      8  kWrittenGroupsMagic
//        8      8  the number of groups
//       16     14  each group, in ascending order (RecordGroup's <):
//                    +0  8  the note file's id
//                    +8  2  RecordType (signed)
//                   +10  4  PTID (unsigned)
#ifndef PLATFORM_STORE_WRITTEN_GROUPS_H_
#define PLATFORM_STORE_WRITTEN_GROUPS_H_

#include <cstdint>
#include <set>
#include <string>
#include <tuple>

namespace notestore {

// A patient's records of one type in one note file: the unit in which
// notedb compares a note file's records.
struct RecordGroup {
  int64_t file;
  int16_t record_type;
  uint32_t ptid;

  // Note file, then key order.
  bool operator<(const RecordGroup& other) const {
    return std::tie(file, record_type, ptid) <
           std::tie(other.file, other.record_type, other.ptid);
  }
  bool operator==(const RecordGroup& other) const {
    return std::tie(file, record_type, ptid) ==
           std::tie(other.file, other.record_type, other.ptid);
  }
};

using WrittenGroups = std::set<RecordGroup>;

constexpr char kWrittenGroupsMagic[8] = {'Q', 'S', 'G', 'R',
                                         'O', 'U', 'P', '1'};
constexpr int kWrittenGroupsCountOffset = 8;
constexpr int kWrittenGroupsHeaderLength = 16;
constexpr int kGroupFileOffset = 0;
constexpr int kGroupRecordTypeOffset = 8;
constexpr int kGroupPtidOffset = 10;
constexpr int kGroupLength = 14;

// The path of the written groups saved beside the changes saved at
// `changesPath`.
std::string WrittenGroupsPath(const std::string& changesPath);

// Writes `groups` to the new file `path` (mode 0600, never through a link).
// Returns an SQLite result: SQLITE_CANTOPEN, SQLITE_FULL or
// SQLITE_IOERR_WRITE on failure.
int SaveWrittenGroups(const WrittenGroups& groups, const char* path);

// Reads the groups saved at `path` into *groups. Returns an SQLite result:
// SQLITE_CANTOPEN, SQLITE_IOERR_READ, or SQLITE_CORRUPT for a file that is
// not whole or whose groups are not in ascending order.
int LoadWrittenGroups(const char* path, WrittenGroups* groups);

}  // namespace notestore

#endif  // PLATFORM_STORE_WRITTEN_GROUPS_H_
