#include "notes/note_record.h"

#include <cstring>

void TrimTrailing(char ch, char* text) {
  if (text[0] == '\0') return;
  char* last = text + std::strlen(text) - 1;
  while (*last == ch && last != text) --last;
  if (last == text && *last == ch) {
    // Every character was `ch`.
    text[0] = '\0';
    return;
  }
  last[1] = '\0';
}

// The stored title carries no terminator: copying it into a zero-filled
// buffer one byte longer makes it a text, cut at any zero byte inside it.
static void CopyTitleText(const NoteRecord* record, char* text) {
  std::memset(text, 0, kTitleTextSize);
  std::memcpy(text, record->NoteTitle, kNoteTitleWidth);
}

void GetComparisonTitle(const NoteRecord* record, char* text) {
  CopyTitleText(record, text);
  TrimTrailing(' ', text);
}

void GetLogTitle(const NoteRecord* record, char* text) {
  CopyTitleText(record, text);
}

void SetNoteTitle(NoteRecord* record, const char* title) {
  std::memset(record->NoteTitle, ' ', kNoteTitleWidth);
  const size_t width = kNoteTitleWidth;
  const size_t length = std::strlen(title);
  std::memcpy(record->NoteTitle, title, length < width ? length : width);
}
