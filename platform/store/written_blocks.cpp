/*
 * Keeps a file's written bytes in memory as whole kBlockSize blocks, in an ordered map, over a
 * layer below that is reached only through a ReadBelow callback. Read walks a range, copying each
 * held block and filling each gap between them with one ReadUnwritten call. Write fills a block
 * from the current file on its first partial write, then copies the data in. Truncate drops and
 * zeroes blocks and lowers below_limit_, so that below's bytes past a truncation read as zeros
 * afterwards.
 */
#include "store/written_blocks.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace notestore {

int WrittenBlocks::ReadUnwritten(unsigned char* out, int64_t from, int64_t to,
                                 const ReadBelow& below) const {
  // Clamps below_limit_ into [from, to]: for from 8192, to 12288 and below_limit_ 10000, 1808
  // bytes come from below and 2288 are zeroed.
  const int64_t reach = std::clamp(below_limit_, from, to);
  std::memset(out + (reach - from), 0, static_cast<size_t>(to - reach));
  // When below's limit lies at or before `from`, below is not called at all.
  if (reach == from) return SQLITE_OK;
  const int rc = below(out, static_cast<int>(reach - from), from);
  // Below's end is zeros, as the file's own.
  return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_OK : rc;
}

int WrittenBlocks::Read(void* out, int amount, int64_t offset,
                        const ReadBelow& below) const {
  unsigned char* bytes = static_cast<unsigned char*>(out);
  const int64_t end = offset + amount;
  // The bytes past the file's end are zeroed up front. For size_ 5000, offset 4096 and amount
  // 4096, held is 5000 and 3192 bytes are zeroed, so the call ends with SQLITE_IOERR_SHORT_READ.
  const int64_t held = std::clamp(size_, offset, end);
  std::memset(bytes + (held - offset), 0, static_cast<size_t>(end - held));
  // This finds the first held block at or after the block holding `offset`; the loop only moves
  // forward, so the iterator advances in step with `at`.
  auto block = blocks_.lower_bound(offset / kBlockSize);
  int64_t at = offset;
  while (at < held) {
    const int64_t index = at / kBlockSize;
    if (block != blocks_.end() && block->first == index) {
      const int64_t stop = std::min(held, (index + 1) * kBlockSize);
      std::memcpy(bytes + (at - offset),
                  block->second.get() + (at - index * kBlockSize),
                  static_cast<size_t>(stop - at));
      at = stop;
      ++block;
      continue;
    }
    // A gap runs to the start of the next held block, or to held, so below gets one call per gap.
    const int64_t stop = block == blocks_.end()
                             ? held
                             : std::min(held, block->first * kBlockSize);
    const int rc = ReadUnwritten(bytes + (at - offset), at, stop, below);
    if (rc != SQLITE_OK) return rc;
    at = stop;
  }
  return held < end ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

int WrittenBlocks::Write(const void* data, int amount, int64_t offset,
                         const ReadBelow& below) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  const int64_t end = offset + amount;
  for (int64_t at = offset; at < end;) {
    const int64_t index = at / kBlockSize;
    const int64_t start = index * kBlockSize;
    // This write's piece within block `index`: offset 4000 with amount 200 gives 96 bytes in block
    // 0, then 104 bytes in block 1.
    const int64_t stop = std::min(end, start + kBlockSize);
    auto block = blocks_.find(index);
    if (block == blocks_.end()) {
      std::unique_ptr<unsigned char[]> fresh(new unsigned char[kBlockSize]);
      // A write that covers the whole block skips this read.
      if (stop - at < kBlockSize) {
        // The block's other bytes as the file holds them now.
        const int rc = Read(fresh.get(), kBlockSize, start, below);
        // The error returns before the fresh block is added, so the map holds no half-filled
        // block.
        if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
      }
      block = blocks_.emplace(index, std::move(fresh)).first;
    }
    std::memcpy(block->second.get() + (at - start), bytes + (at - offset),
                static_cast<size_t>(stop - at));
    at = stop;
  }
  // Size only grows; a write inside the file leaves it as it was.
  size_ = std::max(size_, end);
  return SQLITE_OK;
}

void WrittenBlocks::Truncate(int64_t size) {
  // kept is the number of blocks that still hold a byte, rounded up: size 5000 keeps blocks 0 and
  // 1.
  const int64_t kept = (size + kBlockSize - 1) / kBlockSize;
  blocks_.erase(blocks_.lower_bound(kept), blocks_.end());
  // The cut block's tail is zeroed (for 5000, bytes 904 onward of block 1), so the file reads
  // zeros there if it grows again.
  if (size % kBlockSize != 0) {
    const auto last = blocks_.find(size / kBlockSize);
    if (last != blocks_.end()) {
      const int64_t tail = size % kBlockSize;
      std::memset(last->second.get() + tail, 0,
                  static_cast<size_t>(kBlockSize - tail));
    }
  }
  size_ = size;
  // Below's bytes past the cut never come back when the file grows again.
  below_limit_ = std::min(below_limit_, size);
}

// This creates the block or overwrites it whole; size_ is left to SetSize.
void WrittenBlocks::PutBlock(int64_t index, const unsigned char* bytes) {
  std::unique_ptr<unsigned char[]>& block = blocks_[index];
  if (block == nullptr) block.reset(new unsigned char[kBlockSize]);
  std::memcpy(block.get(), bytes, kBlockSize);
}

}  // namespace notestore
