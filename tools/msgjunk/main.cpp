// msgjunk CLASS [--message-only] SECONDS MSG...
//
// For SECONDS, posts and sends each message number MSG (decimal or 0x) with a
// table of junk parameters (null, small, odd, address-like, all bits set and
// random values) to the window of class CLASS; --message-only looks among
// message-only windows. Sends time out after 200 ms, so a busy window never
// holds the tool. Prints one line "posted N sent M" and ends with 0, or 1
// when no such window exists.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<LPARAM> JunkValues(std::mt19937_64& random) {
  std::vector<LPARAM> values = {0, 1, 2, 0xFFFF, 0x10000, static_cast<LPARAM>(0xDEADBEEF), 0x7FFFFFFF, -1,
                                static_cast<LPARAM>(0x41414141), static_cast<LPARAM>(0x00400000)};
  for (int i = 0; i < 6; ++i) values.push_back(static_cast<LPARAM>(random()));
  return values;
}

int Usage() {
  std::fwprintf(stderr, L"usage: msgjunk CLASS [--message-only] SECONDS MSG...\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return Usage();
  int next = 1;
  const std::wstring window_class = argv[next++];
  bool message_only = false;
  if (std::wstring(argv[next]) == L"--message-only") {
    message_only = true;
    ++next;
  }
  if (next + 1 >= argc) return Usage();
  const double seconds = std::wcstod(argv[next++], nullptr);
  std::vector<UINT> messages;
  for (; next < argc; ++next) messages.push_back(static_cast<UINT>(std::wcstoul(argv[next], nullptr, 0)));

  const HWND target = FindWindowExW(message_only ? HWND_MESSAGE : nullptr, nullptr, window_class.c_str(), nullptr);
  if (target == nullptr) {
    std::fwprintf(stderr, L"msgjunk: no window of class %ls\n", window_class.c_str());
    return 1;
  }

  std::mt19937_64 random(GetTickCount());
  long posted = 0;
  long sent = 0;
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  do {
    const std::vector<LPARAM> values = JunkValues(random);
    for (UINT message : messages) {
      for (LPARAM wp : values) {
        for (LPARAM lp : values) {
          if (PostMessageW(target, message, static_cast<WPARAM>(wp), lp)) ++posted;
        }
        DWORD_PTR ignored = 0;
        if (SendMessageTimeoutW(target, message, static_cast<WPARAM>(wp), values[random() % values.size()],
                                SMTO_ABORTIFHUNG, 200, &ignored)) {
          ++sent;
        }
      }
    }
    Sleep(20);  // leave the window's own messages room in its queue
  } while (GetTickCount64() < end && IsWindow(target));
  std::printf("posted %ld sent %ld\n", posted, sent);
  return 0;
}
