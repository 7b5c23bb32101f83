#include "app/web_link.hpp"

#include <gtest/gtest.h>

namespace {

TEST(WebLink, OnlyWebAddressesQualify) {
  struct Case {
    const char* address;
    bool opened;
  };
  const Case cases[] = {
      {"http://www.example.com/", true},
      {"HTTPS://pay.example.com/?a=1", true},
      {"Http://x", true},
      {"", false},
      {"http://", false},
      {"www.example.com", false},
      {"file:///C:/Windows/notepad.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"\\\\server\\share\\setup.exe", false},
      {"javascript:alert(1)", false},
      {"ms-settings:", false},
      {" http://leading.blank", false},
  };
  for (const Case& c : cases) EXPECT_EQ(qg::IsWebAddress(c.address), c.opened) << c.address;
}

}  // namespace
