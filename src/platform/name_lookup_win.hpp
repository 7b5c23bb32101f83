#pragma once
// Host-name lookups beside the UI thread. A lookup takes as long as the
// system's resolver waits, which may be many seconds; whoever started it may
// stop waiting for it at any time. The threads are kept here, not by their
// starters, so nobody blocks on a lookup it no longer needs:
//
//   lookup_ = NameLookup::Start("gate.example", hwnd(), kLookupDone, attempt);
//   ... kLookupDone arrives: wParam InternalMessageToken(), lParam attempt ...
//   if (const auto address = lookup_->Address()) Connect(*address);
#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qg {

class NameLookup {
 public:
  // Starts looking up the IPv4 address of `host` (GBK) on a thread; when it
  // is done, posts `message` to `window` with the process's message token in
  // wParam and `tag` in lParam. Null when no thread could be started.
  static std::shared_ptr<NameLookup> Start(const std::string& host, HWND window, UINT message, LPARAM tag);

  // Whether the lookup has ended.
  bool Done() const;
  // Once done: the first IPv4 address found, or nothing.
  std::optional<in_addr> Address() const;

 private:
  void Finish(std::optional<in_addr> address);

  mutable std::mutex mutex_;
  bool done_ = false;
  std::optional<in_addr> address_;
};

// At the end of the process: waits at most `limit_ms` for lookups that are
// still running. True when none is left; one still waiting in the resolver
// then ends with the process.
bool JoinNameLookups(DWORD limit_ms);

}  // namespace qg
