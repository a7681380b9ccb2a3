// The test that a flat file's record can be a note record at all. A file of
// records of another length whose size happens to be a multiple of
// kNoteRecordLength reads as records whose fields hold the bytes of other
// fields; this test refuses those, while it lets through every value that the
// old system's note files are known or likely to hold.
#ifndef TOOLS_NOTEDB_RECORD_CHECK_H_
#define TOOLS_NOTEDB_RECORD_CHECK_H_

#include <cstdint>
#include <string>

namespace notedb {

// The RecordTypes that a note record may carry: the known ones run from -8
// to 12 (the history notes are 5, 6, 7 and -5, -6, -7); the range leaves room
// for types not seen yet. 0 is the type of zero-filled bytes, no note's.
constexpr int16_t kLowestNoteType = -99;
constexpr int16_t kHighestNoteType = 99;

// Whether `record` (kNoteRecordLength bytes) can be a note record: its
// RecordType within the range above and not 0, and its title text padded on
// the right. The text, up to the first zero byte, is printable single-byte
// characters (blanks, printable ASCII, and any byte from 0x80 up, as code
// pages use them); behind a zero byte only zero bytes and blanks. When not,
// *why says which field is wrong and how.
bool CanBeNoteRecord(const unsigned char* record, std::string* why);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_RECORD_CHECK_H_
