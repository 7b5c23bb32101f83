/*
 * A three-state gate on the update items: once a full pass's list step is handled, appends are
 * refused until FullPassDone.
 */
#include "app/update_items.hpp"

namespace qg {

void UpdateItemList::FullPassStarted() { state_ = State::FullPassListStep; }

bool UpdateItemList::Append(const std::vector<TUpdateItem>& items) {
  if (state_ == State::Walked) return false;
  items_.insert(items_.end(), items.begin(), items.end());
  return true;
}

void UpdateItemList::ListHandled() {
  // A list handled while Open must not block later appends.
  if (state_ == State::FullPassListStep) state_ = State::Walked;
}

void UpdateItemList::FullPassDone() {
  state_ = State::Open;
  items_.clear();
  items_.shrink_to_fit();
}

}  // namespace qg
