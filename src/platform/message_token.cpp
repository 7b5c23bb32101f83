/*
 * Draws one random nonzero number on first use and keeps it in a function-local static, which C++
 * initialises once even when threads race.
 */
#include "platform/message_token.hpp"

#include <random>

namespace qg {

namespace {

std::uintptr_t DrawToken() {
  std::random_device source;  // the system's random numbers
  std::uintptr_t token = 0;
  while (token == 0) {
    for (std::size_t filled = 0; filled < sizeof token; filled += sizeof(unsigned int)) {
      // Two shifts by 16, since a single shift by 32 is undefined for a 32-bit token.
      token = (token << 16 << 16) | source();
    }
  }
  return token;
}

}  // namespace

std::uintptr_t InternalMessageToken() {
  static const std::uintptr_t token = DrawToken();
  return token;
}

}  // namespace qg
