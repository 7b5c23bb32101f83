#pragma once
// The version resource (RT_VERSION) of a Windows program: building one, and
// reading one back the way GetFileVersionInfo and VerQueryValue do.
//
// The resource is a tree of blocks, each a length, a value length, a type
// (0 binary, 1 text), a UTF-16 key and a value, with keys, values and child
// blocks padded to 32-bit boundaries:
//   VS_VERSION_INFO (value: VS_FIXEDFILEINFO)
//     StringFileInfo > "080403a8" > one block per string value
//     VarFileInfo > Translation (value: language and code-page pairs)
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes.hpp"

namespace qgtool {

struct FileVersion {
  std::array<std::uint16_t, 4> parts{};  // major, minor, release, build

  // "a.b.c.d" with four decimal numbers of at most 65535; nothing otherwise.
  static std::optional<FileVersion> Parse(std::string_view text);
  std::string ToString() const;  // "%d.%d.%d.%d"
  bool operator==(const FileVersion&) const = default;
};

struct Translation {
  std::uint16_t language = 0;
  std::uint16_t code_page = 0;
  bool operator==(const Translation&) const = default;
};

using VersionStrings = std::vector<std::pair<std::u16string, std::u16string>>;  // key, value

// What goes into a version resource we write: one translation, one string
// table for it.
struct VersionResource {
  FileVersion file_version;
  FileVersion product_version;
  Translation translation{0x0804, 936};
  VersionStrings strings;
};

// Throws FormatError when a value does not fit the 16-bit block lengths.
Bytes BuildVersionResource(const VersionResource& info);

// A version resource as a reader finds it.
struct VersionReadout {
  std::optional<FileVersion> file_version;  // from a valid VS_FIXEDFILEINFO
  std::optional<FileVersion> product_version;
  std::vector<Translation> translations;
  struct StringTable {
    std::u16string name;  // language and code page as eight hex digits
    VersionStrings strings;
  };
  std::vector<StringTable> tables;

  // The string `key` from the table of the first translation, found the way
  // the launcher looks it up; nothing without translation, table or key.
  std::optional<std::u16string> String(std::u16string_view key) const;
};

// Throws FormatError for a damaged resource.
VersionReadout ReadVersionResource(const Bytes& data);

}  // namespace qgtool
