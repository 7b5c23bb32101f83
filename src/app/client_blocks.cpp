/*
 * Lays out a server's connection entries and the web addresses as fixed-size byte blocks. Both
 * builders start from a zeroed array and write each text through PutShortString at a constant
 * offset, so bytes that no text reaches stay zero. The static_asserts tie the offsets to the block
 * sizes, so a capacity changed on its own stops the build.
 */
#include "app/client_blocks.hpp"

#include <cstring>

namespace qg {
namespace {

// Offsets inside one server entry record.
constexpr std::size_t kEntryNameAt = 0, kEntryNameCap = 24;
constexpr std::size_t kEntryAddrsAt = 25, kEntryAddrsCap = 150;
constexpr std::size_t kEntryPortAt = 176, kEntryPortCap = 80;
static_assert(kEntryPortAt + 1 + kEntryPortCap == kServerEntryRecordSize);
static_assert(8 * kServerEntryRecordSize == kServerEntriesBlockSize);

// The web addresses block: five addresses, the list address, the title.
constexpr std::size_t kAddressCap = 255;
constexpr std::size_t kAddressSlot = 1 + kAddressCap;
// The order here is the layout: the key at index i lands at byte i * 256, so the list address
// follows at 1280 and the title at 1536.
constexpr WebKey kClientWebKeys[] = {ContactGM, Payment, Register, ChangePass, LostPass};
constexpr std::size_t kListAddressAt = 5 * kAddressSlot;
constexpr std::size_t kTitleAt = 6 * kAddressSlot, kTitleCap = 12;
static_assert(kTitleAt + 1 + kTitleCap == kWebAddressesBlockSize);

}  // namespace

void PutShortString(std::uint8_t* dest, std::size_t capacity, const std::string& text) {
  std::size_t len = text.size() < capacity ? text.size() : capacity;
  dest[0] = static_cast<std::uint8_t>(len);
  std::memcpy(dest + 1, text.data(), len);
  // Clears the tail, so exactly 1 + capacity bytes are written: "abc" with capacity 12 gives 3,
  // the text, then nine zeros.
  std::memset(dest + 1 + len, 0, capacity - len);
}

ServerEntriesResult BuildServerEntriesBlock(const TLServerInfo& server) {
  ServerEntriesResult result;
  for (std::size_t i = 0; i < server.Entries.size(); ++i) {
    if (server.Entries[i].Name.empty()) continue;
    const TLServerEntry& entry = server.ClientEntries[i];
    // Placed by slot index, not by records: with slot 0 unnamed, slot 1 still starts at byte 257.
    std::uint8_t* record = result.block.data() + i * kServerEntryRecordSize;
    PutShortString(record + kEntryNameAt, kEntryNameCap, entry.Name);
    PutShortString(record + kEntryAddrsAt, kEntryAddrsCap, entry.Addrs);
    PutShortString(record + kEntryPortAt, kEntryPortCap, entry.Port);
    ++result.records;
  }
  return result;
}

WebAddressesBlock BuildWebAddressesBlock(const WebAddresses& web, const std::string& list_address,
                                         const std::string& title) {
  WebAddressesBlock block{};
  std::size_t at = 0;
  for (WebKey key : kClientWebKeys) {
    PutShortString(block.data() + at, kAddressCap, web[key]);
    at += kAddressSlot;
  }
  PutShortString(block.data() + kListAddressAt, kAddressCap, list_address);
  PutShortString(block.data() + kTitleAt, kTitleCap, title);
  return block;
}

}  // namespace qg
