#include "number_choice.h"

#include <vector>

#include "libraries/note_layout.h"
#include "store/history_titles.h"

namespace notedb {
namespace {

constexpr int kFirstNumber = 2;
constexpr int kLastNumber = 999;

// A title as the repair compares it: up to its first zero byte, without
// trailing blanks.
std::string ComparisonText(const std::string& title) {
  std::string text = title.substr(0, title.find('\0'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// `text` blank-padded to the title width.
std::string Padded(const std::string& text) {
  return text + std::string(kNoteTitleWidth - text.size(), ' ');
}

}  // namespace

std::map<std::pair<std::string, int32_t>, KeptNumber> FindKeptNumbers(
    int16_t record_type, TitleSequences titles) {
  std::map<std::pair<std::string, int32_t>, KeptNumber> kept;
  const char* standard = notestore::StandardTitle(record_type);
  if (standard == nullptr) return kept;
  std::vector<std::string> heads;  // in key order, as the scan meets them
  bool untitled = false;
  for (const auto& [title, sequences] : titles) {
    if (sequences.count(kHeadSequence) == 0) continue;
    const std::string text = ComparisonText(title);
    untitled |= text.empty();
    if (text == standard) heads.push_back(title);
  }
  if (!untitled) return kept;

  for (const std::string& head : heads) {
    std::set<int32_t>& chain = titles[head];
    int32_t end = kHeadSequence;  // the chain's lowest Sequence
    while (chain.count(end - 1) != 0) --end;
    std::vector<std::pair<std::string, int32_t>> blockers;
    std::string chosen;
    for (int n = kFirstNumber; n <= kLastNumber && chosen.empty(); ++n) {
      const std::string candidate =
          Padded(std::string(standard) + " " + std::to_string(n));
      const auto taken = titles.find(candidate);
      if (taken == titles.end()) {
        chosen = candidate;
        break;
      }
      if (taken->second.count(kHeadSequence) != 0) continue;
      bool blocked = false;
      for (const int32_t sequence : taken->second) {
        if (sequence >= end - 1 && sequence < kHeadSequence) {
          blockers.push_back({candidate, sequence});
          blocked = true;
        }
      }
      if (!blocked) chosen = candidate;
    }
    for (const auto& blocker : blockers) kept[blocker] = {head, chosen};
    if (chosen.empty()) continue;
    // The note moves: a later head of the same patient finds its numbered
    // title taken.
    std::set<int32_t>& moved = titles[chosen];
    for (int32_t sequence = kHeadSequence; sequence >= end; --sequence) {
      moved.insert(sequence);
      titles[head].erase(sequence);
    }
  }
  return kept;
}

}  // namespace notedb
