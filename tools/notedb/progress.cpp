#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace notedb {

Progress::Progress(std::string label, int64_t total)
    : label_(std::move(label)),
      total_(total),
      shown_(isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
  if (drawn_) std::fputc('\n', stderr);
}

void Progress::Draw(int64_t done) {
  const int percent = total_ > 0 ? static_cast<int>(done * 100 / total_) : 100;
  std::fprintf(stderr, "\r%s: %lld of %lld records (%d%%)", label_.c_str(),
               static_cast<long long>(done), static_cast<long long>(total_),
               percent);
  std::fflush(stderr);
  drawn_ = true;
  const int64_t step = total_ / 100 > 0 ? total_ / 100 : 1;
  next_redraw_ = done + step;
}

}  // namespace notedb
