#include "app/client_slots.hpp"

#include <gtest/gtest.h>

namespace qg {
namespace {

constexpr ClientHandle kA = 0x1001, kB = 0x1002, kC = 0x1003, kD = 0x1004;

std::uint64_t QueryParam(std::uint32_t slot, std::uint32_t operation) { return (slot << 16) | operation; }

TEST(ClientSlotTable, TakesTheLowestFreeSlotAndRefusesAFourth) {
  ClientSlotTable slots;
  EXPECT_TRUE(slots.NoneRegistered());
  EXPECT_EQ(slots.Take(kA), 0);
  EXPECT_EQ(slots.Take(kB), 1);
  EXPECT_EQ(slots.Take(kC), 2);
  EXPECT_EQ(slots.FreeCount(), 0);
  EXPECT_EQ(slots.Take(kD), -1);

  slots.Free(1);
  EXPECT_EQ(slots.Take(kD), 1);  // the gap is filled first
  EXPECT_EQ(slots.At(0), kA);
  EXPECT_EQ(slots.At(1), kD);
  EXPECT_EQ(slots.At(2), kC);
}

TEST(ClientSlotTable, HandleZeroNeverTakesASlot) {
  // 0 marks a free slot: storing it would report a slot that stays free.
  ClientSlotTable slots;
  EXPECT_EQ(slots.Take(0), -1);
  EXPECT_TRUE(slots.NoneRegistered());
}

TEST(ClientSlotTable, CheckAnswersOneOnlyForTheSlotsOwnHandle) {
  ClientSlotTable slots;
  slots.Take(kA);
  slots.Take(kB);
  struct Case {
    ClientHandle from;
    std::uint64_t lparam;
    std::uint32_t result;
  };
  const Case cases[] = {
      {kA, QueryParam(0, 1), 1},
      {kB, QueryParam(1, 1), 1},
      {kA, QueryParam(1, 1), 0},  // someone else's slot
      {0, QueryParam(2, 1), 0},   // a free slot holds 0, but 0 is nobody
      {kA, QueryParam(5, 1), 0},  // no such slot
      {kA, QueryParam(0, 3), 0},  // unknown operation
      {kA, QueryParam(0, 0), 0},
      // Only the low 32 bits carry the query.
      {kA, (std::uint64_t{0xABCD} << 32) | QueryParam(0, 1), 1},
  };
  for (const Case& c : cases) {
    const ClientSlotTable::QueryOutcome outcome = slots.Query(c.from, c.lparam);
    EXPECT_EQ(outcome.result, c.result) << std::hex << c.lparam;
    EXPECT_FALSE(outcome.poll_now);
  }
  EXPECT_EQ(slots.FreeCount(), 1);
}

TEST(ClientSlotTable, LeaveFreesOnlyTheOwnSlotAndAlwaysAsksForAPoll) {
  ClientSlotTable slots;
  slots.Take(kA);
  slots.Take(kB);

  ClientSlotTable::QueryOutcome outcome = slots.Query(kA, QueryParam(1, 2));  // not A's slot
  EXPECT_TRUE(outcome.poll_now);
  EXPECT_EQ(slots.At(1), kB);

  outcome = slots.Query(kB, QueryParam(1, 2));
  EXPECT_TRUE(outcome.poll_now);
  EXPECT_EQ(outcome.result, 0u);
  EXPECT_EQ(slots.At(1), 0u);
  EXPECT_EQ(slots.At(0), kA);

  // A slot index above 2 changes nothing and polls nobody.
  outcome = slots.Query(kA, QueryParam(5, 2));
  EXPECT_FALSE(outcome.poll_now);
  EXPECT_EQ(slots.At(0), kA);
}

TEST(ClientMessages, RegisterResultCarriesSlotAndEntries) {
  EXPECT_EQ(RegisterResult(0, 2), 0x00000002u);
  EXPECT_EQ(RegisterResult(2, 3), 0x00020003u);
  EXPECT_EQ(RegisterResult(1, 0), 0x00010000u);
  EXPECT_EQ(RegisterResult(-1, 0), 0xFFFF0000u);
}

TEST(ClientMessages, CommandLineIsPathHandleAndZeroUnquoted) {
  EXPECT_EQ(ClientCommandLine("C:\\My Games\\云海山庄", 656370), "C:\\My Games\\云海山庄 656370 0");
  EXPECT_EQ(SlotLimitText(), "最多只能同时运行3个游戏客户端！");
}

}  // namespace
}  // namespace qg
