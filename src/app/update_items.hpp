#pragma once
// The update items of the server list, owned by the main window.
//
// The one full update pass of a launcher gets a copy of the items at the end
// of its list step (its WM_LIST_READY) and walks that copy until it posts
// WM_UPDATE_DONE. List-only passes keep fetching the list every minute
// meanwhile, and a changed list is parsed again at once. The items of such a
// parse are dropped: the full pass would not apply them (it walks the items
// it was handed), and WM_UPDATE_DONE releases all items anyway. Before the
// full pass and after WM_UPDATE_DONE parses append to the items.
#include <vector>

#include "app/server_list.hpp"

namespace qg {

class UpdateItemList {
 public:
  // tmrStart started the full pass; its list step's parse fills the items.
  void FullPassStarted();
  // The items of one parse, in document order. Returns false when they
  // were dropped because the full pass walks the list.
  bool Append(const std::vector<TUpdateItem>& items);
  // End of a WM_LIST_READY: after the full pass's own one, it walks the list.
  void ListHandled();
  // WM_UPDATE_DONE: the full pass is over; the items are released.
  void FullPassDone();

  // What the full pass gets a copy of; its size is the overall bar's count.
  const std::vector<TUpdateItem>& items() const { return items_; }
  bool walked() const { return state_ == State::Walked; }

 private:
  enum class State { Open, FullPassListStep, Walked };
  State state_ = State::Open;
  std::vector<TUpdateItem> items_;
};

}  // namespace qg
