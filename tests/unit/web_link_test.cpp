/*
 * Runs tables of addresses through IsWebAddress and PageAfterParse and compares each answer with
 * the expected one. The first gives a yes or no; the second gives the address back unchanged, or
 * an empty string when there is nothing the browser may load.
 */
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

// Loginframe comes from the server list like the buttons' addresses: the
// embedded browser must not be sent to local files, shares or scripts.
TEST(WebLink, BrowserGoesToLoginframeOnlyForACompleteListAndAWebAddress) {
  struct Case {
    bool complete;
    const char* loginframe;
    const char* page;
  };
  // The third row repeats the first with an incomplete list, so the flag alone empties the page.
  const Case cases[] = {
      {true, "http://www.example.com/login.htm", "http://www.example.com/login.htm"},
      {true, "HTTPS://www.example.com/", "HTTPS://www.example.com/"},
      {false, "http://www.example.com/login.htm", ""},
      {true, "", ""},
      {true, "file:///C:/Windows/win.ini", ""},
      {true, "\\\\server\\share\\page.htm", ""},
      {true, "C:\\Game\\page.htm", ""},
      {true, "javascript:alert(1)", ""},
      {true, "res://ieframe.dll/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(qg::PageAfterParse(c.complete, c.loginframe), c.page) << c.loginframe;
}

}  // namespace
