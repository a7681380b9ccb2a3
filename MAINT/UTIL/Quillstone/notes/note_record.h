// The note record as the program holds it, and the rules by which its title
// is read, compared and set.
#ifndef QUILLSTONE_NOTES_NOTE_RECORD_H_
#define QUILLSTONE_NOTES_NOTE_RECORD_H_

#include <cstddef>
#include <cstdint>

#include "libraries/note_layout.h"

// The record's integers are used in place, so the host must store them in
// the record's own (little-endian) order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "note records are little-endian");

// Records are always accessed through key 1.
constexpr int kNoteKeyNumber = 1;

// A title text: the title bytes and a terminator.
constexpr int kTitleTextSize = kNoteTitleWidth + 1;

#pragma pack(push, 1)
// One record of a note file, 1822 bytes without gaps. The fillers hold
// fields the repair never looks at; they travel through it unchanged.
struct NoteRecord {
  int32_t PTID;
  int32_t Sequence;
  int32_t Date;
  int32_t Time;
  char Filler1[kRecordTypeOffset - kTimeOffset - sizeof(int32_t)];
  int16_t RecordType;
  char Filler2[kNoteTitleOffset - kRecordTypeOffset - sizeof(int16_t)];
  char NoteTitle[kNoteTitleWidth];  // blank-padded, no terminator
  char Filler3[kNoteRecordLength - kNoteTitleOffset - kNoteTitleWidth];
};
#pragma pack(pop)

static_assert(sizeof(NoteRecord) == kNoteRecordLength, "NoteRecord size");
static_assert(offsetof(NoteRecord, PTID) == kPtidOffset, "PTID offset");
static_assert(offsetof(NoteRecord, Sequence) == kSequenceOffset,
              "Sequence offset");
static_assert(offsetof(NoteRecord, Date) == kDateOffset, "Date offset");
static_assert(offsetof(NoteRecord, Time) == kTimeOffset, "Time offset");
static_assert(offsetof(NoteRecord, RecordType) == kRecordTypeOffset,
              "RecordType offset");
static_assert(offsetof(NoteRecord, NoteTitle) == kNoteTitleOffset,
              "NoteTitle offset");

// Removes every trailing copy of `ch` from the zero-terminated `text`, in
// place.
void TrimTrailing(char ch, char* text);

// Writes the record's title for comparison into `text` (kTitleTextSize
// bytes): trailing blanks removed, ending at the first zero byte if the
// stored title holds one. An empty text means the note is untitled.
void GetComparisonTitle(const NoteRecord* record, char* text);

// Writes the record's title for the log into `text` (kTitleTextSize bytes):
// untrimmed, ending at the first zero byte if the stored title holds one.
void GetLogTitle(const NoteRecord* record, char* text);

// Sets the record's title to the zero-terminated `title`, blank-padded and
// cut at the title width. "" gives the blank title.
void SetNoteTitle(NoteRecord* record, const char* title);

#endif  // QUILLSTONE_NOTES_NOTE_RECORD_H_
