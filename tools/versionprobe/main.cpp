// versionprobe FILE [CLIENT_OUT]
// Prints what Windows finds in FILE, one "key: value" line each:
//   translation: the first language and code page of the translation table
//   config hex: "OriginalFilename" of that table, converted to code page 936, in hex
//   file version: the fixed file version
//   client: the size of resource DATA/ZETHDATA (looked up as "zethData"/"Data"
//   too), written to CLIENT_OUT when given
// Exits 1 when FILE cannot be loaded.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/encoding.hpp"

namespace {

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

void PrintVersion(const wchar_t* path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  std::vector<BYTE> info(size);
  if (!size || !GetFileVersionInfoW(path, 0, size, info.data())) {
    std::printf("version: none\n");
    return;
  }
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueW(info.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    std::printf("file version: %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
  }
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4) {
    std::printf("translation: none\n");
    return;
  }
  const WORD language = static_cast<const WORD*>(value)[0], code_page = static_cast<const WORD*>(value)[1];
  std::printf("translation: %04x %04x\n", language, code_page);
  wchar_t key[64];
  std::swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\OriginalFilename", language, code_page);
  if (VerQueryValueW(info.data(), key, &value, &length) && length > 0) {
    const std::u16string text(static_cast<const char16_t*>(value), std::wcslen(static_cast<const wchar_t*>(value)));
    std::printf("config hex: %s\n", Hex(qg::enc::Utf16ToGbk(text)).c_str());
  } else {
    std::printf("config hex: none\n");
  }
}

void PrintClient(const wchar_t* path, const wchar_t* out_path) {
  HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    std::printf("client: cannot load (error %lu)\n", GetLastError());
    return;
  }
  HRSRC upper = FindResourceW(module, L"ZETHDATA", L"DATA");
  HRSRC mixed = FindResourceW(module, L"zethData", L"Data");
  if (!upper) {
    std::printf("client: none\n");
  } else {
    const DWORD size = SizeofResource(module, upper);
    std::printf("client: %lu\n", size);
    std::printf("client mixed case: %s\n", mixed == upper ? "same" : "different");
    const void* bytes = LockResource(LoadResource(module, upper));
    if (out_path && bytes) {
      HANDLE file = CreateFileW(out_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      DWORD written = 0;
      if (file != INVALID_HANDLE_VALUE) {
        WriteFile(file, bytes, size, &written, nullptr);
        CloseHandle(file);
      }
    }
  }
  FreeLibrary(module);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: versionprobe FILE [CLIENT_OUT]\n");
    return 2;
  }
  PrintVersion(argv[1]);
  PrintClient(argv[1], argc > 2 ? argv[2] : nullptr);
  return 0;
}
