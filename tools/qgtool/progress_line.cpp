/*
 * Turns percentages into console output: Update stores the latest figures and Text builds the line
 * from them and the clock. On a terminal the line goes through Draw, which limits the redraw rate;
 * elsewhere Update prints it directly. An Update with no running step starts an unnamed one, while
 * Start and the destructor finish a step still running.
 */
#include "progress_line.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/clock.hpp"

namespace qgtool {
namespace {

// A terminal line is redrawn at most this often (ms), besides 0 and 100 %.
constexpr std::uint32_t kRedrawInterval = 100;

// Rounds to whole seconds first: 65.4 gives "1:05", 3725 gives "1:02:05".
std::string Duration(double seconds) {
  const long long total = std::llround(seconds);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

std::string ByteCount(double bytes) {
  const char* units[] = {"B", "KB", "MB", "GB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 3) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 || bytes >= 100 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

ProgressLine::ProgressLine(std::FILE* out) : ProgressLine(out, isatty(fileno(out)) != 0, qg::TickCount) {}

ProgressLine::ProgressLine(std::FILE* out, bool terminal, Clock clock)
    : out_(out), terminal_(terminal), clock_(std::move(clock)) {}

ProgressLine::~ProgressLine() {
  if (active_) Finish();
}

void ProgressLine::Start(const std::string& what, std::int64_t total_bytes) {
  if (active_) Finish();
  what_ = what;
  total_ = total_bytes;
  // No real percentage equals -1, so the first Update counts as a change and a 0 % line is drawn
  // at once.
  percent_ = -1;
  bytes_ = 0;
  started_ = clock_();
  last_plain_tenth_ = -1;
  active_ = true;
}

void ProgressLine::Update(int percent, std::int64_t bytes_done) {
  if (!active_) Start("");
  percent = std::clamp(percent, 0, 100);
  // With a total of 2000, 25 % stands for 500 bytes; without a total, 0 makes Text leave out the
  // speed.
  if (bytes_done < 0) bytes_done = total_ > 0 ? total_ * percent / 100 : 0;
  const bool changed = percent != percent_;
  percent_ = percent;
  bytes_ = bytes_done;
  if (!terminal_) {
    // Plain lines: one at each new tenth of the way.
    if (percent / 10 > last_plain_tenth_) {
      // A jump from 5 to 47 % prints one line, not one for each tenth passed.
      last_plain_tenth_ = percent / 10;
      std::fprintf(out_, "%s\n", Text().c_str());
      std::fflush(out_);
    }
    return;
  }
  Draw(changed && (percent == 0 || percent == 100));
}

void ProgressLine::Message(const std::string& text) {
  // Erases the progress line so the message takes its row; the line is then redrawn below.
  if (terminal_ && drawn_) std::fputs("\r\033[K", out_);
  std::fprintf(out_, "%s\n", text.c_str());
  if (terminal_ && drawn_) Draw(true);
  std::fflush(out_);
}

void ProgressLine::Finish() {
  if (!active_) return;
  active_ = false;
  if (terminal_ && drawn_) {
    std::fputs("\n", out_);
    std::fflush(out_);
  }
  drawn_ = false;
}

void ProgressLine::Draw(bool force) {
  const std::uint32_t now = clock_();
  // Unsigned subtraction keeps the interval right when the millisecond counter wraps.
  if (!force && drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  drawn_ = true;
  std::fprintf(out_, "\r\033[K%s", Text().c_str());
  std::fflush(out_);
}

std::string ProgressLine::Text() const {
  std::string text = (what_.empty() ? "" : what_ + "  ") + std::to_string(std::max(percent_, 0)) + "%";
  const double seconds = static_cast<std::uint32_t>(clock_() - started_) / 1000.0;
  if (seconds <= 0 || percent_ <= 0) return text;
  if (bytes_ > 0) text += "  " + ByteCount(bytes_ / seconds) + "/s";
  // Assumes a steady pace: 10 s spent on 25 % leaves 10 * 75 / 25 = 30 s.
  if (percent_ < 100) text += "  " + Duration(seconds * (100 - percent_) / percent_) + " left";
  return text;
}

}  // namespace qgtool
