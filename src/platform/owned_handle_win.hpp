#pragma once
// Owners of Windows handles that close them when they go. Move-only: exactly
// one owner closes a handle.
#include <windows.h>

#include <utility>

namespace qg::win {

// Owns one handle of type `Handle`, which `Close::operator()` releases.
template <typename Handle, typename Close>
class Owned {
 public:
  Owned() = default;
  explicit Owned(Handle handle) : handle_(handle) {}
  ~Owned() { Reset(); }
  Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Closes the handle held, if any, and holds `handle` instead.
  void Reset(Handle handle = nullptr) {
    if (handle_ != nullptr) Close{}(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

struct CloseKernelHandle {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
struct DeleteGdiObject {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};

// A kernel object handle (a process, a mapping, an event).
using OwnedHandle = Owned<HANDLE, CloseKernelHandle>;

}  // namespace qg::win
