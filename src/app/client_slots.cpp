/*
 * Keeps the table of client window handles and builds the values and texts passed to clients or
 * shown about them. Take gives out a slot index, RegisterResult packs it into a reply, and Query
 * accepts an index back and compares the stored handle with the sender's.
 */
#include "app/client_slots.hpp"

namespace qg {

namespace {
constexpr std::uint32_t kOperationCheck = 1;  // is this slot still mine?
constexpr std::uint32_t kOperationLeave = 2;  // I am going: free my slot
}  // namespace

int ClientSlotTable::Take(ClientHandle handle) {
  if (handle == 0) return -1;
  // A handle already stored is not looked for, so taking it twice fills two slots.
  for (int slot = 0; slot < kCount; ++slot) {
    if (slots_[slot] == 0) {
      slots_[slot] = handle;
      return slot;
    }
  }
  return -1;
}

void ClientSlotTable::Free(int slot) {
  if (slot >= 0 && slot < kCount) slots_[slot] = 0;
}

ClientHandle ClientSlotTable::At(int slot) const { return slot >= 0 && slot < kCount ? slots_[slot] : 0; }

int ClientSlotTable::FreeCount() const {
  int free = 0;
  for (ClientHandle handle : slots_) free += handle == 0 ? 1 : 0;
  return free;
}

ClientSlotTable::QueryOutcome ClientSlotTable::Query(ClientHandle from, std::uint64_t lparam) {
  // For example, 0x00020001 is slot 2, operation 1.
  const std::uint32_t slot = static_cast<std::uint32_t>(lparam >> 16) & 0xFFFF;
  const std::uint32_t operation = static_cast<std::uint32_t>(lparam) & 0xFFFF;
  QueryOutcome outcome;
  if (slot >= static_cast<std::uint32_t>(kCount)) return outcome;
  if (operation == kOperationCheck) {
    // A free slot holds 0, so without the first test a zero sender would match it.
    outcome.result = from != 0 && slots_[slot] == from ? 1 : 0;
  } else if (operation == kOperationLeave) {
    if (slots_[slot] == from) slots_[slot] = 0;
    // Set even when the slot belongs to another handle and was left alone.
    outcome.poll_now = true;
  }
  return outcome;
}

std::uint32_t RegisterResult(int slot, int entries_sent) {
  // Slot 1 with 5 entries gives 0x00010005; a refusal with none gives 0xFFFF0000.
  const std::uint32_t high = slot < 0 ? 0xFFFFu : static_cast<std::uint32_t>(slot) & 0xFFFFu;
  return (high << 16) | (static_cast<std::uint32_t>(entries_sent) & 0xFFFFu);
}

std::string ClientCommandLine(const std::string& client_path, ClientHandle launcher_window) {
  return client_path + " " + std::to_string(launcher_window) + " 0";
}

std::string SlotLimitText() {
  return "最多只能同时运行" + std::to_string(ClientSlotTable::kCount) + "个游戏客户端！";
}

}  // namespace qg
