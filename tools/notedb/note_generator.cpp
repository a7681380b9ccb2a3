#include "note_generator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace notedb {

namespace {

constexpr int16_t kHistoryTypes[] = {-7, -6, -5, 5, 6, 7};
constexpr int16_t kOtherTypes[] = {-8, -2, -1, 1, 2, 3, 4, 8, 9, 10, 11, 12};
// The share of a patient's record types that are history types; it makes
// about 40 percent of the records history records.
constexpr uint32_t kHistoryTypePercent = 44;

// By kind: the kind of history type t is |t| - 5.
const char* const kStandardTitles[] = {"PAST MEDICAL HISTORY", "SOCIAL HISTORY",
                                       "FAMILY HISTORY"};
// History titles that are neither a standard title nor blank: such notes
// never need the repair.
const char* const kCustomHistoryTitles[] = {
    "HISTORY REVIEWED", "HISTORY FROM PRIOR PROVIDER",
    "PATIENT REPORTED HISTORY", "History update"};
// Titles of the other record types. A standard title next to a blank one
// does not need the repair there: only the history types are repaired.
const char* const kOtherTitles[] = {"PROGRESS NOTE",       "LAB RESULTS",
                                    "TELEPHONE ENCOUNTER", "PRESCRIPTION",
                                    "REFERRAL LETTER",     "",
                                    "PAST MEDICAL HISTORY"};

bool IsHistoryType(int16_t type) {
  return std::find(std::begin(kHistoryTypes), std::end(kHistoryTypes), type) !=
         std::end(kHistoryTypes);
}

int KindOf(int16_t history_type) { return std::abs(history_type) - 5; }

template <typename T, size_t n>
uint8_t CountOf(const T (&)[n]) {
  return static_cast<uint8_t>(n);
}

}  // namespace

NoteGenerator::NoteGenerator(uint64_t seed, const GeneratorShape& shape)
    : random_(seed), shape_(shape) {
  untitled_ = AddTitle("");
  for (int kind = 0; kind < 3; ++kind) {
    standard_[kind] = AddTitle(kStandardTitles[kind]);
    for (int number = 2; number <= 3; ++number) {
      char text[kNoteTitleWidth + 1];
      std::snprintf(text, sizeof text, "%s %d", kStandardTitles[kind], number);
      numbered_[kind][number - 2] = AddTitle(text);
    }
  }
  first_custom_ = static_cast<uint8_t>(titles_.size());
  custom_count_ = CountOf(kCustomHistoryTitles);
  for (const char* text : kCustomHistoryTitles) AddTitle(text);
  first_other_ = static_cast<uint8_t>(titles_.size());
  other_count_ = CountOf(kOtherTitles);
  for (const char* text : kOtherTitles) AddTitle(text);
}

uint8_t NoteGenerator::AddTitle(const char* text) {
  titles_.push_back(MakeTitle(text, ' '));
  return static_cast<uint8_t>(titles_.size() - 1);
}

int16_t NoteGenerator::PickRecordType() {
  if (shape_.history_only || random_.Below(100) < kHistoryTypePercent) {
    return kHistoryTypes[random_.Below(CountOf(kHistoryTypes))];
  }
  return kOtherTypes[random_.Below(CountOf(kOtherTypes))];
}

void NoteGenerator::ChooseTitles(uint8_t first, uint8_t count, int most) {
  const uint32_t a = random_.Below(count);
  notes_.push_back(Note{static_cast<uint8_t>(first + a), 0});
  if (most > 1 && random_.Below(2) == 0) {
    const uint32_t b = (a + 1 + random_.Below(count - 1u)) % count;
    notes_.push_back(Note{static_cast<uint8_t>(first + b), 0});
  }
}

bool NoteGenerator::ChooseHistoryTitles(int kind) {
  // Planting whenever the planted notes fall behind their share keeps the
  // share close to the shape's throughout the database.
  if (planted_ * 100.0 <
      shape_.fix_percent * static_cast<double>(history_notes_)) {
    notes_.push_back(Note{standard_[kind], 0});
    notes_.push_back(Note{untitled_, 0});
    // Numbered titles already taken: 2 in three of ten groups, 2 and 3 in
    // one of those.
    const uint32_t taken = random_.Below(10);
    if (taken < 3) notes_.push_back(Note{numbered_[kind][0], 0});
    if (taken < 1) notes_.push_back(Note{numbered_[kind][1], 0});
    return true;
  }
  const uint32_t shape = random_.Below(100);
  if (shape < 70) {
    notes_.push_back(Note{standard_[kind], 0});
  } else if (shape < 85) {
    notes_.push_back(Note{untitled_, 0});
  }
  // Notes under other titles, beside the one above or instead of it.
  if (notes_.empty() || random_.Below(4) == 0) {
    ChooseTitles(first_custom_, custom_count_, notes_.empty() ? 2 : 1);
  }
  return false;
}

