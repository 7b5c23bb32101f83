#pragma once
// Memory inside the process that owns a window, for the control messages
// that the system does not copy between processes (tree and tab items):
// the request is written there, the control fills it in, and we read back.
#include <windows.h>

#include <cstddef>

namespace qgdrive {

class RemoteBuffer {
 public:
  RemoteBuffer(HWND owner, size_t size);
  ~RemoteBuffer();
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;

  bool ok() const { return address_ != nullptr; }
  // The buffer's address in the other process.
  char* address() const { return static_cast<char*>(address_); }
  size_t size() const { return size_; }

  bool Write(size_t offset, const void* data, size_t size);
  bool Read(size_t offset, void* data, size_t size) const;
  // Reads from any address of the other process (a control may point into
  // its own storage instead of filling our buffer).
  bool ReadAt(const void* remote, void* data, size_t size) const;

 private:
  HANDLE process_ = nullptr;
  void* address_ = nullptr;
  size_t size_ = 0;
};

}  // namespace qgdrive
