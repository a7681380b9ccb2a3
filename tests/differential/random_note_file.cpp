#include "random_note_file.h"

#include <climits>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "repair_model.h"

namespace differential {
namespace {

using testing_support::RecordBytes;

// Draws from std::mt19937 directly: its output is fixed by the standard,
// while the library's distributions may differ between implementations.
class Draw {
 public:
  explicit Draw(uint32_t seed) : engine_(seed) {}

  // A number from 0 to n - 1.
  uint32_t Below(uint32_t n) { return engine_() % n; }
  bool OneIn(uint32_t n) { return Below(n) == 0; }

  template <typename T, size_t N>
  const T& Among(const T (&choices)[N]) {
    return choices[Below(N)];
  }

 private:
  std::mt19937 engine_;
};

const int32_t kPtids[] = {1, 2, 3, 0, -1, INT_MIN, INT_MAX, 70000};
// Mostly history types; others must never change.
const int16_t kTypes[] = {5, 6, 7, -5, -6, -7, 5, -7, 8, 1, -32768};

std::string StandardTitleOf(int16_t type) {
  for (const HistoryType& history : kHistoryTypes) {
    if (history.recordType == type) return history.standardTitle;
  }
  return "PAST MEDICAL HISTORY";  // other types carry it too, in vain
}

std::string ZeroFilled(const std::string& text) {
  return text + std::string(kNoteTitleWidth - text.size(), '\0');
}

// A title for a note whose type has the standard title `standard`: at most
// the title width in bytes, blank-padded when stored.
std::string RandomTitle(Draw* draw, const std::string& standard) {
  switch (draw->Below(12)) {
    case 0:
    case 1:
    case 2:
      return standard;
    case 3:
      return ZeroFilled(standard);
    case 4:
    case 5:
      return "";
    case 6:
      return ZeroFilled(draw->OneIn(2) ? "" : " ");
    case 7:
      return standard + " " + std::to_string(2 + draw->Below(3));
    case 8:
      return draw->Among({"SOCIAL HISTORY", "FAMILY HISTORY",
                          "Past Medical History", " PAST MEDICAL HISTORY"});
    case 9:
      return standard + std::string(1, '\0') + "\x01\xff junk";
    case 10:
      return standard + "\t";
    default: {
      std::string bytes(1 + draw->Below(kNoteTitleWidth), ' ');
      for (char& byte : bytes) byte = static_cast<char>(draw->Below(256));
      return bytes;
    }
  }
}

class FileBuilder {
 public:
  // Adds a record unless one with its key exists already.
  void Add(int32_t ptid, int16_t type, int32_t sequence,
           const std::string& title) {
    std::string bytes = title;
    bytes.resize(kNoteTitleWidth, ' ');
    const auto key = std::make_tuple(type, static_cast<uint32_t>(ptid),
                                     static_cast<uint32_t>(sequence), bytes);
    if (records_.count(key) != 0) return;
    RecordBytes record =
        testing_support::MakeRecord(ptid, type, sequence, "", fill_++);
    testing_support::SetTitleBytes(&record, bytes);
    records_[key] = record;
  }

  std::vector<RecordBytes> Records() const {
    std::vector<RecordBytes> records;
    for (const auto& [key, record] : records_) records.push_back(record);
    return records;
  }

 private:
  std::map<std::tuple<int16_t, uint32_t, uint32_t, std::string>, RecordBytes>
      records_;
  uint32_t fill_ = 0;
};

}  // namespace

std::vector<RecordBytes> RandomNoteFile(uint32_t seed) {
  Draw draw(seed);
  FileBuilder file;
  const uint32_t patients = 1 + draw.Below(3);
  for (uint32_t p = 0; p < patients; ++p) {
    const int32_t ptid = draw.Among(kPtids);
    const uint32_t types = 1 + draw.Below(3);
    for (uint32_t t = 0; t < types; ++t) {
      const int16_t type = draw.Among(kTypes);
      const std::string standard = StandardTitleOf(type);
      const uint32_t notes = 2 + draw.Below(4);
      for (uint32_t n = 0; n < notes; ++n) {
        // A head and its chain, which may break off at a gap; or, now and
        // then, chain records without a head, often under the numbered title
        // that a note of the patient is about to receive.
        const bool headless = draw.OneIn(6);
        const std::string title = headless && draw.OneIn(2)
                                      ? standard + " 2"
                                      : RandomTitle(&draw, standard);
        // Records without a head start behind where it would be, or above
        // it in key order: at 10000, or at -1 as a chain of more than 10000
        // records does.
        const int32_t kHeadlessStarts[] = {kHeadSequence - 1, kHeadSequence - 2,
                                           kHeadSequence + 1, -1};
        int32_t sequence =
            headless ? draw.Among(kHeadlessStarts) : kHeadSequence;
        const uint32_t length = 1 + draw.Below(4);
        for (uint32_t r = 0; r < length; ++r) {
          file.Add(ptid, type, sequence, title);
          sequence -= draw.OneIn(5) ? 2 : 1;
        }
      }
      if (draw.OneIn(25)) {
        // Every numbered title taken, or all but one: the last, or any.
        const int free = draw.OneIn(2) ? 0
                         : draw.OneIn(2)
                             ? 999
                             : 2 + static_cast<int>(draw.Below(998));
        for (int number = 2; number <= 999; ++number) {
          if (number == free) continue;
          file.Add(ptid, type, kHeadSequence,
                   standard + " " + std::to_string(number));
        }
      }
    }
  }
  return file.Records();
}

}  // namespace differential
