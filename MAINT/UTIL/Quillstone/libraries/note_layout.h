// The byte layout of a note record, written down once. Every reader and
// writer of raw record bytes (the stand-in libraries, notedb, the tests) goes
// through these constants and codecs; the program's NoteRecord struct is
// checked against them at compile time. It lies beside the declarations of
// the libraries because it is what the record-file library's records are:
// every layer may read it, as it may read them.
//
//   offset  width  field
//        0      4  PTID         signed, little-endian
//        4      4  Sequence     signed, little-endian (9999 in a head)
//        8      4  Date         signed, little-endian
//       12      4  Time         signed, little-endian
//       16    108  (carried unchanged)
//      124      2  RecordType   signed, little-endian
//      126     95  (carried unchanged)
//      221     50  NoteTitle    blank-padded, no terminator
//      271   1551  (carried unchanged)
//   total 1822
#ifndef QUILLSTONE_LIBRARIES_NOTE_LAYOUT_H_
#define QUILLSTONE_LIBRARIES_NOTE_LAYOUT_H_

#include <cstdint>

constexpr int kNoteRecordLength = 1822;

constexpr int kPtidOffset = 0;
constexpr int kSequenceOffset = 4;
constexpr int kDateOffset = 8;
constexpr int kTimeOffset = 12;
constexpr int kRecordTypeOffset = 124;
constexpr int kNoteTitleOffset = 221;
constexpr int kNoteTitleWidth = 50;

constexpr int32_t kHeadSequence = 9999;

inline int32_t DecodeFixed32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) |
                              (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

inline void EncodeFixed32(unsigned char* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline int16_t DecodeFixed16(const unsigned char* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(
      static_cast<uint16_t>(p[0]) | (static_cast<uint16_t>(p[1]) << 8)));
}

inline void EncodeFixed16(unsigned char* p, int16_t value) {
  const uint16_t v = static_cast<uint16_t>(value);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

#endif  // QUILLSTONE_LIBRARIES_NOTE_LAYOUT_H_
