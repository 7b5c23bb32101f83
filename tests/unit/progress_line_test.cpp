/*
 * Compares the text a progress line writes, character by character for a terminal and by its main
 * features for plain output. The line writes to a stream in memory and takes the time from a clock
 * that the test moves, so speeds and remaining times are exact.
 */
#include "qgtool/progress_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qgtool {
namespace {

// Collects what a ProgressLine writes, with a clock the test moves.
class ProgressOutput {
 public:
  ProgressOutput() : file_(open_memstream(&buffer_, &size_)) {}
  ~ProgressOutput() {
    // Closing comes first: the stream uses the buffer until then, and afterwards freeing it is up
    // to the caller.
    std::fclose(file_);
    std::free(buffer_);
  }
  std::FILE* file() { return file_; }
  std::string Text() {
    // The buffer and its size are up to date only after a flush.
    std::fflush(file_);
    return std::string(buffer_, size_);
  }
  ProgressLine::Clock Clock() {
    return [this] { return now; };
  }
  std::uint32_t now = 1000;

 private:
  // Must stay in front of file_: members are initialized in this order, and open_memstream stores
  // into these two.
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

TEST(ProgressLine, TerminalRedrawsOneLineWithSpeedAndTimeLeft) {
  ProgressOutput out;
  {
    ProgressLine line(out.file(), true, out.Clock());
    line.Start("patch.rar", 4 * 1024 * 1024);
    line.Update(0);
    out.now += 2000;
    line.Update(50);  // 2 MB in 2 s
    line.Update(51);  // too soon after the last drawing: not drawn
    // The message clears the line, prints its text and redraws the progress, now with the 51 that
    // was held back.
    line.Message("status text");
    out.now += 2000;
    line.Update(100);
    line.Finish();
  }
  EXPECT_EQ(out.Text(),
            "\r\033[Kpatch.rar  0%"
            "\r\033[Kpatch.rar  50%  1.0 MB/s  0:02 left"
            "\r\033[Kstatus text\n"
            "\r\033[Kpatch.rar  51%  1.0 MB/s  0:02 left"
            "\r\033[Kpatch.rar  100%  1.0 MB/s\n");
}

TEST(ProgressLine, PlainOutputHasALineAtEachTenth) {
  ProgressOutput out;
  {
    ProgressLine line(out.file(), false, out.Clock());
    line.Start("fetch");
    for (int percent = 0; percent <= 100; ++percent) {
      out.now += 10;
      line.Update(percent, percent * 1000);
    }
  }
  const std::string text = out.Text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  // At 50 percent 51 steps of 10 ms have passed: 50000 bytes in 0.51 s are 95.7 KB/s, and the
  // remaining half second shows as 0:01.
  EXPECT_NE(text.find("fetch  50%  95.7 KB/s  0:01 left\n"), std::string::npos) << text;
  EXPECT_NE(text.find("fetch  100%"), std::string::npos) << text;
}

TEST(ByteCount, PicksAUnit) {
  EXPECT_EQ(ByteCount(12), "12 B");
  EXPECT_EQ(ByteCount(1536), "1.5 KB");
  EXPECT_EQ(ByteCount(300 * 1024), "300 KB");
  EXPECT_EQ(ByteCount(3.0 * 1024 * 1024 * 1024), "3.0 GB");
}

}  // namespace
}  // namespace qgtool
