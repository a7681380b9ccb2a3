// The bytes written to one file, kept in memory in blocks over the file's
// unchanged bytes (the layer below): what a preview's run writes, which never
// reaches the disk.
//
// A block holds the file's whole kBlockSize bytes at its place once any byte
// of it was written; a read takes each block from memory where one is held
// and every stretch between them from below, in one call per stretch.
#ifndef PLATFORM_STORE_WRITTEN_BLOCKS_H_
#define PLATFORM_STORE_WRITTEN_BLOCKS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace notestore {

// Reads `amount` bytes at `offset` of the layer below into `out`; returns an
// SQLite result, SQLITE_IOERR_SHORT_READ with the rest zeroed behind its end.
using ReadBelow = std::function<int(void* out, int amount, int64_t offset)>;

class WrittenBlocks {
 public:
  static constexpr int kBlockSize = 4096;

  // Over a layer below of `belowSize` bytes.
  explicit WrittenBlocks(int64_t belowSize)
      : size_(belowSize), below_limit_(belowSize) {}

  // As an SQLite xRead: the file's bytes at [offset, offset + amount), zeros
  // behind its end with SQLITE_IOERR_SHORT_READ; or the error of `below`.
  int Read(void* out, int amount, int64_t offset, const ReadBelow& below) const;

  // As an SQLite xWrite; a block first written in part takes its other bytes
  // from `below`, whose error is returned.
  int Write(const void* data, int amount, int64_t offset,
            const ReadBelow& below);

  // As an SQLite xTruncate: the file ends at `size`; bytes later written
  // behind it read as zeros until written.
  void Truncate(int64_t size);

  int64_t size() const { return size_; }

  // The written blocks by index (offset / kBlockSize), ascending; their
  // bytes live as long as the object and are changed by Write.
  const std::map<int64_t, std::unique_ptr<unsigned char[]>>& blocks() const {
    return blocks_;
  }

  // Puts the block of index `index` in place, as written (kBlockSize bytes).
  void PutBlock(int64_t index, const unsigned char* bytes);

  // Sets the size of the file, as after writes up to `size`.
  void SetSize(int64_t size) { size_ = size; }

 private:
  // Reads [from, to) from below, as far as it still reaches; zeros behind.
  int ReadUnwritten(unsigned char* out, int64_t from, int64_t to,
                    const ReadBelow& below) const;

  std::map<int64_t, std::unique_ptr<unsigned char[]>> blocks_;
  int64_t size_;
  // Below's bytes from here on were cut off by a truncation.
  int64_t below_limit_;
};

}  // namespace notestore

#endif  // PLATFORM_STORE_WRITTEN_BLOCKS_H_
