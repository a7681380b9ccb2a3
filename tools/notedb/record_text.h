// How notedb shows names and record fields as text: one line per item, any
// byte readable and unambiguous.
#ifndef TOOLS_NOTEDB_RECORD_TEXT_H_
#define TOOLS_NOTEDB_RECORD_TEXT_H_

#include <cstddef>
#include <string>

namespace notedb {

// Appends `bytes` to *out with each byte outside printable ASCII written as
// \xHH (two lower-case hex digits) and a backslash written as \\, so that
// tabs, line ends and zero bytes cannot break a line apart.
void AppendEscaped(const char* bytes, size_t length, std::string* out);

// The title of a record (kNoteRecordLength bytes) with trailing blanks
// trimmed, escaped as above.
std::string DisplayTitle(const unsigned char* record);

// The key fields of a record for a message, e.g.
// PTID 12, RecordType 5, Sequence 9999, title "PAST MEDICAL HISTORY".
std::string DescribeKey(const unsigned char* record);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_RECORD_TEXT_H_
