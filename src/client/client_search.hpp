#pragma once
// The client finder's automatic search: walks the chosen drives for a folder
// with "Data", "Map" and "Wav" subfolders that passes the client folder test,
// and asks the player about each one. It runs on the user-interface thread and
// keeps the window alive by pumping messages after every entry; a stop request
// (a second click on the find button, or closing the dialog) arrives through
// that pump and is seen before the next entry.
//
// Links (symbolic links, junctions, other reparse points) are never entered:
// a link back to an ancestor would otherwise make the walk endless, and the
// folders a link points to are normally reachable on a fixed drive anyway.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dir_list.hpp"
#include "platform/path.hpp"

namespace qg {

// Status shown when a search ends without a folder (also after a stop).
extern const char* const kNoClientFoundText;

// The three-line question of the confirmation message box (UTF-16: it
// names the folder).
std::u16string ClientQuestionText(const Path& folder);

// The finder's OK: the folder as typed (not trimmed) must name an existing
// folder that passes the client folder test once a "\" is appended. Returns
// that folder with its "\", or "" when it is refused.
Path AcceptTypedClientFolder(const Path& text);

class ClientSearch {
 public:
  struct Hooks {
    std::function<void()> pump_messages;                   // process pending window messages
    std::function<void(const std::u16string&)> set_status;  // the dialog's status line
    std::function<bool(const Path& folder)> ask_user;        // true on OK
    std::function<std::uint32_t()> tick_count;             // the system's millisecond tick
  };

  ClientSearch(DirectoryLister& lister, Hooks hooks);

  // Searches every root ("C:\") in order until a folder is accepted; returns
  // it, or "" when nothing was accepted or the search was stopped. Ends with
  // an unthrottled status: the folder, or kNoClientFoundText.
  Path SearchDrives(const std::vector<Path>& roots);

  // Status line; a throttled call shows nothing within 100 ms of the last shown text.
  void ShowStatus(const std::u16string& text, bool throttled);

  // The stop flag: set while no search runs or once a stop has been
  // requested. A search runs only after Start() and unwinds at its next
  // entry after Stop().
  void Start() { FStopped = false; }
  void Stop() { FStopped = true; }
  bool Stopped() const { return FStopped; }

 private:
  // Searches below `folder` (ending in "\"), then offers `folder` itself.
  Path SearchFolder(const Path& folder);
  bool ConfirmClient(const Path& folder);
  // The next entry that is neither hidden nor system.
  static bool NextVisible(DirectoryCursor& cursor, DirEntry& entry);

  DirectoryLister& lister_;
  Hooks hooks_;
  bool FStopped = true;
  std::uint32_t FNextStatusTick;
};

}  // namespace qg
