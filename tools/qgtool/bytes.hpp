#pragma once
// Little-endian access to byte buffers, for the binary formats qgtool writes.
// Reads are bounds-checked and throw FormatError, so a damaged file gives a
// message instead of a crash.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qgtool {

using Bytes = std::vector<std::uint8_t>;

// A file or block that does not have the expected layout.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline void CheckRange(const Bytes& bytes, std::size_t offset, std::size_t length, const char* what) {
  if (offset > bytes.size() || length > bytes.size() - offset)
    throw FormatError(std::string(what) + " lies outside the data");
}

inline std::uint16_t Get16(const Bytes& bytes, std::size_t offset, const char* what = "a field") {
  CheckRange(bytes, offset, 2, what);
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

inline std::uint32_t Get32(const Bytes& bytes, std::size_t offset, const char* what = "a field") {
  CheckRange(bytes, offset, 4, what);
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

inline void Put16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  CheckRange(bytes, offset, 2, "a written field");
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void Put32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  CheckRange(bytes, offset, 4, "a written field");
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void Append16(Bytes& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void Append32(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Zero bytes up to the next multiple of `alignment` (a power of two).
inline void PadTo(Bytes& bytes, std::size_t alignment) {
  bytes.resize((bytes.size() + alignment - 1) & ~(alignment - 1), 0);
}

inline std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace qgtool
