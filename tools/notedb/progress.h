// A progress line for long steps. It is drawn on stderr only when stderr is a
// terminal, so that pipes, files and tests see no progress at all.
#ifndef TOOLS_NOTEDB_PROGRESS_H_
#define TOOLS_NOTEDB_PROGRESS_H_

#include <cstdint>
#include <string>

namespace notedb {

class Progress {
 public:
  // `label` says what is counted, e.g. "importing notes.dat"; `total` is the
  // count at which the step is done.
  Progress(std::string label, int64_t total);
  // Ends the line if one was drawn.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Reports that `done` of the total are done. Cheap: it redraws the line at
  // most once per percent, and at the end.
  void Update(int64_t done) {
    if (shown_ && (done >= next_redraw_ || done == total_)) Draw(done);
  }

 private:
  void Draw(int64_t done);

  std::string label_;
  int64_t total_;
  bool shown_;
  bool drawn_ = false;
  int64_t next_redraw_ = 0;
};

}  // namespace notedb

#endif  // TOOLS_NOTEDB_PROGRESS_H_
