#pragma once
// The game clients registered with the launcher: three slots holding the
// clients' window handles (0: free), and the rules of the client messages
// that read and change them. Portable: a handle is just a number here.
#include <array>
#include <cstdint>
#include <string>

namespace qg {

using ClientHandle = std::uintptr_t;

class ClientSlotTable {
 public:
  static constexpr int kCount = 3;

  // Stores `handle` in the lowest free slot and returns its index; -1 when
  // every slot is taken or the handle is 0 (which marks a free slot).
  int Take(ClientHandle handle);
  void Free(int slot);
  ClientHandle At(int slot) const;
  int FreeCount() const;
  bool NoneRegistered() const { return FreeCount() == kCount; }

  // A client's WM_CLIENT_QUERY: the slot index in the high 16 bits of the
  // low 32 bits of `lparam`, the operation in the low 16 bits.
  //   1: 1 when that slot holds `from` (not 0), else 0;
  //   2: frees the slot when it holds `from`; the clients are to be polled
  //      at once (poll_now);
  //   anything else, or a slot above 2: nothing, 0.
  struct QueryOutcome {
    std::uint32_t result = 0;
    bool poll_now = false;
  };
  QueryOutcome Query(ClientHandle from, std::uint64_t lparam);

 private:
  std::array<ClientHandle, kCount> slots_{};
};

// The result of WM_CLIENT_REGISTER: the slot in the high 16 bits (0xFFFF
// when refused, -1) and the number of entries sent in the low 16 bits.
std::uint32_t RegisterResult(int slot, int entries_sent);

// The game client's command line: its path, one blank, the launcher's main
// window handle in decimal, then " 0". Nothing is quoted: the program to run
// is named separately.
std::string ClientCommandLine(const std::string& client_path, ClientHandle launcher_window);

// "最多只能同时运行3个游戏客户端！" with the number of slots.
std::string SlotLimitText();

}  // namespace qg
