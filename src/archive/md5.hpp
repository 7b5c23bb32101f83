#pragma once
// MD5 digests (RFC 1321) of whole files and their text form.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/path.hpp"

namespace qg {

using Md5Digest = std::array<std::uint8_t, 16>;

// Receives percentages 0..100 while a file is digested.
using Md5Progress = std::function<void(int percent)>;

// Digest of the whole file, read in 16 KiB chunks. A missing path or a folder
// gives 16 zero bytes and no callback. A file that exists but cannot be opened
// throws std::runtime_error naming the file.
Md5Digest MD5File(const Path& path, const Md5Progress& progress = nullptr);

// 32 lower-case hexadecimal digits.
std::string MD5Print(const Md5Digest& digest);

// True when `text` is a digest's text: exactly 32 hexadecimal digits, in
// either case.
bool IsDigestText(std::string_view text);

// MD5File without a callback, then MD5Print.
std::string MD5FileText(const Path& path);

// Digest of a byte string (for tests and the gate tool).
Md5Digest MD5Bytes(const void* data, std::size_t len);

}  // namespace qg
