// How many notes of each kind the run has retitled. Program-wide, 0 at
// start; counted by the note scan, read for the totals on the console and in
// the run log. A leaf: it includes nothing of the program, so that notes/ and
// log/ both reach it without either including the other's side.
#ifndef QUILLSTONE_COUNTERS_FIX_COUNTERS_H_
#define QUILLSTONE_COUNTERS_FIX_COUNTERS_H_

#include <cstdint>

extern int32_t PastMedicalHistoryFixed;
extern int32_t SocialHistoryFixed;
extern int32_t FamilyHistoryFixed;

// Counts one retitled note under the scan's `recordType`: 5 and -5 are past
// medical history, 6 and -6 social history, every other type family history.
void CountFixedNote(int recordType);

#endif  // QUILLSTONE_COUNTERS_FIX_COUNTERS_H_
