#pragma once
// Progress of a long step on the console. On a terminal it is one line,
// redrawn in place, with the percentage, the speed and the time left; into a
// file or a pipe it is a plain line at every tenth of the way, so logs stay
// short. Messages (status texts) go out on lines of their own in between.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace qgtool {

class ProgressLine {
 public:
  using Clock = std::function<std::uint32_t()>;  // milliseconds

  // `terminal`: redraw in place; by default, whether `out` is a terminal.
  explicit ProgressLine(std::FILE* out);
  ProgressLine(std::FILE* out, bool terminal, Clock clock);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Starts a step named `what`; `total_bytes` (0 when unknown) lets the line
  // show a speed.
  void Start(const std::string& what, std::int64_t total_bytes = 0);
  // Percent of the step done, and the bytes done where known (-1: unknown;
  // then the speed comes from the percentage and the total, if any).
  void Update(int percent, std::int64_t bytes_done = -1);
  // A line of its own, above the progress line.
  void Message(const std::string& text);
  // Ends the step's line.
  void Finish();
  // Whether the line is redrawn in place.
  bool terminal() const { return terminal_; }

 private:
  void Draw(bool force);
  std::string Text() const;

  std::FILE* out_;
  bool terminal_;
  Clock clock_;
  std::string what_;
  std::int64_t total_ = 0;
  int percent_ = -1;
  std::int64_t bytes_ = 0;
  std::uint32_t started_ = 0;
  std::uint32_t last_draw_ = 0;
  int last_plain_tenth_ = -1;
  bool drawn_ = false;       // a progress line stands on the terminal
  bool active_ = false;      // between Start and Finish
};

// "1.5 MB", "830 KB", "12 B".
std::string ByteCount(double bytes);

}  // namespace qgtool
