#include "remote_buffer.hpp"

namespace qgdrive {

RemoteBuffer::RemoteBuffer(HWND owner, size_t size) : size_(size) {
  DWORD pid = 0;
  GetWindowThreadProcessId(owner, &pid);
  process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (process_ == nullptr) return;
  address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

RemoteBuffer::~RemoteBuffer() {
  if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  if (process_ != nullptr) CloseHandle(process_);
}

bool RemoteBuffer::Write(size_t offset, const void* data, size_t size) {
  if (!ok() || offset + size > size_) return false;
  SIZE_T written = 0;
  return WriteProcessMemory(process_, address() + offset, data, size, &written) && written == size;
}

bool RemoteBuffer::Read(size_t offset, void* data, size_t size) const {
  if (!ok() || offset + size > size_) return false;
  return ReadAt(address() + offset, data, size);
}

bool RemoteBuffer::ReadAt(const void* remote, void* data, size_t size) const {
  if (process_ == nullptr) return false;
  SIZE_T read = 0;
  return ReadProcessMemory(process_, remote, data, size, &read) && read == size;
}

}  // namespace qgdrive
