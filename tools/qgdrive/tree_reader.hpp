#pragma once
// Reading and choosing items of a tree view (SysTreeView32) in another
// process, 32-bit or of the driver's own bitness (see RemoteBuffer).
#include <windows.h>
#include <commctrl.h>

#include <optional>
#include <string>
#include <vector>

namespace qgdrive {

struct TreeItem {
  HTREEITEM handle = nullptr;
  std::wstring text;
  int level = 0;  // 0 for top-level items
  bool expanded = false;
  bool selected = false;
  bool has_children = false;
};

// Every item in display order (parents before their children), also the
// children of collapsed items. Empty when the items cannot be read.
std::optional<std::vector<TreeItem>> ReadTree(HWND tree);

// The item at a path of captions, e.g. {L"Group", L"Server"}.
std::optional<TreeItem> FindTreeItem(HWND tree, const std::vector<std::wstring>& path);

// Selects the item as the caret (the tree sends its selection notifications)
// and reports whether the tree's caret is that item afterwards.
bool SelectTreeItem(HWND tree, HTREEITEM item, UINT timeout_ms);

}  // namespace qgdrive
