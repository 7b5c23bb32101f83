#pragma once
// Reading the version resource of an executable file (Windows only).
#include <cstdint>
#include <string>

#include "platform/path.hpp"

namespace qg {

// One string value of the file's version resource, from the string table of
// the first language and code page listed in its translation table, in GBK.
// Empty when the file has no version resource, no translation table or no
// such key.
std::string ReadVersionString(const Path& path, const std::string& key);

struct FileVersion {
  bool ok = false;  // false: no version resource
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t release = 0;
  std::uint16_t build = 0;
  std::string text;  // "major.minor.release.build", empty when !ok
};

// The fixed file version of the file.
FileVersion ReadFileVersion(const Path& path);

}  // namespace qg
