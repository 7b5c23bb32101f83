#pragma once
// Reading a resource of the launcher's own module (Windows only).
#include <optional>
#include <string>

namespace qg {

// The bytes of the resource `name` of type `type` in the running program;
// nothing when it has no such resource.
std::optional<std::string> ReadOwnResource(const wchar_t* type, const wchar_t* name);

}  // namespace qg
