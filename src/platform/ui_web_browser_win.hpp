#pragma once
// The system's web browser control (IWebBrowser2) hosted in a child window by
// a minimal OLE container of our own: no context menu, no 3D border, flat
// scroll bars, and always Silent so a page can never raise a dialog.
//
// Creation fails soft: when the browser cannot be created (no HTML engine),
// the window stays as an empty area and Navigate does nothing.
#include <windows.h>

#include <string>

#include "platform/ui_window_win.hpp"

namespace qg::ui {

class BrowserSite;  // the OLE container, in the .cpp

class WebBrowser : public Window {
 public:
  WebBrowser();
  ~WebBrowser() override;

  bool Create(Window& parent, const char* name, const Rect& rect);
  bool HasBrowser() const;
  // Starts loading `url` (GBK) and returns at once; never waits for the page.
  void Navigate(const std::string& url);

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void Embed();
  void Release();
  BrowserSite* site_ = nullptr;
  int filter_cookie_ = 0;
};

}  // namespace qg::ui
