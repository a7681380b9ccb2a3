// A small, fast pseudo-random generator (splitmix64). Its sequence depends on
// the seed alone, on every platform and compiler, so that a generated
// database is the same bytes wherever it is made; the standard library's
// distributions do not promise that.
#ifndef TOOLS_NOTEDB_RANDOM_H_
#define TOOLS_NOTEDB_RANDOM_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace notedb {

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }

  // A number from 0 to n - 1; n > 0.
  uint32_t Below(uint32_t n) {
    return static_cast<uint32_t>(((Next() >> 32) * n) >> 32);
  }

  // A number from `least` to `most`, both included; least <= most.
  int32_t Between(int32_t least, int32_t most) {
    return least +
           static_cast<int32_t>(Below(static_cast<uint32_t>(most - least) + 1));
  }

  // Fills `length` bytes.
  void Fill(unsigned char* bytes, size_t length) {
    while (length > 0) {
      const uint64_t word = Next();
      const size_t n = length < sizeof word ? length : sizeof word;
      std::memcpy(bytes, &word, n);
      bytes += n;
      length -= n;
    }
  }

 private:
  uint64_t state_;
};

}  // namespace notedb

#endif  // TOOLS_NOTEDB_RANDOM_H_