void NoteGenerator::PlanNotes(uint32_t ptid, int16_t record_type,
                              int64_t* left) {
  const bool history = IsHistoryType(record_type);
  notes_.clear();
  bool planted = false;
  if (history) {
    planted = ChooseHistoryTitles(KindOf(record_type));
  } else {
    ChooseTitles(first_other_, other_count_, 2);
  }
  int64_t records = 0;
  for (Note& note : notes_) {
    note.length = static_cast<uint8_t>(
        1 + random_.Below(static_cast<uint32_t>(shape_.longest_note)));
    records += note.length;
  }
  if (records > *left) {
    // The end of the file: one note alone, which cannot need the repair.
    notes_.resize(1);
    notes_[0].length =
        static_cast<uint8_t>(std::min<int64_t>(notes_[0].length, *left));
    records = notes_[0].length;
    planted = false;
  }
  *left -= records;
  for (const Note& note : notes_) {
    const int32_t date = RandomDate(&random_);
    const int32_t time = RandomTime(&random_);
    for (uint8_t depth = 0; depth < note.length; ++depth) {
      plan_.push_back(
          PlannedRecord{ptid, record_type, note.title, depth, date, time});
    }
  }
  if (!history) return;
  history_notes_ += static_cast<int64_t>(notes_.size());
  if (!planted) return;
  ++planted_;
  int64_t* counts[] = {&to_repair_.past_medical_history,
                       &to_repair_.social_history, &to_repair_.family_history};
  ++*counts[KindOf(record_type)];
}

void NoteGenerator::PlanPatient(int64_t* left) {
  // Gaps between patient numbers, as patients come and go over the years.
  last_ptid_ += 1 + random_.Below(4);
  int16_t types[4];
  const uint32_t count = 1 + random_.Below(4);
  uint32_t chosen = 0;
  while (chosen < count) {
    const int16_t type = PickRecordType();
    if (std::find(types, types + chosen, type) == types + chosen) {
      types[chosen++] = type;
    }
  }
  for (uint32_t i = 0; i<chosen&& * left> 0; ++i) {
    PlanNotes(last_ptid_, types[i], left);
  }
}

bool NoteGenerator::KeyLess(const PlannedRecord& a,
                            const PlannedRecord& b) const {
  if (a.record_type != b.record_type) return a.record_type < b.record_type;
  if (a.ptid != b.ptid) return a.ptid < b.ptid;
  // A deeper record has the lower Sequence, which comes first.
  if (a.depth != b.depth) return a.depth > b.depth;
  return std::memcmp(titles_[a.title].data(), titles_[b.title].data(),
                     kNoteTitleWidth) < 0;
}

void NoteGenerator::OrderPlan(Random* shuffle) {
  switch (shape_.order) {
    case RecordOrder::kKey:
      // The database appends instead of splitting pages all over its table.
      std::sort(plan_.begin(), plan_.end(),
                [this](const PlannedRecord& a, const PlannedRecord& b) {
                  return KeyLess(a, b);
                });
      return;
    case RecordOrder::kPatient:
      return;  // the order in which the patients were planned
    case RecordOrder::kRandom:
      for (size_t i = plan_.size(); i > 1; --i) {
        std::swap(plan_[i - 1],
                  plan_[shuffle->Below(static_cast<uint32_t>(i))]);
      }
      return;
  }
}

void NoteGenerator::MakeRecord(const PlannedRecord& planned,
                               uint64_t content_seed,
                               unsigned char* record) const {
  // The key's fields in one word, different for every record of a note
  // file; the seed a word of the stream that it starts.
  const uint64_t key = uint64_t{planned.ptid} << 32 |
                       uint64_t{static_cast<uint16_t>(planned.record_type)}
                           << 16 |
                       uint64_t{planned.depth} << 8 | planned.title;
  Random content(Random(content_seed ^ key).Next());
  const RecordFields fields{static_cast<int32_t>(planned.ptid),
                            planned.record_type, kHeadSequence - planned.depth,
                            planned.date, planned.time};
  BuildRecord(fields, titles_[planned.title], &content, record);
}

Status NoteGenerator::GenerateFile(
    int64_t records,
    const std::function<Status(const unsigned char* record)>& emit) {
  plan_.clear();
  int64_t left = records;
  while (left > 0) PlanPatient(&left);
  // Drawn in every order, so that the next file's plan is the same in each.
  const uint64_t content_seed = random_.Next();
  Random shuffle(random_.Next());
  OrderPlan(&shuffle);
  unsigned char record[kNoteRecordLength];
  for (const PlannedRecord& planned : plan_) {
    MakeRecord(planned, content_seed, record);
    Status status = emit(record);
    if (!status.ok()) return status;
  }
  return Status::Ok();
}

}  // namespace notedb
