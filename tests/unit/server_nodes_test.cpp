#include "app/server_nodes.hpp"

#include <gtest/gtest.h>

namespace qg {
namespace {

std::shared_ptr<TLServerInfo> Server(const char* name) {
  auto server = std::make_shared<TLServerInfo>();
  server->Name = name;
  return server;
}

TEST(ServerNodeTable, ItemDataNamesOnlyTheRecordsGivenOut) {
  ServerNodeTable table;
  EXPECT_EQ(table.Add(Server("one")), 1);
  EXPECT_EQ(table.Add(Server("two")), 2);
  struct Case {
    ServerNodeTable::NodeData data;
    const char* expected;  // null: no record
  };
  const Case cases[] = {
      {1, "one"}, {2, "two"},
      {0, nullptr},   // a group node
      {3, nullptr},   // one past the last record
      {-1, nullptr},  // no node carries a negative number
      {INTPTR_MAX, nullptr},
  };
  for (const Case& c : cases) {
    const std::shared_ptr<TLServerInfo> record = table.RecordOf(c.data);
    if (c.expected == nullptr) {
      EXPECT_EQ(record, nullptr) << c.data;
    } else {
      ASSERT_NE(record, nullptr) << c.data;
      EXPECT_EQ(record->Name, c.expected) << c.data;
    }
  }
}

TEST(ServerNodeTable, ClearForgetsTheNumbersButNotARecordHeldElsewhere) {
  ServerNodeTable table;
  const ServerNodeTable::NodeData data = table.Add(Server("chosen"));
  const std::shared_ptr<TLServerInfo> chosen = table.RecordOf(data);
  table.Clear();
  EXPECT_EQ(table.RecordOf(data), nullptr);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->Name, "chosen");
  // The rebuilt tree numbers its nodes from 1 again.
  EXPECT_EQ(table.Add(Server("next")), 1);
  EXPECT_EQ(table.RecordOf(1)->Name, "next");
}

}  // namespace
}  // namespace qg
