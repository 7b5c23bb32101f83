// The log file: lines with level and step, the detail switch, the size cap
// with its one previous file, and nothing written while it is closed.
#include "platform/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.hpp"

namespace qg {
namespace {

// The log is shared by the whole process, so TearDown closes it after each test. Otherwise a test
// that starts with a closed log would inherit an open one. TearDown also runs before dir_ is
// destroyed.
class LogTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseLog(); }
  qg::Path LogPath() const { return PathFromUtf8(dir_ / "questgate.log"); }
  std::string Read(const std::string& name = "questgate.log") const { return dir_.Read(name); }

  test::ScratchDir dir_;
};

TEST_F(LogTest, LinesCarryLevelStepAndReasonOnOneLine) {
  OpenLog(LogPath(), false);
  // The CR and the LF each turn into one space, which is why the expected text has two spaces
  // before "second line".
  LogError("patch", "digest mismatch:\r\nsecond line");
  LogInfo("update", "pass started");
  const std::string text = Read();
  EXPECT_NE(text.find(" ERROR [patch] digest mismatch:  second line\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" INFO [update] pass started\r\n"), std::string::npos) << text;
  // Two lines, each opened with the date and time.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  // Index 4 is the dash behind a four-digit year.
  EXPECT_EQ(text[4], '-');
}

TEST_F(LogTest, DetailLinesOnlyWhenTurnedOn) {
  OpenLog(LogPath(), false);
  LogDetail("update", "quiet");
  // Opening again without CloseLog in between is allowed and puts the new detail switch into
  // effect.
  OpenLog(LogPath(), true);
  LogDetail("update", "loud");
  const std::string text = Read();
  EXPECT_EQ(text.find("quiet"), std::string::npos) << text;
  EXPECT_NE(text.find(" DETAIL [update] loud"), std::string::npos) << text;
}

TEST_F(LogTest, AFullFileBecomesThePreviousOne) {
  OpenLog(LogPath(), false, 200);
  for (int i = 0; i < 6; ++i) LogError("step", "line " + std::to_string(i) + std::string(40, 'x'));
  const std::string current = Read();
  const std::string previous = Read("questgate.log.1");
  EXPECT_LE(current.size(), 200u);
  EXPECT_LE(previous.size(), 200u);
  EXPECT_NE(current.find("line 5"), std::string::npos) << current;
  EXPECT_EQ(current.find("line 0"), std::string::npos) << current;
  // Only one previous file is kept: the oldest lines are gone.
  EXPECT_EQ(previous.find("line 0"), std::string::npos) << previous;
  EXPECT_FALSE(dir_.Exists("questgate.log.2"));
}

TEST_F(LogTest, NothingIsWrittenWhileClosed) {
  LogError("update", "before");
  // Opening and closing without a write leaves no file, so it is the first line written that
  // creates it.
  OpenLog(LogPath(), true);
  CloseLog();
  LogError("update", "after");
  EXPECT_FALSE(dir_.Exists("questgate.log"));
}

TEST_F(LogTest, ThreadsWriteWholeLines) {
  OpenLog(LogPath(), false);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) LogInfo("thread" + std::to_string(t), "line " + std::to_string(i));
    });
  }
  // All writers must be finished before the file is read, or the count of 4 * 50 = 200 lines would
  // not be reliable.
  for (std::thread& thread : threads) thread.join();
  const std::string text = Read();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
  EXPECT_NE(text.find("[thread3] line 49\r\n"), std::string::npos);
}

TEST(CurrentExceptionText, SaysWhatTheExceptionSays) {
  try {
    throw std::runtime_error("cannot write D:\\Down\\1\\a.down");
  } catch (...) {
    EXPECT_EQ(CurrentExceptionText(), "cannot write D:\\Down\\1\\a.down");
  }
  try {
    // An int has no what(), so the fixed fallback text is expected.
    throw 42;
  } catch (...) {
    EXPECT_EQ(CurrentExceptionText(), "an exception of unknown type");
  }
}

}  // namespace
}  // namespace qg
