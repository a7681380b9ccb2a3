// The bytes of a record as the store keeps them: every byte but the title,
// which the record's key row alone holds (schema.h). A retitle then rewrites
// the small key row and leaves the body where it lies, so a note's new title
// changes one key page instead of the leaf page of every record of its chain.
//
//   body offset  record offset  width
//             0              0    221  PTID, Sequence, Date, Time, RecordType
//                                      and what lies before the title
//           221            271   1551  what lies behind the title
//   total 1772
//
// The key fields lie before the title, so they have the same offsets in a
// body as in a record (note_layout.h).
#ifndef PLATFORM_STORE_NOTE_BODY_H_
#define PLATFORM_STORE_NOTE_BODY_H_

#include "libraries/note_layout.h"

namespace notestore {

constexpr int kBodyHeadLength = kNoteTitleOffset;
constexpr int kRecordTailOffset = kNoteTitleOffset + kNoteTitleWidth;
constexpr int kBodyTailLength = kNoteRecordLength - kRecordTailOffset;
constexpr int kBodyLength = kBodyHeadLength + kBodyTailLength;

static_assert(kBodyLength == 1772, "a body is a record less its title");
static_assert(kPtidOffset + 4 <= kBodyHeadLength &&
                  kSequenceOffset + 4 <= kBodyHeadLength &&
                  kRecordTypeOffset + 2 <= kBodyHeadLength,
              "the key fields lie in the body's head, at their record offsets");

// Writes the kBodyLength bytes of the body of `record` (kNoteRecordLength
// bytes) to `body`.
void BodyOfRecord(const unsigned char* record, unsigned char* body);

// Writes to `record` the kNoteRecordLength bytes of the record whose body is
// `body` (kBodyLength bytes) and whose title is `title` (kNoteTitleWidth).
void JoinRecord(const unsigned char* body, const unsigned char* title,
                unsigned char* record);

// Whether records `a` and `b` (kNoteRecordLength bytes each) have the same
// body: they differ in their titles at most.
bool SameBody(const unsigned char* a, const unsigned char* b);

}  // namespace notestore

#endif  // PLATFORM_STORE_NOTE_BODY_H_
