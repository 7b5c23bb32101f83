/*
 * Lists the items of a tree view in another process by sending it messages whose records lie in
 * that process's memory. ReadTree makes one RemoteBuffer and Walk reuses it for each item, so an
 * answer has to be read back before the next request overwrites it. FindTreeItem searches the
 * finished list by captions, while SelectTreeItem passes a handle straight to the tree. The list
 * is a snapshot: its handles mean something only while the tree keeps those items.
 */
#include "tree_reader.hpp"

#include <cstdint>

#include "messaging.hpp"
#include "remote_buffer.hpp"

namespace qgdrive {

namespace {

// TVITEMW as a 32-bit program lays it out.
struct TreeItemRecord32 {
  UINT mask;
  std::uint32_t hItem;
  UINT state;
  UINT stateMask;
  std::uint32_t pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  std::uint32_t lParam;
};
// Ten fields of four bytes without padding. The 64-bit TVITEMW takes 56 bytes, as its handle and
// pointers are wider and need alignment.
static_assert(sizeof(TreeItemRecord32) == 40);

constexpr int kMaxText = 512;
constexpr size_t kMaxItems = 100000;  // a guard against a tree that changes under us

// Handles travel in the message parameter and result themselves, so this step needs no remote
// memory. Root and caret queries start from no item and pass null.
HTREEITEM Next(HWND tree, HTREEITEM item, UINT relation) {
  return reinterpret_cast<HTREEITEM>(Query(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

// `Record` is TVITEMW or, for a 32-bit tree seen from a 64-bit driver,
// TreeItemRecord32.
template <typename Record>
bool ReadItemAs(HWND tree, RemoteBuffer& buffer, HTREEITEM handle, TreeItem& item) {
  Record request{};
  request.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_STATE | TVIF_CHILDREN;
  request.hItem = ToField<decltype(request.hItem)>(handle);
  request.stateMask = TVIS_EXPANDED | TVIS_SELECTED;
  // The text area follows the record directly, at offset 40 for the 32-bit layout, and the address
  // must be one that is valid in the tree's process.
  request.pszText = ToField<decltype(request.pszText)>(buffer.address() + sizeof(Record));
  request.cchTextMax = kMaxText;
  // Ends the text area at its first character, so the caption of the item read before cannot pass
  // for this one's if the tree writes nothing there.
  wchar_t empty = 0;
  if (!buffer.Write(0, &request, sizeof request) || !buffer.Write(sizeof request, &empty, sizeof empty)) return false;
  if (Query(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(buffer.address())) == 0) return false;

  Record answer{};
  if (!buffer.Read(0, &answer, sizeof answer)) return false;
  // Zero-filled, so a null text pointer in the answer gives an empty caption.
  std::wstring text(kMaxText, L'\0');
  // The tree may point pszText at its own copy instead of filling ours.
  const void* answer_text = FromField(answer.pszText);
  if (answer_text != nullptr && !buffer.ReadAt(answer_text, text.data(), kMaxText * sizeof(wchar_t))) {
    if (!buffer.Read(sizeof request, text.data(), kMaxText * sizeof(wchar_t))) return false;
  }
  // The search is bounded because a caption that fills all 512 characters has no terminator in the
  // copy.
  text.resize(wcsnlen(text.data(), kMaxText));

  item.handle = handle;
  item.text = text;
  item.expanded = (answer.state & TVIS_EXPANDED) != 0;
  item.selected = (answer.state & TVIS_SELECTED) != 0;
  item.has_children = answer.cChildren != 0;
  return true;
}

bool ReadItem(HWND tree, RemoteBuffer& buffer, HTREEITEM handle, TreeItem& item) {
  return buffer.layout() == Layout::kWow64 ? ReadItemAs<TreeItemRecord32>(tree, buffer, handle, item)
                                           : ReadItemAs<TVITEMW>(tree, buffer, handle, item);
}

// Siblings are handled by the loop and children by recursion, which puts each parent before its
// children. One unreadable item ends the whole walk with false, and ReadTree then drops the
// partial list.
bool Walk(HWND tree, RemoteBuffer& buffer, HTREEITEM first, int level, std::vector<TreeItem>& items) {
  for (HTREEITEM handle = first; handle != nullptr; handle = Next(tree, handle, TVGN_NEXT)) {
    // `items` is shared by all levels, so the limit holds for the whole tree and also stops a
    // sibling chain that never ends.
    if (items.size() >= kMaxItems) return false;
    TreeItem item;
    if (!ReadItem(tree, buffer, handle, item)) return false;
    item.level = level;
    items.push_back(item);
    HTREEITEM child = Next(tree, handle, TVGN_CHILD);
    if (child != nullptr && !Walk(tree, buffer, child, level + 1, items)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<TreeItem>> ReadTree(HWND tree) {
  // Room for the larger record (TVITEMW) and the text.
  RemoteBuffer buffer(tree, sizeof(TVITEMW) + (kMaxText + 1) * sizeof(wchar_t));
  if (!buffer.ok()) return std::nullopt;
  std::vector<TreeItem> items;
  // An empty tree has no root item; Walk then succeeds at once and the result is an empty list,
  // not nullopt.
  if (!Walk(tree, buffer, Next(tree, nullptr, TVGN_ROOT), 0, items)) return std::nullopt;
  return items;
}

std::optional<TreeItem> FindTreeItem(HWND tree, const std::vector<std::wstring>& path) {
  std::optional<std::vector<TreeItem>> items = ReadTree(tree);
  if (!items || path.empty()) return std::nullopt;
  // Walk the display order, keeping the captions of the current ancestors.
  std::vector<std::wstring> ancestors;
  for (const TreeItem& item : *items) {
    // Cuts back to the item's parents. After "Group" at level 0 and "Server" at level 1, another
    // item at level 0 resizes to 0 and drops both before its own caption is added.
    ancestors.resize(static_cast<size_t>(item.level));
    ancestors.push_back(item.text);
    // Compares the full path from the top level; where captions repeat, the first match in display
    // order wins.
    if (ancestors == path) return item;
  }
  return std::nullopt;
}

bool SelectTreeItem(HWND tree, HTREEITEM item, UINT timeout_ms) {
  if (!SendWithTimeout(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item), timeout_ms)) return false;
  // A delivered message does not prove the selection, since the tree's parent may refuse the
  // change, so the caret is asked for afterwards.
  return Next(tree, nullptr, TVGN_CARET) == item;
}

}  // namespace qgdrive
