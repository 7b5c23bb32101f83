#pragma once
// The two data blocks a registering game client receives by WM_COPYDATA: the
// chosen server's connection entries and the network's web addresses. Their
// layouts are fixed by the game client; every string is a length byte
// followed by its full capacity.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/server_list.hpp"

namespace qg {

constexpr std::size_t kServerEntriesBlockSize = 2056;  // CD_SERVER_ENTRIES (1001)
constexpr std::size_t kWebAddressesBlockSize = 1549;   // CD_WEB_ADDRESSES (1002)
constexpr std::size_t kServerEntryRecordSize = 257;

using ServerEntriesBlock = std::array<std::uint8_t, kServerEntriesBlockSize>;
using WebAddressesBlock = std::array<std::uint8_t, kWebAddressesBlockSize>;

struct ServerEntriesResult {
  ServerEntriesBlock block{};
  int records = 0;  // records copied; the block is sent only when this is > 0
};

// Record i is ClientEntries[i] of `server` when Entries[i] has a name;
// records of unnamed slots stay all zero.
ServerEntriesResult BuildServerEntriesBlock(const TLServerInfo& server);

// ContactGM, Payment, Register, ChangePass, LostPass, the list address and
// the title (cut to 12 bytes).
WebAddressesBlock BuildWebAddressesBlock(const WebAddresses& web, const std::string& list_address,
                                         const std::string& title);

// Writes `text` as a length byte and `capacity` bytes (cut to fit, zero
// padded) at `dest`. Capacity is at most 255.
void PutShortString(std::uint8_t* dest, std::size_t capacity, const std::string& text);

}  // namespace qg
