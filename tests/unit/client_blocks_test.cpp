/*
 * Checks the fixed-size binary blocks built from the server entries and the web addresses. Each
 * test fills the input structure, builds the block and compares it with an expected string put
 * together from Short pieces, so offsets, lengths and padding are all checked at once. Server
 * entries keep their slot: entry i lands in record i, and unused records stay zero.
 */
#include "app/client_blocks.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qg {
namespace {

// The bytes of a fixed-capacity string: length byte, text, zero padding.
std::string Short(const std::string& text, std::size_t capacity) {
  // Text beyond the capacity is dropped and the length byte gives the cut length. The result is
  // always capacity + 1 bytes: Short("1", 80) is 81 bytes.
  std::string cut = text.substr(0, capacity);
  return std::string(1, static_cast<char>(cut.size())) + cut + std::string(capacity - cut.size(), '\0');
}

// Keeps zero bytes, so padding takes part in the comparison.
template <std::size_t N>
std::string Bytes(const std::array<std::uint8_t, N>& block) {
  return std::string(block.begin(), block.end());
}

TEST(ServerEntriesBlock, TwoEntriesFillRecordsZeroAndOne) {
  TLServerInfo server;
  server.Entries[0] = {"电信", "1.2.3.4,1.2.3.5", "7000,7001"};
  server.Entries[1] = {"网通", "5.6.7.8", "7100"};
  server.ClientEntries = server.Entries;

  ServerEntriesResult result = BuildServerEntriesBlock(server);
  EXPECT_EQ(result.records, 2);
  std::string expected = Short("电信", 24) + Short("1.2.3.4,1.2.3.5", 150) + Short("7000,7001", 80) +
                         Short("网通", 24) + Short("5.6.7.8", 150) + Short("7100", 80);
  // Two records take 514 of the 2056 bytes; the other six are zero.
  expected.resize(2056, '\0');
  EXPECT_EQ(Bytes(result.block), expected);
}

TEST(ServerEntriesBlock, FollowsTheNamesOfEntriesAndCopiesClientEntries) {
  TLServerInfo server;
  server.Entries[3] = {"x", "1.1.1.1", "1"};
  server.ClientEntries[3] = {"client copy", "2.2.2.2", "2"};
  server.ClientEntries[5] = {"no name in Entries", "3.3.3.3", "3"};  // not sent

  ServerEntriesResult result = BuildServerEntriesBlock(server);
  EXPECT_EQ(result.records, 1);
  std::string expected(2056, '\0');
  // A record is 25 + 151 + 81 = 257 bytes, so slot 3 starts at byte 771 and slots 0 to 2 stay
  // empty.
  expected.replace(3 * 257, 257, Short("client copy", 24) + Short("2.2.2.2", 150) + Short("2", 80));
  EXPECT_EQ(Bytes(result.block), expected);
}

TEST(ServerEntriesBlock, LongTextsAreCutToCapacity) {
  TLServerInfo server;
  server.Entries[7] = {std::string(30, 'n'), std::string(200, 'a'), std::string(90, 'p')};
  server.ClientEntries = server.Entries;
  ServerEntriesResult result = BuildServerEntriesBlock(server);
  // Within a record the length bytes sit at 0, 25 and 176.
  const std::uint8_t* record = result.block.data() + 7 * 257;
  EXPECT_EQ(record[0], 24);
  EXPECT_EQ(record[25], 150);
  EXPECT_EQ(record[176], 80);
  EXPECT_EQ(record[176 + 80], 'p');  // the very last byte of the block
}

TEST(ServerEntriesBlock, NoEntriesNoRecords) {
  ServerEntriesResult result = BuildServerEntriesBlock(TLServerInfo{});
  EXPECT_EQ(result.records, 0);
  EXPECT_EQ(Bytes(result.block), std::string(2056, '\0'));
}

TEST(WebAddressesBlock, LayoutByteForByte) {
  WebAddresses web;
  web[Loginframe] = "http://login/";  // not sent
  web[ContactGM] = "http://gm/";
  web[Payment] = "http://pay/";
  web[Register] = "";
  web[ChangePass] = "http://pass/";
  web[LostPass] = std::string(300, 'l');
  web[Payment2] = "http://pay2/";  // not sent
  web[Home] = "http://home/";      // not sent

  // Six fields of 256 bytes put the title at 1536, and its 13 bytes end the block at 1549. The
  // empty Register address still takes its full field.
  WebAddressesBlock block = BuildWebAddressesBlock(web, "http://list/", "云海山庄传奇世界");
  std::string expected = Short("http://gm/", 255) + Short("http://pay/", 255) + Short("", 255) +
                         Short("http://pass/", 255) + Short(std::string(300, 'l'), 255) +
                         Short("http://list/", 255) + Short("云海山庄传奇世界", 12);
  ASSERT_EQ(expected.size(), 1549u);
  EXPECT_EQ(Bytes(block), expected);
  EXPECT_EQ(block[1536], 12);  // a 16-byte title keeps 12 bytes
}

}  // namespace
}  // namespace qg
