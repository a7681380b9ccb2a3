// The history record types and the standard title of each, as the repair
// knows them: for notedb and the tests, which must name the same titles as
// the program's own texts.
#ifndef PLATFORM_STORE_HISTORY_TITLES_H_
#define PLATFORM_STORE_HISTORY_TITLES_H_

#include <cstdint>

namespace notestore {

// The standard title of a history note of `recordType` (5, 6, 7 and their
// negatives), or null for any other type.
inline const char* StandardTitle(int16_t recordType) {
  switch (recordType < 0 ? -recordType : recordType) {
    case 5:
      return "PAST MEDICAL HISTORY";
    case 6:
      return "SOCIAL HISTORY";
    case 7:
      return "FAMILY HISTORY";
  }
  return nullptr;
}

}  // namespace notestore

#endif  // PLATFORM_STORE_HISTORY_TITLES_H_
