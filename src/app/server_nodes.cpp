#include "app/server_nodes.hpp"

#include <utility>

namespace qg {

ServerNodeTable::NodeData ServerNodeTable::Add(std::shared_ptr<TLServerInfo> record) {
  records_.push_back(std::move(record));
  return static_cast<NodeData>(records_.size());
}

std::shared_ptr<TLServerInfo> ServerNodeTable::RecordOf(NodeData data) const {
  if (data <= 0 || static_cast<std::size_t>(data) > records_.size()) return nullptr;
  return records_[static_cast<std::size_t>(data) - 1];
}

}  // namespace qg
