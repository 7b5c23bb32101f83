/*
 * Keeps a block of memory inside the process that owns a window, so that messages carrying
 * pointers can be used across processes. The constructor settles the pointer layout first, then
 * opens the process and allocates; it returns early when a step fails, so callers test ok(). Write
 * and Read then copy at offsets within the block, and the destructor releases it.
 */
#include "remote_buffer.hpp"

namespace qgdrive {

namespace {

// True for a 32-bit program on 64-bit Windows; on 32-bit Windows no
// program runs under WOW64.
std::optional<bool> IsWow64(HANDLE process) {
  BOOL wow64 = FALSE;
  if (!IsWow64Process(process, &wow64)) return std::nullopt;
  return wow64 != FALSE;
}

}  // namespace

std::optional<Layout> LayoutOf(HWND hwnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // This limited right is enough to ask about WOW64; the memory rights are requested only by the
  // constructor.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return std::nullopt;
  const std::optional<bool> owner_wow64 = IsWow64(process);
  CloseHandle(process);
  const std::optional<bool> own_wow64 = IsWow64(GetCurrentProcess());
  if (!owner_wow64 || !own_wow64) return std::nullopt;
  // Equal answers mean equal pointer sizes. Of the mixed pairs, only a 64-bit driver with a 32-bit
  // owner can go on, using the 32-bit records.
  if (*owner_wow64 == *own_wow64) return Layout::kOwn;
  if (sizeof(void*) == 8 && *owner_wow64) return Layout::kWow64;
  return std::nullopt;  // a 64-bit owner: this 32-bit driver cannot address it
}

RemoteBuffer::RemoteBuffer(HWND owner, size_t size) : size_(size) {
  const std::optional<Layout> layout = LayoutOf(owner);
  if (!layout) return;
  layout_ = *layout;
  DWORD pid = 0;
  GetWindowThreadProcessId(owner, &pid);
  process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (process_ == nullptr) return;
  address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  // A 32-bit owner must be able to hold the address in its pointer fields.
  if (address_ != nullptr && layout_ == Layout::kWow64 && reinterpret_cast<std::uintptr_t>(address_) > 0xFFFFFFFFu) {
    VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    address_ = nullptr;
  }
}

RemoteBuffer::~RemoteBuffer() {
  // Freed before the handle is closed, because the release goes through that handle. MEM_RELEASE
  // requires a size of 0 and frees the whole block.
  if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  if (process_ != nullptr) CloseHandle(process_);
}

bool RemoteBuffer::Write(size_t offset, const void* data, size_t size) {
  // The range must end within the block: with 554 bytes, 512 at offset 40 end at 552 and fit. A
  // partial copy counts as failure.
  if (!ok() || offset + size > size_) return false;
  SIZE_T written = 0;
  return WriteProcessMemory(process_, address() + offset, data, size, &written) && written == size;
}

bool RemoteBuffer::Read(size_t offset, void* data, size_t size) const {
  if (!ok() || offset + size > size_) return false;
  return ReadAt(address() + offset, data, size);
}

// Takes any address in the owner's process, not just one in the block, so it needs the process
// handle but no allocation.
bool RemoteBuffer::ReadAt(const void* remote, void* data, size_t size) const {
  if (process_ == nullptr) return false;
  SIZE_T read = 0;
  return ReadProcessMemory(process_, remote, data, size, &read) && read == size;
}

}  // namespace qgdrive
