#pragma once
// Cuts what one client sends into the gate's units: the hello "*", the
// confirmation "#+!" and request frames "#<digit><coded>!". Frames may be
// split across reads and several may arrive in one read; bytes outside any
// frame are skipped.
#include <cstddef>
#include <string>
#include <vector>

namespace qggate {

struct ClientUnit {
  enum class Kind {
    kHello,      // "*": answered with "*"
    kConfirm,    // "#+!": the client accepted the gate check
    kRequest,    // "#" digit coded "!"
    kMalformed,  // a frame that is neither
  };
  Kind kind;
  char sequence = 0;  // kRequest: the digit
  std::string text;   // kRequest: the coded text; kMalformed: the frame's content
};

class RequestStream {
 public:
  // Most bytes an unfinished frame may hold before the client is dropped.
  static constexpr std::size_t kMaxPending = 64 * 1024;

  // Adds received bytes and returns the units they complete.
  std::vector<ClientUnit> Feed(const std::string& bytes);
  // True once an unfinished frame has grown past kMaxPending.
  bool overflowed() const { return pending_.size() > kMaxPending; }

 private:
  std::string pending_;
};

}  // namespace qggate
