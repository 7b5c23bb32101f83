#include "platform/name_lookup_win.hpp"

#include <ws2tcpip.h>

#include <vector>

#include "platform/joinable_thread_win.hpp"
#include "platform/message_token.hpp"
#include "platform/ui_window_win.hpp"

namespace qg {

namespace {

// The threads of all lookups, finished ones dropped whenever one starts.
// Never destroyed: a thread still in the resolver at the end of the process
// must not hold up its exit (JoinNameLookups is the bounded wait).
struct LookupThreads {
  std::mutex mutex;
  std::vector<JoinableThread> threads;
};

LookupThreads& Threads() {
  static auto* threads = new LookupThreads;
  return *threads;
}

std::optional<in_addr> LookUp(const std::wstring& host) {
  ADDRINFOW hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  std::optional<in_addr> address;
  if (GetAddrInfoW(host.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  }
  if (found != nullptr) FreeAddrInfoW(found);
  return address;
}

}  // namespace

std::shared_ptr<NameLookup> NameLookup::Start(const std::string& host, HWND window, UINT message, LPARAM tag) {
  auto lookup = std::make_shared<NameLookup>();
  auto body = [lookup, name = ui::Wide(host), window, message, tag] {
    lookup->Finish(LookUp(name));
    // The window may be gone by now: then nobody waits for the answer.
    PostMessageW(window, message, static_cast<WPARAM>(InternalMessageToken()), tag);
  };
  LookupThreads& threads = Threads();
  std::lock_guard lock(threads.mutex);
  std::erase_if(threads.threads, [](const JoinableThread& thread) { return thread.Finished(); });
  JoinableThread thread(std::move(body));
  if (!thread.Started()) return nullptr;
  threads.threads.push_back(std::move(thread));
  return lookup;
}

bool NameLookup::Done() const {
  std::lock_guard lock(mutex_);
  return done_;
}

std::optional<in_addr> NameLookup::Address() const {
  std::lock_guard lock(mutex_);
  return address_;
}

void NameLookup::Finish(std::optional<in_addr> address) {
  std::lock_guard lock(mutex_);
  done_ = true;
  address_ = address;
}

bool JoinNameLookups(DWORD limit_ms) {
  LookupThreads& threads = Threads();
  std::vector<JoinableThread> running;
  {
    std::lock_guard lock(threads.mutex);
    running.swap(threads.threads);
  }
  const ULONGLONG deadline = GetTickCount64() + limit_ms;
  bool all_ended = true;
  for (JoinableThread& thread : running) {
    const ULONGLONG now = GetTickCount64();
    if (!thread.JoinFor(now >= deadline ? 0 : static_cast<DWORD>(deadline - now))) all_ended = false;
  }
  if (!all_ended) {
    // Put back, unjoined: their destructors would wait without a bound.
    std::lock_guard lock(threads.mutex);
    for (JoinableThread& thread : running) threads.threads.push_back(std::move(thread));
  }
  return all_ended;
}

}  // namespace qg
