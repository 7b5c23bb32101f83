/*
 * Finds, loads and locks a resource of the running program, each step only if the one before
 * succeeded, and returns a copy of its bytes.
 */
#include <windows.h>

#include "platform/module_resource_win.hpp"

namespace qg {

std::optional<std::string> ReadOwnResource(const wchar_t* type, const wchar_t* name) {
  HRSRC resource = FindResourceW(nullptr, name, type);
  HGLOBAL loaded = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return std::nullopt;
  return std::string(static_cast<const char*>(bytes), SizeofResource(nullptr, resource));
}

}  // namespace qg
