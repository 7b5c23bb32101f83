#pragma once
// UTF-8 <-> UTF-16. The driver reads window texts as UTF-16 and prints UTF-8.
#include <string>

namespace qgdrive {

std::string Utf8(const std::wstring& wide);
std::wstring Wide(const std::string& utf8);

}  // namespace qgdrive
