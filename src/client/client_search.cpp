#include "client/client_search.hpp"

#include <cstdint>
#include <utility>

#include "client/client_dir.hpp"
#include "platform/encoding.hpp"
#include "platform/fs.hpp"

namespace qg {

const char* const kNoClientFoundText = "没有找到合适的客户端";

namespace {

constexpr std::uint32_t kStatusIntervalMs = 100;

// Tick counts wrap after 49.7 days; comparing the difference keeps the
// throttle working across the wrap.
bool TickIsAfter(std::uint32_t now, std::uint32_t mark) {
  return static_cast<std::int32_t>(now - mark) > 0;
}

// Folders directly below a drive root that the search never enters.
bool IsSkippedBelowRoot(const Path& name) {
  return SameNameNoCase(name, u"WINDOWS") || SameNameNoCase(name, u"Documents and Settings");
}

// Folders that may be entered at all: "." names (including "." and "..")
// never are, nor links (see the header).
bool MayEnter(const DirEntry& entry) {
  return entry.is_directory && !entry.is_link && !entry.name.empty() && entry.name[0] != u'.';
}

}  // namespace

std::u16string ClientQuestionText(const Path& folder) {
  return folder + enc::GbkToUtf16("\r\n是否使用上面客户端作为默认的游戏客户端？\r\n选择“取消”将继续查找客户端。");
}

Path AcceptTypedClientFolder(const Path& text) {
  if (text.empty() || !fs::IsDirectory(text)) return Path();
  Path folder = WithTrailingBackslash(text);
  return CheckClientDir(folder, false) ? folder : Path();
}

ClientSearch::ClientSearch(DirectoryLister& lister, Hooks hooks)
    : lister_(lister), hooks_(std::move(hooks)), FNextStatusTick(hooks_.tick_count()) {}

bool ClientSearch::NextVisible(DirectoryCursor& cursor, DirEntry& entry) {
  while (cursor.Next(entry)) {
    if (!entry.hidden && !entry.system) return true;
  }
  return false;
}

void ClientSearch::ShowStatus(const std::u16string& text, bool throttled) {
  const std::uint32_t now = hooks_.tick_count();
  if (throttled && !TickIsAfter(now, FNextStatusTick)) return;
  hooks_.set_status(text);
  FNextStatusTick = now + kStatusIntervalMs;
}

Path ClientSearch::SearchDrives(const std::vector<Path>& roots) {
  Path found;
  for (const Path& root : roots) {
    if (!found.empty()) break;
    const auto cursor = lister_.Open(root);
    if (!cursor) continue;
    DirEntry entry;
    while (NextVisible(*cursor, entry)) {
      if (FStopped) break;
      ShowStatus(root, true);
      if (entry.is_directory && IsSkippedBelowRoot(entry.name)) continue;
      if (MayEnter(entry)) {
        found = SearchFolder(root + entry.name + u"\\");
        if (!found.empty()) break;
      }
      hooks_.pump_messages();
    }
  }
  ShowStatus(found.empty() ? enc::GbkToUtf16(kNoClientFoundText) : found, false);
  return found;
}

Path ClientSearch::SearchFolder(const Path& folder) {
  Path found;
  const auto cursor = lister_.Open(folder);
  ShowStatus(folder, true);
  bool has_data = false, has_map = false, has_wav = false;
  if (cursor) {
    DirEntry entry;
    while (NextVisible(*cursor, entry)) {
      if (FStopped) break;
      if (entry.is_directory && !entry.name.empty() && entry.name[0] != u'.') {
        // A linked "Data" still counts: only entering a link is avoided.
        has_data = has_data || SameNameNoCase(entry.name, u"Data");
        has_map = has_map || SameNameNoCase(entry.name, u"Map");
        has_wav = has_wav || SameNameNoCase(entry.name, u"Wav");
        if (MayEnter(entry)) {
          found = SearchFolder(folder + entry.name + u"\\");
          if (!found.empty()) break;
        }
      }
      hooks_.pump_messages();
    }
  }
  // Offered after everything below it, so deeper candidates come first. A
  // stopped search asks nothing more: the player has asked it to end.
  if (has_data && has_map && has_wav && !FStopped && ConfirmClient(folder)) found = folder;
  return found;
}

bool ClientSearch::ConfirmClient(const Path& folder) {
  if (!CheckClientDir(folder, false)) return false;
  return hooks_.ask_user(folder);
}

}  // namespace qg
