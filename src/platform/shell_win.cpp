/*
 * Wraps the Windows calls for the running program, file identity and the shell, so that callers
 * handle qg::Path and plain results. Path calls whose result length isn't known beforehand go
 * through GrowingBuffer, each behind a lambda that fits the call to that helper's rule. Failure
 * shows as an empty path or false, without the Windows error code. Handles, COM pointers and
 * memory allocated by the system are released in the function that obtained them.
 */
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
  // The length can change between two calls, so the number of tries is bounded instead of trusting
  // the second one to fit.
  for (int tries = 0; tries < 8; ++tries) {
    DWORD got = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) return {};
    // A length equal to the buffer size counts as too small, because a text that fits leaves room
    // for its terminator.
    if (got < buffer.size()) return std::wstring(buffer.data(), got);
    // At least doubles: from 260, a reported need of 300 gives 520, and one of 1000 gives 1001.
    buffer.resize(buffer.size() * 2 > got + 1 ? buffer.size() * 2 : got + 1);
  }
  return {};
}

// A handle to an existing file, opened without any access so that even a
// running program can be looked at.
using win::PathChars;
using win::ToPath;

// Full sharing avoids a conflict with programs that already have the file open.
// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder too.
HANDLE OpenForIdentity(const Path& path) {
  return CreateFileW(PathChars(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

Path OwnModulePath() {
  std::wstring path = GrowingBuffer([](wchar_t* buf, DWORD size) {
    // GetModuleFileNameW doesn't report the size it needs, so a truncated result makes the helper
    // double its buffer: 260, 520, 1040.
    DWORD got = GetModuleFileNameW(nullptr, buf, size);
    return got >= size ? size : got;  // truncated: ask for more room
  });
  return ToPath(path);
}

Path FirstArgument() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return {};
  // args[0] is the program itself. The text is copied into `first` before the array is freed.
  Path first = count > 1 ? ToPath(args[1]) : Path();
  // The array and its strings are one block, so a single LocalFree releases them all.
  LocalFree(args);
  return first;
}

Path FullPath(const Path& path) {
  if (path.empty()) return {};
  std::wstring wide = PathChars(path);
  std::wstring full = GrowingBuffer(
      [&wide](wchar_t* buf, DWORD size) { return GetFullPathNameW(wide.c_str(), size, buf, nullptr); });
  if (full.empty()) return {};
  // GetLongPathNameW fails for a path that doesn't exist; the absolute path is then returned
  // unexpanded.
  std::wstring expanded =
      GrowingBuffer([&full](wchar_t* buf, DWORD size) { return GetLongPathNameW(full.c_str(), buf, size); });
  return ToPath(expanded.empty() ? full : expanded);
}

Path ShortPath(const Path& path) {
  if (path.empty()) return {};
  return ToPath(GrowingBuffer([&path](wchar_t* buf, DWORD size) { return GetShortPathNameW(PathChars(path), buf, size); }));
}

bool SameFile(const Path& a, const Path& b) {
  HANDLE first = OpenForIdentity(a);
  if (first == INVALID_HANDLE_VALUE) return false;
  // Both handles stay open until the comparison is over, since a file index is sure to identify a
  // file just while that file is open.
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

// `C:\a b\` becomes `"C:\a b\\"`, and `a\"b` becomes `"a\\\"b"`. An empty argument becomes `""`,
// which keeps its place on the command line.
Path QuoteArgument(const Path& argument) {
  // Backslashes are literal except in front of a quote; double those, and
  // those at the end (they stand before the closing quote).
  Path quoted = u"\"";
  // Backslashes are counted and held back until the next character shows whether they need
  // doubling.
  std::size_t backslashes = 0;
  for (char16_t ch : argument) {
    if (ch == u'\\') {
      ++backslashes;
      continue;
    }
    if (ch == u'"') {
      // Two for each one held back, and one more to escape the quote itself.
      quoted.append(backslashes * 2 + 1, u'\\');
    } else {
      quoted.append(backslashes, u'\\');
    }
    backslashes = 0;
    quoted += ch;
  }
  // Without the doubling, a final backslash would escape the closing quote and the argument would
  // run on into the next.
  quoted.append(backslashes * 2, u'\\');
  quoted += u'"';
  return quoted;
}

bool ShellOpen(HWND parent, const Path& file, const Path& parameters, const Path& directory) {
  HINSTANCE result = ShellExecuteW(parent, L"open", PathChars(file), parameters.empty() ? nullptr : PathChars(parameters),
                                   directory.empty() ? nullptr : PathChars(directory), SW_SHOWNORMAL);
  // ShellExecuteW returns a number in the guise of a handle: above 32 means success, and there is
  // nothing to close.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

Path DesktopFolder() {
  wchar_t path[MAX_PATH] = {};
  // SHGetFolderPathW takes no buffer size; it expects room for MAX_PATH characters.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  std::wstring folder = path;
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return ToPath(folder);
}

bool CreateShortcut(const Path& link_path, const Path& target, const Path& working_dir) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))) ||
      link == nullptr) {
    return false;
  }
  bool saved = false;
  if (SUCCEEDED(link->SetPath(PathChars(target))) &&
      SUCCEEDED(link->SetWorkingDirectory(PathChars(working_dir)))) {
    IPersistFile* file = nullptr;
    // The same COM object does the saving through a second interface. QueryInterface adds a
    // reference, so `file` and `link` each need their own Release.
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file != nullptr) {
      saved = SUCCEEDED(file->Save(PathChars(link_path), TRUE));
      file->Release();
    }
  }
  link->Release();
  return saved;
}

}  // namespace qg::shell
