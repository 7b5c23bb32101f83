#pragma once
// The records behind the server nodes of the tree. A server node carries a
// number as its item data: its record's index here plus one, so that 0 (the
// data of every group node) and any number the table did not give out name
// no record. Portable: the item data is a plain integer here.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/list_records.hpp"

namespace qg {

class ServerNodeTable {
 public:
  using NodeData = std::intptr_t;  // a tree item's data (LPARAM)

  // Keeps `record` and returns the item data for its node (1, 2, ...).
  NodeData Add(std::shared_ptr<TLServerInfo> record);
  // The record of a node's item data; null for a group node or a number
  // that names no record of the current tree.
  std::shared_ptr<TLServerInfo> RecordOf(NodeData data) const;
  // The tree is being rebuilt: every number given out so far names nothing.
  // A record still held elsewhere (the chosen server) stays alive.
  void Clear() { records_.clear(); }

 private:
  std::vector<std::shared_ptr<TLServerInfo>> records_;
};

}  // namespace qg
