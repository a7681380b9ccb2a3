// A progress line for long steps. It is drawn on stderr only when stderr is a
// terminal, so that pipes, files and tests see no progress at all.
//
// A process has one terminal, so at most one Progress is live at a time; the
// free functions below reach it, so that the code that walks records or
// prints results need not be handed it.
#ifndef TOOLS_NOTEDB_PROGRESS_H_
#define TOOLS_NOTEDB_PROGRESS_H_

#include <cstdint>
#include <string>

namespace notedb {

class Progress {
 public:
  // `label` says what is counted, e.g. "importing notes.dat"; `total` is the
  // count at which the step is done. Becomes the live progress until it goes.
  Progress(std::string label, int64_t total);
  // Ends the line if one was drawn.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Whether a Progress made now would draw its line: the work of finding a
  // total is only worth doing then.
  static bool Shown();

  // Reports that `done` of the total are done. Cheap: it redraws the line at
  // most once per percent, and at the end.
  void Update(int64_t done) {
    done_ = done;
    if (shown_ && (done >= next_redraw_ || done == total_)) Draw();
  }

  // One more done.
  void Step() { Update(done_ + 1); }

  // Takes the line off the terminal, to be drawn again at the next update.
  void Clear();

 private:
  void Draw();

  std::string label_;
  int64_t total_;
  bool shown_;
  bool drawn_ = false;
  int64_t done_ = 0;
  int64_t next_redraw_ = 0;
};

// One more record done for the live Progress; nothing when there is none.
void StepProgress();

// Writes `text` to stdout as a result. When stdout is a terminal too (the
// one that the live Progress draws on), the progress line is taken off
// first, so that the result starts on a clean line.
void PrintResult(const std::string& text);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_PROGRESS_H_
