#pragma once
// Test data whose bytes differ from position to position, so that shifted,
// repeated or lost data shows in a comparison.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qg::test {

inline std::string VaryingBytes(std::size_t size, std::uint32_t seed = 12345) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

}  // namespace qg::test
