#include "app/gate_probe_win.hpp"

#include <ws2tcpip.h>

#include <iterator>
#include <mutex>

#include "platform/message_token.hpp"

#include "platform/log.hpp"

namespace qg {

namespace {

constexpr wchar_t kClassName[] = L"TQgGateProbes";

// Messages of the probe window; lParam is the token for the first two.
constexpr UINT kLookupDone = WM_APP + 1;   // wParam serial: its Lookup has ended
constexpr UINT kFailLater = WM_APP + 2;    // wParam serial: a failure found while starting
constexpr UINT kReleaseEnded = WM_APP + 3;
// Socket events: each probe has a message of its own, so a queued event of
// a closed socket can never be taken for an event of a new socket that got
// the same handle value. A serial comes round again only after 12288 more
// probes, long after any event of its earlier owner was delivered.
constexpr UINT kFirstSocketMessage = WM_APP + 0x100;
constexpr UINT kSocketMessageCount = 0x3000;

UINT SocketMessageOf(std::uint32_t serial) { return kFirstSocketMessage + serial % kSocketMessageCount; }

bool IsSocketMessage(UINT msg) { return msg >= kFirstSocketMessage && msg < kFirstSocketMessage + kSocketMessageCount; }

LPARAM Token() { return static_cast<LPARAM>(InternalMessageToken()); }

std::string DottedText(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace

// What a lookup thread fills in for its probe before it posts kLookupDone.
struct GateProbes::Lookup {
  std::mutex mutex;
  bool done = false;
  bool found = false;
  in_addr address{};
};

struct GateProbes::Probe {
  std::uint32_t serial = 0;  // names its socket message and its timer
  std::uint32_t generation = 0;
  in_addr address{};
  std::uint16_t port = 0;
  SOCKET socket = INVALID_SOCKET;
  bool star_waiting = false;  // "*" could not go out yet: FD_WRITE sends it
  bool ended = false;
  std::shared_ptr<Lookup> lookup;  // shared with its lookup thread
};

GateProbes::GateProbes(GateProbeSink sink, int time_limit_ms)
    : sink_(std::move(sink)), time_limit_ms_(time_limit_ms > 0 ? time_limit_ms : 1) {
  RegisterOwnClass(kClassName, 0);
  CreateTopLevel(kClassName, "GateProbes", "", 0, 0, RECT{0, 0, 0, 0}, HWND_MESSAGE);
}

GateProbes::~GateProbes() {
  for (auto& [serial, probe] : probes_) {
    if (probe->socket != INVALID_SOCKET) closesocket(probe->socket);
  }
  // Lookups still running are joined here; they find no window to report
  // to. ui::Window then destroys the window and with it the timers.
  lookups_.clear();
}

void GateProbes::Start(const std::string& host, std::uint16_t port, std::uint32_t generation) {
  auto owned = std::make_unique<Probe>();
  Probe& probe = *owned;
  probe.serial = next_serial_++;
  if (next_serial_ == 0) next_serial_ = 1;  // timer id 0 is not a timer
  probe.generation = generation;
  probe.port = port;
  probes_[probe.serial] = std::move(owned);
  SetTimer(hwnd(), probe.serial, static_cast<UINT>(time_limit_ms_), nullptr);

  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) {
    Connect(probe, address);  // dotted: no lookup needed
  } else {
    LookUp(probe, host);
  }
}

void GateProbes::Connect(Probe& probe, const in_addr& address) {
  probe.address = address;
  probe.socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  bool started = probe.socket != INVALID_SOCKET &&
                 WSAAsyncSelect(probe.socket, hwnd(), SocketMessageOf(probe.serial),
                                FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != SOCKET_ERROR;  // also non-blocking
  if (started) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(probe.port);
    peer.sin_addr = address;
    started = connect(probe.socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 ||
              WSAGetLastError() == WSAEWOULDBLOCK;
  }
  // Reported from the message loop like every other failure, so the owner
  // has counted all probes of a choice before the first one fails.
  if (!started) PostMessageW(hwnd(), kFailLater, probe.serial, Token());
}

void GateProbes::LookUp(Probe& probe, const std::string& host) {
  probe.lookup = std::make_shared<Lookup>();
  auto look_up = [window = hwnd(), serial = probe.serial, name = ui::Wide(host), lookup = probe.lookup] {
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const bool ok = GetAddrInfoW(name.c_str(), nullptr, &hints, &found) == 0 && found != nullptr;
    {
      std::lock_guard lock(lookup->mutex);
      lookup->done = true;
      lookup->found = ok;
      if (ok) lookup->address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    }
    if (found != nullptr) FreeAddrInfoW(found);
    PostMessageW(window, kLookupDone, serial, Token());  // the window may be gone: then nobody waits
  };
  // A lookup may take seconds; it runs beside the UI thread.
  JoinableThread thread(std::move(look_up));
  if (!thread.Started()) {
    LogError("probe", "the name lookup could not start");
    PostMessageW(hwnd(), kFailLater, probe.serial, Token());
    return;
  }
  lookups_.push_back(std::move(thread));
}

LRESULT GateProbes::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (IsSocketMessage(msg)) {
    OnSocketEvent(msg, wp, lp);
    return 0;
  }
  switch (msg) {
    case kLookupDone:
      if (lp == Token()) OnLookupDone(static_cast<std::uint32_t>(wp));
      return 0;
    case kFailLater:
      if (lp != Token()) return 0;
      if (Probe* probe = Find(static_cast<std::uint32_t>(wp)); probe != nullptr && !probe->ended) Fail(*probe);
      return 0;
    case WM_TIMER:
      OnTimeLimit(static_cast<std::uint32_t>(wp));
      return 0;
    case kReleaseEnded:
      ReleaseEnded();
      return 0;
    default:
      return Window::HandleMessage(msg, wp, lp);
  }
}

void GateProbes::OnLookupDone(std::uint32_t serial) {
  Probe* probe = Find(serial);
  if (probe == nullptr || probe->ended || !probe->lookup) return;  // timed out meanwhile
  bool found = false;
  in_addr address{};
  {
    std::lock_guard lock(probe->lookup->mutex);
    if (!probe->lookup->done) return;
    found = probe->lookup->found;
    address = probe->lookup->address;
  }
  probe->lookup.reset();  // one result, one connection
  if (!found) return Fail(*probe);
  Connect(*probe, address);
}

void GateProbes::OnSocketEvent(UINT msg, WPARAM wp, LPARAM lp) {
  Probe* probe = nullptr;
  for (auto& [serial, candidate] : probes_) {
    if (candidate->socket == static_cast<SOCKET>(wp) && SocketMessageOf(serial) == msg) {
      probe = candidate.get();
      break;
    }
  }
  if (probe == nullptr || probe->ended) return;  // an event of a closed socket

  // Any program can post these numbers too: an event counts only when the
  // socket agrees with it.
  if (WSAGETSELECTERROR(lp) != 0) return Fail(*probe);
  switch (WSAGETSELECTEVENT(lp)) {
    case FD_CONNECT: {
      sockaddr_in peer{};
      int size = sizeof peer;
      if (getpeername(probe->socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return;  // not connected yet
      // A connection of an older choice, or of a server already found open.
      if (!sink_.is_current(probe->generation)) return End(*probe);
      SendStar(*probe);
      break;
    }
    case FD_WRITE:
      if (probe->star_waiting) SendStar(*probe);
      break;
    case FD_READ:
    case FD_CLOSE: {
      // An answer may arrive together with the close; a reset shows as a
      // failing read, nothing to read yet as "would block".
      char byte = 0;
      const int peeked = recv(probe->socket, &byte, 1, MSG_PEEK);
      if (peeked > 0) return Answer(*probe);
      if (peeked == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK || error == WSAENOTCONN) return;  // no event of this socket
        return Fail(*probe);
      }
      if (WSAGETSELECTEVENT(lp) == FD_READ) return;
      // Closed without an answer: neither an answer nor a failure. The
      // socket goes; the probe waits for its time limit.
      WSAAsyncSelect(probe->socket, hwnd(), 0, 0);
      closesocket(probe->socket);
      probe->socket = INVALID_SOCKET;
      break;
    }
    default:
      break;
  }
}

void GateProbes::SendStar(Probe& probe) {
  probe.star_waiting = false;
  if (send(probe.socket, "*", 1, 0) == 1) return;
  if (WSAGetLastError() == WSAEWOULDBLOCK) {
    probe.star_waiting = true;
    return;
  }
  Fail(probe);
}

void GateProbes::OnTimeLimit(std::uint32_t serial) {
  KillTimer(hwnd(), serial);
  Probe* probe = Find(serial);
  if (probe == nullptr || probe->ended) return;
  const std::uint32_t generation = probe->generation;
  End(*probe);
  // Only a probe that still decides the server's state counts as failed; a
  // stale one just goes, as if it had never been answered.
  if (sink_.is_current(generation)) sink_.on_failed(generation);
}

void GateProbes::Answer(Probe& probe) {
  // The bytes themselves mean nothing: any answer is an open gate.
  const std::uint32_t generation = probe.generation;
  const std::string address = DottedText(probe.address);
  const std::uint16_t port = probe.port;
  End(probe);
  sink_.on_answered(generation, address, port);
}

void GateProbes::Fail(Probe& probe) {
  const std::uint32_t generation = probe.generation;
  End(probe);
  sink_.on_failed(generation);
}

void GateProbes::End(Probe& probe) {
  if (probe.ended) return;
  probe.ended = true;
  KillTimer(hwnd(), probe.serial);
  if (probe.socket != INVALID_SOCKET) {
    WSAAsyncSelect(probe.socket, hwnd(), 0, 0);  // no further events
    closesocket(probe.socket);
    probe.socket = INVALID_SOCKET;
  }
  // Released from the message loop, after the event that ended it.
  if (!release_posted_) release_posted_ = PostMessageW(hwnd(), kReleaseEnded, 0, 0) != FALSE;
}

void GateProbes::ReleaseEnded() {
  release_posted_ = false;
  std::erase_if(lookups_, [](const JoinableThread& lookup) { return lookup.Finished(); });
  for (auto it = probes_.begin(); it != probes_.end();) {
    it = it->second->ended ? probes_.erase(it) : std::next(it);
  }
}

GateProbes::Probe* GateProbes::Find(std::uint32_t serial) {
  const auto it = probes_.find(serial);
  return it != probes_.end() ? it->second.get() : nullptr;
}

}  // namespace qg
