/*
 * Saves and loads a set of record groups in a fixed little-endian layout: a header of magic and
 * 64-bit count, then one 14-byte entry per group. Save builds the whole image in memory and writes
 * it to a file that it must create. Load checks the magic, reads the entries one by one and
 * requires them strictly ascending. It also requires the file to end right after the last entry.
 */
#include "store/written_groups.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "libraries/note_layout.h"
#include "store/file_io.h"

namespace notestore {

// The PTID's four bytes end the entry, so the 14 bytes hold no padding.
static_assert(kGroupPtidOffset + 4 == kGroupLength, "groups are packed");
static_assert(sizeof kWrittenGroupsMagic + 8 == kWrittenGroupsHeaderLength,
              "the header is the magic and the count");

namespace {

// Stores the low 32 bits at p and the high 32 bits at p + 4.
void EncodeFixed64(unsigned char* p, int64_t value) {
  const uint64_t v = static_cast<uint64_t>(value);
  EncodeFixed32(p, static_cast<int32_t>(v & 0xffffffffu));
  EncodeFixed32(p + 4, static_cast<int32_t>(v >> 32));
}

// Each half passes through uint32_t so that its sign does not spread: a low word of all ones, read
// as int32_t -1, would otherwise set all 64 bits.
int64_t DecodeFixed64(const unsigned char* p) {
  return static_cast<int64_t>(
      static_cast<uint64_t>(static_cast<uint32_t>(DecodeFixed32(p))) |
      (static_cast<uint64_t>(static_cast<uint32_t>(DecodeFixed32(p + 4)))
       << 32));
}

void EncodeGroup(unsigned char* p, const RecordGroup& group) {
  EncodeFixed64(p + kGroupFileOffset, group.file);
  EncodeFixed16(p + kGroupRecordTypeOffset, group.record_type);
  // The cast only reinterprets the PTID's bits for the encoder; DecodeGroup casts them back to
  // unsigned.
  EncodeFixed32(p + kGroupPtidOffset, static_cast<int32_t>(group.ptid));
}

RecordGroup DecodeGroup(const unsigned char* p) {
  return {DecodeFixed64(p + kGroupFileOffset),
          DecodeFixed16(p + kGroupRecordTypeOffset),
          static_cast<uint32_t>(DecodeFixed32(p + kGroupPtidOffset))};
}

}  // namespace

std::string WrittenGroupsPath(const std::string& changesPath) {
  return changesPath + ".groups";
}

int SaveWrittenGroups(const WrittenGroups& groups, const char* path) {
  // With O_EXCL an existing file at `path` fails the open, returning SQLITE_CANTOPEN, so an
  // earlier save is never overwritten; O_NOFOLLOW refuses a symbolic link.
  const int fd =
      open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return SQLITE_CANTOPEN;
  // Sixteen header bytes plus 14 per group: three groups take 58 bytes.
  std::vector<unsigned char> bytes(kWrittenGroupsHeaderLength +
                                   groups.size() * kGroupLength);
  std::copy(std::begin(kWrittenGroupsMagic), std::end(kWrittenGroupsMagic),
            bytes.begin());
  EncodeFixed64(bytes.data() + kWrittenGroupsCountOffset,
                static_cast<int64_t>(groups.size()));
  unsigned char* at = bytes.data() + kWrittenGroupsHeaderLength;
  for (const RecordGroup& group : groups) {
    EncodeGroup(at, group);
    at += kGroupLength;
  }
  const int rc = WriteWhole(fd, bytes.data(), bytes.size());
  close(fd);
  return rc;
}

int LoadWrittenGroups(const char* path, WrittenGroups* groups) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return SQLITE_CANTOPEN;
  unsigned char header[kWrittenGroupsHeaderLength];
  int rc = ReadWhole(fd, header, sizeof header, 0);
  if (rc == SQLITE_OK && !std::equal(std::begin(kWrittenGroupsMagic),
                                     std::end(kWrittenGroupsMagic), header)) {
    rc = SQLITE_CORRUPT;
  }
  // The count is decoded only after the header was read and its magic matched.
  const int64_t count =
      rc == SQLITE_OK ? DecodeFixed64(header + kWrittenGroupsCountOffset) : 0;
  off_t offset = kWrittenGroupsHeaderLength;
  unsigned char entry[kGroupLength];
  for (int64_t i = 0; rc == SQLITE_OK && i < count; ++i) {
    rc = ReadWhole(fd, entry, sizeof entry, offset);
    offset += kGroupLength;
    if (rc != SQLITE_OK) break;
    // Ascending, each group once: a saved set.
    const RecordGroup group = DecodeGroup(entry);
    // Each entry must be strictly greater than the last one inserted, so a duplicate or
    // out-of-order entry is corrupt. Inserting at end() appends, and *groups keeps whatever was
    // inserted before a failure.
    if (!groups->empty() && !(*groups->rbegin() < group)) {
      rc = SQLITE_CORRUPT;
    } else {
      groups->insert(groups->end(), group);
    }
  }
  // A negative count fails here, since the loop never ran; so does an EndsAt check that fails at
  // the offset just past the last entry read.
  if (rc == SQLITE_OK && (count < 0 || !EndsAt(fd, offset))) {
    rc = SQLITE_CORRUPT;
  }
  close(fd);
  return rc;
}

}  // namespace notestore
