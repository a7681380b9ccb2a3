/*
 * Draws one progress line on stderr for the live Progress and redraws it about once per percent.
 * Free functions step that Progress or clear its line before results go to stdout.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace notedb {

namespace {

// The Progress that draws now, or null.
Progress* g_live = nullptr;

// Goes to the start of the line and erases it.
constexpr char kEraseLine[] = "\r\033[K";

}  // namespace

Progress::Progress(std::string label, int64_t total)
    : label_(std::move(label)), total_(total), shown_(Shown()) {
  // A newer Progress replaces an older one as the live one; the destructor checks which one is
  // live, so an older Progress going away does not unset a newer one.
  g_live = this;
}

Progress::~Progress() {
  if (g_live == this) g_live = nullptr;
  if (drawn_) std::fputc('\n', stderr);
}

bool Progress::Shown() { return isatty(STDERR_FILENO) == 1; }

void Progress::Clear() {
  if (!drawn_) return;
  std::fputs(kEraseLine, stderr);
  drawn_ = false;
  // Setting the next redraw to the current count makes the very next update draw the line again.
  next_redraw_ = done_;
}

void Progress::Draw() {
  const int percent = total_ > 0 ? static_cast<int>(done_ * 100 / total_) : 100;
  std::fprintf(stderr, "\r%s: %lld of %lld records (%d%%)", label_.c_str(),
               static_cast<long long>(done_), static_cast<long long>(total_),
               percent);
  std::fflush(stderr);
  drawn_ = true;
  const int64_t step = total_ / 100 > 0 ? total_ / 100 : 1;
  next_redraw_ = done_ + step;
}

void StepProgress() {
  if (g_live != nullptr) g_live->Step();
}

void PrintResult(const std::string& text) {
  if (g_live != nullptr && isatty(STDOUT_FILENO) == 1) g_live->Clear();
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace notedb
