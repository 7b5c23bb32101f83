// Reading what a socket has ready within one event's share.
#include "platform/read_ready.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace qg {
namespace {

// A peer that has `size` bytes ready ('a' to 'z' over and over), handed out
// as the system would: at most the asked size per call.
class ReadySource {
 public:
  explicit ReadySource(std::size_t size) : size_(size) {}
  int Receive(char* buffer, int size) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), size_ - taken_);
    for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>('a' + (taken_ + i) % 26);
    taken_ += n;
    return static_cast<int>(n);
  }
  ReceiveFn Fn() {
    return [this](char* buffer, int size) { return Receive(buffer, size); };
  }

 private:
  std::size_t size_;
  std::size_t taken_ = 0;
};

TEST(ReadReady, TakesEverythingThatIsReadyBelowTheLimit) {
  ReadySource source(10000);
  const std::string text = ReadReady(source.Fn(), kMaxReadPerEvent);
  ASSERT_EQ(text.size(), 10000u);
  EXPECT_EQ(text.substr(0, 3), "abc");
  EXPECT_EQ(ReadReady(source.Fn(), kMaxReadPerEvent), "");
}

// A peer that sends faster than the window reads used to keep one read
// event's handler draining for ever; now each event takes its share and the
// rest comes with the next events, in order.
TEST(ReadReady, OneEventTakesAtMostTheLimit) {
  constexpr std::size_t kFlood = 32 * 1024 * 1024;
  ReadySource source(kFlood);
  std::size_t total = 0;
  std::size_t events = 0;
  char expected_next = 'a';
  for (;;) {
    const std::string text = ReadReady(source.Fn(), kMaxReadPerEvent);
    if (text.empty()) break;
    ASSERT_LE(text.size(), kMaxReadPerEvent);
    ASSERT_EQ(text.front(), expected_next);
    total += text.size();
    expected_next = static_cast<char>('a' + total % 26);
    ++events;
  }
  EXPECT_EQ(total, kFlood);
  EXPECT_GE(events, kFlood / kMaxReadPerEvent);
}

}  // namespace
}  // namespace qg
