#pragma once
// Test fixtures: encoded values placed in XML. The encoded alphabet includes
// "<" and ">", which XML wants escaped.
#include <string>

namespace qg {

inline std::string Escape(const std::string& raw) {
  std::string escaped;
  for (char c : raw) {
    if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else escaped += c;
  }
  return escaped;
}

}  // namespace qg
