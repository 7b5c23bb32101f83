// qgtool make-items: the update items of a new release of a client folder,
// added to a readable server list, with the files to publish.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

#include "command.hpp"
#include "item_maker.hpp"
#include "progress_line.hpp"

namespace qgtool {
namespace {

const char kUsage[] =
    "usage: qgtool make-items NEW_DIR --base-url URL [--old OLD_DIR] [--rar] [--out PUBLISH_DIR] [--list PLAIN.xml]";

// An unset old_dir means there is no earlier release to compare with; an unset list means the
// result goes to standard output.
struct MakeItemsArgs {
  std::string new_dir;
  std::optional<std::string> old_dir;
  std::optional<std::string> list;
  ItemOptions options;
};

// Returns nothing for any usage mistake. An option that lacks its value fails its own branch and
// falls through to the "--" test: with "--old" as the last argument has_value is false, so it is
// refused there and not taken as a folder.
std::optional<MakeItemsArgs> ParseArgs(const Args& args) {
  MakeItemsArgs parsed;
  parsed.options.publish_dir = "publish";
  Args positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--rar") parsed.options.rar = true;
    else if (args[i] == "--base-url" && has_value) parsed.options.base_url = args[++i];
    else if (args[i] == "--old" && has_value) parsed.old_dir = args[++i];
    else if (args[i] == "--out" && has_value) parsed.options.publish_dir = args[++i];
    else if (args[i] == "--list" && has_value) parsed.list = args[++i];
    else if (args[i].rfind("--", 0) == 0) return std::nullopt;
    else positional.push_back(args[i]);
  }
  if (positional.size() != 1 || parsed.options.base_url.empty()) return std::nullopt;
  while (!parsed.options.base_url.empty() && parsed.options.base_url.back() == '/') parsed.options.base_url.pop_back();
  parsed.new_dir = positional[0];
  // MakeItems receives the options but not the old folder's path, so this flag tells it whether
  // there was one.
  parsed.options.have_old = parsed.old_dir.has_value();
  return parsed;
}

// A file that cannot be opened gives an empty text and no error; RunMakeItems then starts from the
// same empty text as it does without --list.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int RunMakeItems(const Args& args) {
  const std::optional<MakeItemsArgs> parsed = ParseArgs(args);
  if (!parsed) return Fail(kUsage);
  // Without --list the items are the standard output; the progress then
  // goes to the error output.
  ProgressLine progress(parsed->list ? stdout : stderr);
  progress.Start("comparing");
  // The percentage is worked out in 64 bits and rounds down: 1 of 3 bytes gives 33. A total of 0
  // counts as 100, which also avoids dividing by zero.
  const DigestProgress digest_progress = [&](std::int64_t done, std::int64_t total) {
    progress.Update(total > 0 ? static_cast<int>(done * 100 / total) : 100, done);
  };
  try {
    // Compares the folders, makes items from the difference, then merges them into the existing
    // list text. The progress line is finished right after the comparison, before anything else is
    // printed.
    const FolderDiff diff = CompareFolders(parsed->new_dir, parsed->old_dir, digest_progress);
    progress.Finish();
    const std::vector<MadeItem> items = MakeItems(diff, parsed->new_dir, parsed->options);
    const std::string existing = parsed->list ? ReadText(*parsed->list) : std::string();
    const std::string list = AddItemsToList(existing, items);
    if (parsed->list) {
      // Opening with trunc empties the file, so the old list must already have been read into
      // `existing` above.
      std::ofstream out(*parsed->list, std::ios::binary | std::ios::trunc);
      out << list;
      // Closed before the test because buffered text may reach the disk only now; a failure while
      // flushing sets the stream's state and is caught by the next line.
      out.close();
      if (!out) return Fail("cannot write " + *parsed->list);
    } else {
      std::fputs(list.c_str(), stdout);
    }
    // These notes go through `progress`, which writes to the error output when there is no --list,
    // so they do not mix with the items on standard output.
    for (const std::string& path : diff.only_in_old) {
      progress.Message("note: " + path + " is only in the old folder; the launcher never removes files");
    }
    progress.Message(std::to_string(items.size()) + " update items for " + std::to_string(diff.changed.size()) +
                     " new or changed files; publish " + parsed->options.publish_dir + " at " +
                     parsed->options.base_url);
  } catch (const ItemError& error) {
    return Fail(error.what());
  }
  return 0;
}

}  // namespace
}  // namespace qgtool

QG_COMMAND("make-items",
           "NEW_DIR --base-url URL [--old OLD_DIR] [--rar] [--out PUBLISH_DIR] [--list PLAIN.xml]  (update items "
           "for what changed, files to publish in PUBLISH_DIR; adds them to PLAIN.xml for make-list)",
           qgtool::RunMakeItems);
