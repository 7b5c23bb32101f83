#pragma once
// Update items for a new release of a client folder. The new folder is
// compared with the old one (or, without an old one, taken whole); every
// file that is new or changed gets an item, optionally packed per folder
// into a RAR archive, and the files to publish are copied into a folder that
// the web server serves at the base address, each named by its digest (so a
// newer release never overwrites a file players may still be fetching).
//
// Check modes: a changed file, or any file when there is no old folder, is
// Check 3 with the new file's digest in MD5, so the launcher replaces every
// other version it finds; a file the old folder did not have is Check 1.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qgtool {

struct ItemError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A file of the new folder that players need.
struct ChangedFile {
  std::string path;    // relative, "/"-separated, UTF-8 (as on disk)
  std::string digest;  // of the new file
  std::int64_t size = 0;
  bool in_old = false;  // the old folder has this file, with other content
};

struct FolderDiff {
  std::vector<ChangedFile> changed;        // sorted by path
  std::vector<std::string> only_in_old;    // files the launcher cannot remove
};

// Called while digesting with the bytes digested so far of all there are.
using DigestProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// Compares the folders by size and digest. Without `old_dir` every file of
// `new_dir` is changed. Throws ItemError when a folder cannot be read.
FolderDiff CompareFolders(const std::string& new_dir, const std::optional<std::string>& old_dir,
                          const DigestProgress& progress = nullptr);

struct ItemOptions {
  std::string base_url;     // where publish_dir is served, without a trailing "/"
  std::string publish_dir;  // created if missing
  bool rar = false;         // pack the changed files of each folder into one archive
  bool have_old = false;    // an old folder was compared
};

// One update item in the readable form (UTF-8 values), ready for make-list.
struct MadeItem {
  std::string text, sdir, fname, durl, md5, id;
  bool zip = false;
  int check = 3;
  std::vector<std::string> covers;  // SDir + FName of every file it installs
};

// Runs `rar` to pack `names` (relative to `folder`) into `archive`; throws
// ItemError on failure. Replaceable for tests.
using RarPacker = std::function<void(const std::string& folder, const std::vector<std::string>& names,
                                     const std::string& archive)>;
void PackWithRar(const std::string& folder, const std::vector<std::string>& names, const std::string& archive);

// Makes the items for `diff` (files under `new_dir`) and copies what they
// download into options.publish_dir. Throws ItemError for a name the
// launcher cannot hold (not GBK, longer than its field) or a failed copy.
std::vector<MadeItem> MakeItems(const FolderDiff& diff, const std::string& new_dir, const ItemOptions& options,
                                const RarPacker& pack = PackWithRar);

// Adds `items` to the UpDate element of the readable list `plain_list`
// (UTF-8; an empty text starts a list of its own). Items already there that
// install one of the same files are removed first: left in place, their
// Check 3 would put the older file back. Gives the new readable list.
std::string AddItemsToList(const std::string& plain_list, const std::vector<MadeItem>& items);

}  // namespace qgtool
