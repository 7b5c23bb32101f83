/*
 * Loads a file's version resource into a local buffer and looks values up in it: one named string
 * converted to GBK, or the four-part fixed version. Each call reads the file anew, and a failed
 * lookup ends in an empty string or a result whose ok stays false.
 */
#include "platform/version_resource_win.hpp"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

#include "platform/wide_win.hpp"

namespace qg {

namespace {

// The whole version resource of a file, or nothing.
std::vector<BYTE> LoadVersionInfo(const Path& path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(win::PathChars(path), &ignored);
  if (size == 0) return {};
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(win::PathChars(path), 0, size, data.data())) return {};
  return data;
}

}  // namespace

std::string ReadVersionString(const Path& path, const std::string& key) {
  std::vector<BYTE> data = LoadVersionInfo(path);
  if (data.empty()) return {};

  struct Translation {
    WORD language;
    WORD code_page;
  };
  // VerQueryValueW sets this to point into `data`, so the buffer must outlive every use of it.
  Translation* translations = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &len) ||
      translations == nullptr || len < sizeof(Translation)) {
    return {};
  }
  wchar_t block[64];
  // Four hex digits each: language 0x0804 with code page 0x04b0 gives \StringFileInfo\080404b0\,
  // and the key is appended.
  std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language, translations[0].code_page);
  std::wstring query = block + win::Wide(key);

  wchar_t* value = nullptr;
  UINT value_len = 0;  // characters, the terminator included
  if (!VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &value_len) || value == nullptr) {
    return {};
  }
  // Stops at the first terminator but reads no further than value_len, so the terminator stays out
  // of the result.
  return win::Gbk(std::wstring(value, wcsnlen(value, value_len)));
}

FileVersion ReadFileVersion(const Path& path) {
  FileVersion version;
  std::vector<BYTE> data = LoadVersionInfo(path);
  if (data.empty()) return version;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) || fixed == nullptr ||
      len < sizeof(VS_FIXEDFILEINFO)) {
    return version;
  }
  version.ok = true;
  // Each DWORD packs two 16-bit parts, high word first: 0x00020005 gives major 2, minor 5.
  version.major = HIWORD(fixed->dwFileVersionMS);
  version.minor = LOWORD(fixed->dwFileVersionMS);
  version.release = HIWORD(fixed->dwFileVersionLS);
  version.build = LOWORD(fixed->dwFileVersionLS);
  // Four parts of at most 65535 and three dots take 23 characters, so the text always fits.
  char text[32];
  std::snprintf(text, sizeof(text), "%d.%d.%d.%d", version.major, version.minor, version.release, version.build);
  version.text = text;
  return version;
}

}  // namespace qg
