#include "platform/shell_win.hpp"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <vector>

#include "platform/wide_win.hpp"

namespace qg::shell {

namespace {

// Calls `fill(buffer, size)` until the buffer was large enough; it returns the
// length written (without terminator), or the size needed when too small, or 0.
template <typename Fill>
std::wstring GrowingBuffer(Fill fill) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (int tries = 0; tries < 8; ++tries) {
    DWORD got = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) return {};
    if (got < buffer.size()) return std::wstring(buffer.data(), got);
    buffer.resize(buffer.size() * 2 > got + 1 ? buffer.size() * 2 : got + 1);
  }
  return {};
}

// A handle to an existing file, opened without any access so that even a
// running program can be looked at.
HANDLE OpenForIdentity(const std::string& path) {
  return CreateFileW(win::Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::string OwnModulePath() {
  std::wstring path = GrowingBuffer([](wchar_t* buf, DWORD size) {
    DWORD got = GetModuleFileNameW(nullptr, buf, size);
    return got >= size ? size : got;  // truncated: ask for more room
  });
  return win::Gbk(path);
}

std::string FirstArgument() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return {};
  std::string first = count > 1 ? win::Gbk(args[1]) : std::string();
  LocalFree(args);
  return first;
}

std::string FullPath(const std::string& path) {
  if (path.empty()) return {};
  std::wstring wide = win::Wide(path);
  std::wstring full = GrowingBuffer(
      [&wide](wchar_t* buf, DWORD size) { return GetFullPathNameW(wide.c_str(), size, buf, nullptr); });
  if (full.empty()) return {};
  std::wstring expanded =
      GrowingBuffer([&full](wchar_t* buf, DWORD size) { return GetLongPathNameW(full.c_str(), buf, size); });
  return win::Gbk(expanded.empty() ? full : expanded);
}

bool SameFile(const std::string& a, const std::string& b) {
  HANDLE first = OpenForIdentity(a);
  if (first == INVALID_HANDLE_VALUE) return false;
  HANDLE second = OpenForIdentity(b);
  bool same = false;
  if (second != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION x{};
    BY_HANDLE_FILE_INFORMATION y{};
    if (GetFileInformationByHandle(first, &x) && GetFileInformationByHandle(second, &y)) {
      same = x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
             x.nFileIndexLow == y.nFileIndexLow;
    }
    CloseHandle(second);
  }
  CloseHandle(first);
  return same;
}

std::string QuoteArgument(const std::string& argument) {
  // Backslashes are literal except in front of a quote; double those, and
  // those at the end (they stand before the closing quote).
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char ch : argument) {
    if (ch == '\\') {
      ++backslashes;
      continue;
    }
    if (ch == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += ch;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

bool ShellOpen(HWND parent, const std::string& file, const std::string& parameters, const std::string& directory) {
  std::wstring wide_file = win::Wide(file);
  std::wstring wide_parameters = win::Wide(parameters);
  std::wstring wide_directory = win::Wide(directory);
  HINSTANCE result =
      ShellExecuteW(parent, L"open", wide_file.c_str(), parameters.empty() ? nullptr : wide_parameters.c_str(),
                    directory.empty() ? nullptr : wide_directory.c_str(), SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

std::string DesktopFolder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  std::wstring folder = path;
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return win::Gbk(folder);
}

bool CreateShortcut(const std::string& link_path, const std::string& target, const std::string& working_dir) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))) ||
      link == nullptr) {
    return false;
  }
  bool saved = false;
  if (SUCCEEDED(link->SetPath(win::Wide(target).c_str())) &&
      SUCCEEDED(link->SetWorkingDirectory(win::Wide(working_dir).c_str()))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file != nullptr) {
      saved = SUCCEEDED(file->Save(win::Wide(link_path).c_str(), TRUE));
      file->Release();
    }
  }
  link->Release();
  return saved;
}

}  // namespace qg::shell
