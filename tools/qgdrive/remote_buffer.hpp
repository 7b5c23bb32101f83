#pragma once
// Memory inside the process that owns a window, for the control messages
// that the system does not copy between processes (tree and tab items):
// the request is written there, the control fills it in, and we read back.
// The records must be laid out as the owner reads them: a 32-bit program
// (the i686 launcher) reads 32-bit pointer fields, also when this driver is
// a 64-bit program.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace qgdrive {

enum class Layout {
  kOwn,    // the owner lays out records like this program
  kWow64,  // the owner is a 32-bit program, this one is 64-bit
};

// How the process that owns `hwnd` lays out records with pointers; nullopt
// when it is gone or this driver cannot reach into it (a 64-bit program seen
// from a 32-bit driver).
std::optional<Layout> LayoutOf(HWND hwnd);

// A pointer as a record field of the other process: a pointer field keeps
// it, a 32-bit field of a 32-bit program's record takes its value (its
// memory lies below 4 GB).
template <typename Field>
Field ToField(const void* pointer) {
  if constexpr (std::is_pointer_v<Field>) {
    return static_cast<Field>(const_cast<void*>(pointer));
  } else {
    return static_cast<Field>(reinterpret_cast<std::uintptr_t>(pointer));
  }
}

// The pointer a record field of the other process holds.
template <typename Field>
const void* FromField(Field field) {
  if constexpr (std::is_pointer_v<Field>) {
    return field;
  } else {
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(field));
  }
}

class RemoteBuffer {
 public:
  RemoteBuffer(HWND owner, size_t size);
  ~RemoteBuffer();
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;

  // False also when the owner's records cannot be reached (see LayoutOf).
  bool ok() const { return address_ != nullptr; }
  Layout layout() const { return layout_; }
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
  Layout layout_ = Layout::kOwn;
};

}  // namespace qgdrive
