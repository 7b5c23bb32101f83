// holdfile FILE [--share-read]
// Opens FILE for reading with no sharing at all (or, with --share-read,
// letting others read it but not write, rename or delete it, as a running
// program holds the files it uses), prints "held" once it has it, and keeps
// it open until the process is ended. Exits 1 with the system's error code
// when FILE cannot be opened.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  const bool share_read = argc == 3 && std::wcscmp(argv[2], L"--share-read") == 0;
  if (argc != 2 && !share_read) {
    std::fputs("usage: holdfile FILE [--share-read]\n", stderr);
    return 2;
  }
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, share_read ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "holdfile: cannot open the file (error %lu)\n", GetLastError());
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  for (;;) Sleep(INFINITE);
}
