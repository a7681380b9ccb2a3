// Synthetic note files for benchmarks: a realistic mix and shape of notes,
// the same bytes for the same seed, and a known number of notes that the
// repair will retitle.
//
// Each patient has notes of one to four record types; about 40 percent of
// the records are of the six history types (or all of them, in the shape
// that asks for history records only). A note is a chain of 1 to 5 records
// (or up to the shape's longest note). For a history type a patient has a
// standard-titled note, an untitled note, or notes with other titles, but never
// a standard-titled head together with an untitled head: only the planted
// groups have both (and sometimes heads with the numbered titles 2, or 2 and 3,
// besides), so that exactly the planted notes need the repair.
#ifndef TOOLS_NOTEDB_NOTE_GENERATOR_H_
#define TOOLS_NOTEDB_NOTE_GENERATOR_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "random.h"
#include "record_builder.h"
#include "status.h"

namespace notedb {

// Notes that need the repair, by the kind of their record type.
struct RepairCounts {
  int64_t past_medical_history = 0;  // types 5 and -5
  int64_t social_history = 0;        // types 6 and -6
  int64_t family_history = 0;        // types 7 and -7
};

// The order in which a note file's records are handed out, as an import
// would add them.
enum class RecordOrder {
  kKey,      // key order (key 1, store/note_key.h)
  kPatient,  // patient by patient, each record type's notes together, each
             // note from its head down, as an export that walks patients
             // writes them
  kRandom,   // a shuffle drawn from the seed
};

// What the data looks like. Every order gives the same records: only the
// order in which they are handed out differs.
struct GeneratorShape {
  // The share of history notes, in percent (0 to kMaxFixPercent), that are
  // planted to need the repair, however long their chains.
  double fix_percent = 1;
  // Each note is a chain of 1 to longest_note records (1 to kLongestNote).
  int longest_note = 5;
  // Every record of a history type instead of about 40 percent of them.
  bool history_only = false;
  RecordOrder order = RecordOrder::kKey;
};

class NoteGenerator {
 public:
  // The largest share of planted notes that the shape above can hold.
  static constexpr double kMaxFixPercent = 40;
  // The longest chain a shape may ask for: Sequences stay far above 0.
  static constexpr int kLongestNote = 50;

  // `shape` within the limits that GeneratorShape names.
  NoteGenerator(uint64_t seed, const GeneratorShape& shape);

  // Makes the next note file, of exactly `records` records, and hands them
  // to `emit` in the shape's order (each record valid during the call only).
  // Every note file has patients of its own. Stops at the first failure of
  // `emit`.
  Status GenerateFile(
      int64_t records,
      const std::function<Status(const unsigned char* record)>& emit);

  // The planted notes of all files made so far.
  const RepairCounts& to_repair() const { return to_repair_; }

 private:
  struct Note {
    uint8_t title;  // index into titles_
    uint8_t length;
  };
  // One record to be made, small enough that a whole note file's plan fits
  // in memory; the content bytes are drawn only when it is written.
  struct PlannedRecord {
    uint32_t ptid;
    int16_t record_type;
    uint8_t title;
    uint8_t depth;  // 0 for the head; the Sequence is kHeadSequence - depth
    int32_t date;
    int32_t time;
  };

  // Adds `text`, blank-padded, to titles_ and returns its index.
  uint8_t AddTitle(const char* text);
  // A history type in about kHistoryTypePercent percent of the calls, else
  // another record type.
  int16_t PickRecordType();
  // Plans one patient's notes, no more than *left records, and lowers *left.
  void PlanPatient(int64_t* left);
  // Plans the notes of one patient and record type.
  void PlanNotes(uint32_t ptid, int16_t record_type, int64_t* left);
  // Fills notes_ for a history type of kind `kind` (0 to 2); returns
  // whether they are a planted group.
  bool ChooseHistoryTitles(int kind);
  // Adds to notes_ one note, or when `most` is 2 at random two, with
  // different titles from titles_[first] to titles_[first + count - 1].
  void ChooseTitles(uint8_t first, uint8_t count, int most);
  // Key order of the records that `a` and `b` stand for.
  bool KeyLess(const PlannedRecord& a, const PlannedRecord& b) const;
  // Puts plan_ into the shape's order; `shuffle` draws a random order.
  void OrderPlan(Random* shuffle);
  // Writes the record that `planned` stands for into `record`. Its content
  // bytes are drawn from a stream of their own, seeded by `content_seed` and
  // the record's key, so that they do not depend on the order.
  void MakeRecord(const PlannedRecord& planned, uint64_t content_seed,
                  unsigned char* record) const;

  Random random_;
  GeneratorShape shape_;
  std::vector<TitleField> titles_;
  uint8_t untitled_;
  uint8_t standard_[3];     // by kind: past medical, social, family history
  uint8_t numbered_[3][2];  // by kind: the standard title with 2 and with 3
  uint8_t first_custom_;    // history titles that are neither standard nor
  uint8_t custom_count_;    // blank
  uint8_t first_other_;     // titles of other record types
  uint8_t other_count_;

  uint32_t last_ptid_ = 100000;
  int64_t history_notes_ = 0;
  int64_t planted_ = 0;
  RepairCounts to_repair_;
  std::vector<Note> notes_;
  std::vector<PlannedRecord> plan_;
};

}  // namespace notedb

#endif  // TOOLS_NOTEDB_NOTE_GENERATOR_H_
