/*
 * Keeps three program-wide tallies of retitled notes, which CountFixedNote raises one at a time by
 * record type.
 */
#include "counters/fix_counters.h"

int32_t PastMedicalHistoryFixed = 0;
int32_t SocialHistoryFixed = 0;
int32_t FamilyHistoryFixed = 0;

void CountFixedNote(int recordType) {
  switch (recordType) {
    case 5:
    case -5:
      ++PastMedicalHistoryFixed;
      break;
    case 6:
    case -6:
      ++SocialHistoryFixed;
      break;
    default:
      ++FamilyHistoryFixed;
      break;
  }
}
