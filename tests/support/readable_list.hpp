#pragma once
// Readable server lists for tests (UTF-8 values, as `qgtool make-list` takes
// them): one group with one server and one web address around the given
// update items.
#include <string>

namespace qg::test {

// A UTF-8 literal as the std::string the tools take.
inline std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

inline std::string ReadableList(const std::string& items) {
  return Utf8(u8R"(<?xml version="1.0" encoding="UTF-8"?>
<List>
  <ServerList>
    <G Name="电信区" Expanded="1">
      <S Name="云海山庄"><E Addrs="127.0.0.1" Port="7000">电信</E></S>
    </G>
  </ServerList>
  <Url><Loginframe>http://127.0.0.1/news.html</Loginframe></Url>
  <UpDate>)") + items + "</UpDate>\n</List>\n";
}

}  // namespace qg::test
