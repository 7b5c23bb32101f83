/*
 * Cuts a client's byte stream into units, keeping an unfinished frame in pending_ until a later
 * Feed brings its '!'. Bytes outside frames are skipped, except '*', which is a unit by itself.
 */
#include "request_stream.hpp"

namespace qggate {

std::vector<ClientUnit> RequestStream::Feed(const std::string& bytes) {
  pending_ += bytes;
  std::vector<ClientUnit> units;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t start = pending_.find_first_of("*#", pos);
    if (start == std::string::npos) {
      pos = pending_.size();  // nothing but noise
      break;
    }
    if (pending_[start] == '*') {
      units.push_back({ClientUnit::Kind::kHello, 0, {}});
      pos = start + 1;
      continue;
    }
    const std::size_t end = pending_.find('!', start + 1);
    const std::size_t next_open = pending_.find('#', start + 1);
    // In "#1ab#2cd!" the first opening is dropped and the second frame is read. npos is the
    // largest value, so the test also holds when no '!' has come yet.
    if (next_open < end) {
      pos = next_open;  // an opening without a close: noise before the next frame
      continue;
    }
    if (end == std::string::npos) {
      pos = start;  // wait for the rest of this frame
      break;
    }
    const std::string inner = pending_.substr(start + 1, end - start - 1);
    pos = end + 1;
    if (inner == "+") {
      units.push_back({ClientUnit::Kind::kConfirm, 0, {}});
    } else if (!inner.empty() && inner[0] >= '1' && inner[0] <= '9') {
      units.push_back({ClientUnit::Kind::kRequest, inner[0], inner.substr(1)});
    } else {
      units.push_back({ClientUnit::Kind::kMalformed, 0, inner});
    }
  }
  // After "*#1ab" the hello is returned and "#1ab" stays.
  pending_.erase(0, pos);
  return units;
}

}  // namespace qggate
