/*
 * Computes with plain std::map lookups the note file a repair must leave. Each record is keyed by
 * type, PTID, Sequence and title bytes. For each history type in turn, the standard-titled heads
 * whose patient also has an untitled head are found. Each head's chain then takes the first
 * numbered title free over the chain and one Sequence below it.
 */
#include "repair_model.h"

#include <map>
#include <tuple>

namespace differential {

// The model repairs in this order, so a later type sees the file as earlier types left it; each
// negative type shares the title of its positive twin.
const HistoryType kHistoryTypes[6] = {
    {5, "PAST MEDICAL HISTORY"}, {6, "SOCIAL HISTORY"},
    {7, "FAMILY HISTORY"},       {-5, "PAST MEDICAL HISTORY"},
    {-6, "SOCIAL HISTORY"},      {-7, "FAMILY HISTORY"},
};

namespace {

// Key 1: RecordType signed, PTID and Sequence unsigned, then the title
// bytes, which std::string compares as unsigned characters.
using Key = std::tuple<int16_t, uint32_t, uint32_t, std::string>;

int16_t TypeOf(const RecordBytes& record) {
  return DecodeFixed16(record.data() + kRecordTypeOffset);
}
int32_t PtidOf(const RecordBytes& record) {
  return DecodeFixed32(record.data() + kPtidOffset);
}
int32_t SequenceOf(const RecordBytes& record) {
  return DecodeFixed32(record.data() + kSequenceOffset);
}
std::string TitleOf(const RecordBytes& record) {
  return testing_support::TitleBytes(record);
}

Key KeyOf(int16_t type, int32_t ptid, int32_t sequence,
          const std::string& title) {
  // The casts to uint32_t put negatives after every positive, so a Sequence of -1 sorts above
  // 10000.
  return Key(type, static_cast<uint32_t>(ptid), static_cast<uint32_t>(sequence),
             title);
}

// The title as the repair reads it: up to the first zero byte, without
// trailing blanks.
std::string TitleText(const std::string& title) {
  // With no zero byte the whole title is kept; an all-zero title reads as empty, which counts as
  // untitled.
  std::string text = title.substr(0, title.find('\0'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// `text` blank-padded to the title width.
std::string Padded(const std::string& text) {
  // Requires text no longer than kNoteTitleWidth.
  return text + std::string(kNoteTitleWidth - text.size(), ' ');
}

int KindOf(int recordType) {
  if (recordType == 5 || recordType == -5) return 0;
  if (recordType == 6 || recordType == -6) return 1;
  // Types 7 and -7 land here, as would any other type.
  return 2;
}

std::string FixLine(const RecordBytes& head) {
  const std::string title = TitleOf(head);
  return "Fixed Record: PTID - " + std::to_string(PtidOf(head)) + ", Date - " +
         std::to_string(DecodeFixed32(head.data() + kDateOffset)) +
         ", Time - " +
         std::to_string(DecodeFixed32(head.data() + kTimeOffset)) +
         ", Record Type - " + std::to_string(TypeOf(head)) + ", Note Title - " +
         title.substr(0, title.find('\0')) + "\n";
}

}  // namespace

RepairOutcome ModelRepair(const std::vector<RecordBytes>& records) {
  std::map<Key, RecordBytes> file;
  for (const RecordBytes& record : records) {
    file[KeyOf(TypeOf(record), PtidOf(record), SequenceOf(record),
               TitleOf(record))] = record;
  }
  RepairOutcome outcome;
  for (const HistoryType& history : kHistoryTypes) {
    const std::string standard = history.standardTitle;
    // The heads to renumber, in key order. Retitling never makes a new
    // one: a numbered title is not the standard one, and untitled notes
    // stay as they are.
    std::vector<RecordBytes> heads;
    // A head is a record at kHeadSequence whose title reads as the standard one, so zero-filled
    // and blank-padded forms both qualify.
    for (const auto& [key, record] : file) {
      if (TypeOf(record) != history.recordType ||
          SequenceOf(record) != kHeadSequence ||
          TitleText(TitleOf(record)) != standard) {
        continue;
      }
      bool untitledSibling = false;
      // Walks the whole map: the head qualifies only if a record of its type and PTID at
      // kHeadSequence reads as untitled.
      for (const auto& [otherKey, other] : file) {
        untitledSibling |= TypeOf(other) == history.recordType &&
                           PtidOf(other) == PtidOf(record) &&
                           SequenceOf(other) == kHeadSequence &&
                           TitleText(TitleOf(other)).empty();
      }
      if (untitledSibling) heads.push_back(record);
    }

    for (const RecordBytes& head : heads) {
      const int16_t type = TypeOf(head);
      const int32_t ptid = PtidOf(head);
      const std::string oldTitle = TitleOf(head);
      // The chain runs down through consecutive Sequences under the exact old title bytes and
      // stops at the first gap; 9999, 9998, 9996 gives chainEnd 9998.
      int32_t chainEnd = kHeadSequence;  // its lowest Sequence
      while (file.count(KeyOf(type, ptid, chainEnd - 1, oldTitle)) != 0) {
        --chainEnd;
      }
      std::string newTitle;
      for (int number = 2; number <= 999 && newTitle.empty(); ++number) {
        const std::string candidate =
            Padded(standard + " " + std::to_string(number));
        bool fits = true;
        // The loop also checks chainEnd - 1, so the retitled chain cannot join a record already
        // lying just below it.
        for (int32_t sequence = kHeadSequence; sequence >= chainEnd - 1;
             --sequence) {
          fits &= file.count(KeyOf(type, ptid, sequence, candidate)) == 0;
        }
        if (fits) {
          newTitle = candidate;
        } else if (file.count(KeyOf(type, ptid, kHeadSequence, candidate)) ==
                   0) {
          ++outcome.chainBlocked;
        }
      }
      if (newTitle.empty()) {
        ++outcome.leftAsIs;
        continue;
      }

      // Every byte but the title is kept; the old key is erased because the new title gives a
      // different key.
      for (int32_t sequence = kHeadSequence; sequence >= chainEnd; --sequence) {
        const auto from = file.find(KeyOf(type, ptid, sequence, oldTitle));
        RecordBytes retitled = from->second;
        std::copy(newTitle.begin(), newTitle.end(),
                  retitled.begin() + kNoteTitleOffset);
        file.erase(from);
        file[KeyOf(type, ptid, sequence, newTitle)] = retitled;
      }
      // FixLine reads the head as it was, so the line shows the old title up to its first zero
      // byte.
      outcome.fixLines.push_back(FixLine(head));
      outcome.retitled.push_back(
          Retitling{head, newTitle, kHeadSequence - chainEnd + 1});
      ++outcome.fixed[KindOf(history.recordType)];
    }
  }
  for (const auto& [key, record] : file) outcome.records.push_back(record);
  return outcome;
}

}  // namespace differential
