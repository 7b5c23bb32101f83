#pragma once
// Runs a piece of clean-up when the scope ends, however it ends (return or
// exception): `ScopeExit close{[&] { socket.Close(); }};`. The clean-up must
// not throw. Not copyable or movable: it belongs to its scope.
#include <utility>

namespace qg {

template <class CleanUp>
class ScopeExit {
 public:
  explicit ScopeExit(CleanUp clean_up) : clean_up_(std::move(clean_up)) {}
  ~ScopeExit() { clean_up_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  CleanUp clean_up_;
};

}  // namespace qg
