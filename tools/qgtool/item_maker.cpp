/*
 * Works in three steps that callers run in order: CompareFolders lists and digests both folders
 * into a FolderDiff, MakeItems copies or packs the changed files and describes each download as a
 * MadeItem, and AddItemsToList merges those into an existing list. Names stay UTF-8 with "/" while
 * they refer to the disk and get backslashes once they enter an item; GBK is used here only to
 * measure them. Failures detected here are raised as ItemError, and files already copied to the
 * publish folder by then are left there.
 */
#include "item_maker.hpp"

#include <pugixml.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "core/text_cut.hpp"
#include "archive/md5.hpp"
#include "list_values.hpp"
#include "platform/encoding.hpp"
#include "platform/path.hpp"

namespace qgtool {
namespace fs = std::filesystem;
namespace {

// What the launcher's fields hold, in GBK bytes.
constexpr std::size_t kTextCap = 60;
// These limits count GBK bytes, so a Chinese character takes two of them, although it is three
// bytes in the UTF-8 strings handled here.
constexpr std::size_t kSDirCap = 100;
constexpr std::size_t kFNameCap = 40;
constexpr std::size_t kDUrlCap = 100;

// Every regular file below `dir`, relative and "/"-separated, with its size.
std::map<std::string, std::int64_t> ListFiles(const std::string& dir) {
  std::error_code error;
  if (!fs::is_directory(dir, error)) throw ItemError("not a folder: " + dir);
  std::map<std::string, std::int64_t> files;
  // The default-constructed `end` is the past-the-end iterator. An error also ends the loop, so it
  // must be tested afterwards or a partly read folder would pass for a complete one.
  fs::recursive_directory_iterator it(dir, error), end;
  for (; !error && it != end; it.increment(error)) {
    // The map keeps the paths sorted, which gives FolderDiff::changed its order and makes the
    // first file of an archive predictable.
    if (it->is_regular_file()) files[fs::relative(it->path(), dir).generic_string()] = it->file_size();
  }
  if (error) throw ItemError("cannot read " + dir + ": " + error.message());
  return files;
}

// Digests files one after another and reports the bytes done of a total.
class Digester {
 public:
  Digester(std::int64_t total, DigestProgress progress) : total_(total), progress_(std::move(progress)) {}

  // `size` only scales the progress and does not limit what is read. With 1000 bytes done and a
  // 400-byte file at 50 percent, the callback gets 1000 + 400 * 50 / 100 = 1200.
  std::string Digest(const std::string& path, std::int64_t size) {
    try {
      const std::string digest = qg::MD5Print(qg::MD5File(qg::PathFromUtf8(path), [&](int percent) {
        if (progress_) progress_(done_ + size * percent / 100, total_);
      }));
      // Advanced only after the file is finished, because the callback above adds the current
      // file's share to done_ itself.
      done_ += size;
      return digest;
    } catch (const std::exception& error) {
      // Callers have to handle only ItemError, whatever the digest code throws.
      throw ItemError(error.what());
    }
  }

 private:
  std::int64_t total_;
  std::int64_t done_ = 0;
  DigestProgress progress_;
};

// The GBK form of a UTF-8 name, which the launcher's fields hold.
std::string Gbk(const std::string& utf8) {
  std::string gbk = qg::enc::Utf8ToGbk(utf8);
  // Converting back and comparing finds characters that GBK lacks, however the conversion replaced
  // them.
  if (qg::enc::GbkToUtf8(gbk) != utf8) throw ItemError("\"" + utf8 + "\" cannot be written in GBK");
  return gbk;
}

// A value of exactly `capacity` bytes passes. The message gives the GBK length, which can differ
// from the length of the UTF-8 text it quotes.
void RequireFits(const std::string& what, const std::string& utf8, std::size_t capacity) {
  const std::size_t bytes = Gbk(utf8).size();
  if (bytes > capacity) {
    throw ItemError(what + " \"" + utf8 + "\" has " + std::to_string(bytes) + " bytes; the launcher holds " +
                    std::to_string(capacity));
  }
}

// The item's text: the path, or as many of its last parts as fit behind
// "...\" (the file name always fits, being shorter than the text field).
std::string DisplayText(const std::string& backslashed_path) {
  if (Gbk(backslashed_path).size() <= kTextCap) return backslashed_path;
  // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the tail is the whole path.
  // `end` below then wraps to npos and the loop is skipped.
  std::string tail = backslashed_path.substr(backslashed_path.rfind('\\') + 1);
  // `end` is the backslash in front of the tail. In a\bb\c.txt it starts at 4 with the tail c.txt;
  // the next round finds the backslash at 1 and tries bb\c.txt. The loop adds one folder at a time
  // and stops before the text would exceed the cap.
  for (std::size_t end = backslashed_path.size() - tail.size() - 1; end != std::string::npos && end > 0;) {
    const std::size_t begin = backslashed_path.rfind('\\', end - 1);
    const std::string longer = backslashed_path.substr(begin == std::string::npos ? 0 : begin + 1);
    if (Gbk("...\\" + longer).size() > kTextCap) break;
    tail = longer;
    end = begin;
  }
  return "...\\" + tail;
}

// Works on its own copy, so the "/" form that is needed to open the file stays intact.
std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Keeps the trailing slash: "data/ui/a.txt" gives "data/ui/", and a file at the top gives "". The
// launcher joins SDir and FName without a separator, so the folder has to bring it along.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The exact rest of FolderOf, so that FolderOf(path) + NameOf(path) is the path again.
std::string NameOf(const std::string& path) { return path.substr(FolderOf(path).size()); }

// A short ASCII extension of `name` ("" when it has none or another kind),
// kept on the published file so that web servers give it a sensible type.
std::string Extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // At most five characters may follow the dot: ".html" is kept, ".config" is dropped. The length
  // also counts towards the limit of the download address.
  if (dot == std::string::npos || name.size() - dot > 6) return "";
  const std::string extension = name.substr(dot);
  const bool plain = std::all_of(extension.begin() + 1, extension.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  // all_of is true for an empty range, so a name that ends in a dot needs the size test to give
  // "".
  return plain && extension.size() > 1 ? qg::LowerAscii(extension) : "";
}

// Copies `source` into the publish folder as its digest + extension and
// gives the download address.
std::string Publish(const std::string& source, const std::string& digest, const std::string& extension,
                    const ItemOptions& options) {
  const std::string name = digest + extension;
  std::error_code error;
  // Overwriting is harmless to other items, since the same name means the same digest. Two equal
  // files with the same extension share one published copy.
  fs::copy_file(source, fs::path(options.publish_dir) / name, fs::copy_options::overwrite_existing, error);
  if (error) throw ItemError("cannot copy " + source + " into " + options.publish_dir + ": " + error.message());
  const std::string durl = options.base_url + "/" + name;
  // A 32-digit digest with ".rar" and the slash takes 37 bytes, which leaves 63 of the 100 for
  // base_url.
  RequireFits("the download address", durl, kDUrlCap);
  return durl;
}

MadeItem FileItem(const ChangedFile& file, const std::string& new_dir, const ItemOptions& options) {
  MadeItem item;
  item.sdir = Backslashed(FolderOf(file.path));
  item.fname = NameOf(file.path);
  // Checked before DisplayText runs: a name of at most 40 bytes plus the 4 of "...\" is sure to
  // fit into the 60 of the text.
  RequireFits("the folder", item.sdir, kSDirCap);
  RequireFits("the file name", item.fname, kFNameCap);
  item.text = DisplayText(item.sdir + item.fname);
  item.id = file.digest;
  item.check = !options.have_old || file.in_old ? 3 : 1;
  // The ID carries the digest in both modes, since it identifies the download; MD5 stays empty for
  // Check 1.
  if (item.check == 3) item.md5 = file.digest;
  item.durl = Publish(new_dir + "/" + file.path, file.digest, Extension(item.fname), options);
  item.covers = {item.sdir + item.fname};
  return item;
}

// One archive for the changed files of one folder. Its FName is the first
// of them: the launcher checks that file to tell whether the archive is due.
MadeItem ArchiveItem(const std::string& folder, const std::vector<const ChangedFile*>& files,
                     const std::string& new_dir, const ItemOptions& options, const RarPacker& pack) {
  // `files` is never empty, because MakeItems creates a folder's group together with its first
  // file. The names keep the path order of the diff.
  std::vector<std::string> names;
  for (const ChangedFile* file : files) names.push_back(NameOf(file->path));
  const std::string staging = (fs::path(options.publish_dir) / ".packing.rar").string();
  std::error_code ignored;
  // "rar a" adds to an archive that exists, so a leftover from an interrupted run would mix its
  // files into this one. That there is none to remove is the normal case, hence the ignored error.
  fs::remove(staging, ignored);
  pack(new_dir + "/" + folder, names, staging);
  // The total and size of 0 do not affect the digest, as no progress is reported for the archive.
  const std::string digest = Digester(0, nullptr).Digest(staging, 0);

  const ChangedFile& first = *files.front();
  MadeItem item;
  item.zip = true;
  item.sdir = Backslashed(folder);
  item.fname = names.front();
  RequireFits("the folder", item.sdir, kSDirCap);
  RequireFits("the file name", item.fname, kFNameCap);
  item.text = DisplayText(item.sdir.empty() ? item.fname : item.sdir.substr(0, item.sdir.size() - 1));
  item.id = digest;
  // One replaced file is enough for Check 3: with Check 1 an existing FName would keep the archive
  // from being applied.
  const bool any_in_old = std::any_of(files.begin(), files.end(), [](const ChangedFile* f) { return f->in_old; });
  item.check = !options.have_old || any_in_old ? 3 : 1;
  // MD5 describes the installed file FName, while the ID above is the digest of the archive. The
  // two differ for archives and must not be swapped.
  if (item.check == 3) item.md5 = first.digest;
  item.durl = Publish(staging, digest, ".rar", options);
  fs::remove(staging, ignored);
  // Lists each packed file, not just FName, so that AddItemsToList also drops older items for the
  // others.
  for (const std::string& name : names) item.covers.push_back(item.sdir + Backslashed(name));
  return item;
}

// A folder is known by its target "SDir + FName", compared as the launcher's
// file system does: without regard to ASCII case, "/" and "\" alike.
std::string TargetKey(const std::string& target) { return qg::LowerAscii(Backslashed(target)); }

}  // namespace

FolderDiff CompareFolders(const std::string& new_dir, const std::optional<std::string>& old_dir,
                          const DigestProgress& progress) {
  const std::map<std::string, std::int64_t> new_files = ListFiles(new_dir);
  const std::map<std::string, std::int64_t> old_files =
      old_dir ? ListFiles(*old_dir) : std::map<std::string, std::int64_t>();
  // Every new file is digested, and an old one where the sizes agree.
  std::int64_t total = 0;
  for (const auto& [path, size] : new_files) {
    const auto old = old_files.find(path);
    // A pair of equal size is read twice: 100 bytes in both folders add 200 to the total. This
    // must match the condition for digesting the old file below, or the progress would not end at
    // the total.
    total += size + (old != old_files.end() && old->second == size ? size : 0);
  }
  Digester digester(total, progress);
  FolderDiff diff;
  for (const auto& [path, size] : new_files) {
    const std::string digest = digester.Digest(new_dir + "/" + path, size);
    const auto old = old_files.find(path);
    const bool in_old = old != old_files.end();
    // The size test comes first and spares digesting an old file that must differ. Dereferencing
    // old_dir is fine here, since in_old can only be true when there is an old folder.
    if (in_old && old->second == size && digester.Digest(*old_dir + "/" + path, size) == digest) continue;
    diff.changed.push_back({path, digest, size, in_old});
  }
  for (const auto& [path, size] : old_files) {
    if (!new_files.count(path)) diff.only_in_old.push_back(path);
  }
  return diff;
}

void PackWithRar(const std::string& folder, const std::vector<std::string>& names, const std::string& archive) {
  // The child changes into `folder` before it runs rar, so a relative archive path would end up
  // there.
  const std::string absolute_archive = fs::absolute(archive).string();
  // "-ep" stores the names without paths, and "--" ends the switches, so a file name starting with
  // "-" is not read as one.
  std::vector<std::string> args = {"rar", "a", "-idq", "-ep", "--", absolute_archive};
  args.insert(args.end(), names.begin(), names.end());
  std::vector<char*> argv;
  // The pointers refer into `args`, which must not be changed from here until the exec.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) throw ItemError("cannot start rar");
  if (child == 0) {
    if (chdir(folder.c_str()) == 0) execvp("rar", argv.data());
    // Reached when chdir or execvp failed. _exit leaves without flushing the output buffers
    // inherited from the parent, which would otherwise be written twice.
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt waitpid, so it is called again until `status` is filled in.
  while (waitpid(child, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw ItemError(WIFEXITED(status) && WEXITSTATUS(status) == 127
                        ? "cannot run rar (is it installed?)"
                        : "rar failed on the files of " + folder);
  }
}

std::vector<MadeItem> MakeItems(const FolderDiff& diff, const std::string& new_dir, const ItemOptions& options,
                                const RarPacker& pack) {
  std::error_code error;
  fs::create_directories(options.publish_dir, error);
  if (error) throw ItemError("cannot create " + options.publish_dir + ": " + error.message());
  std::vector<MadeItem> items;
  if (!options.rar) {
    for (const ChangedFile& file : diff.changed) items.push_back(FileItem(file, new_dir, options));
    return items;
  }
  // Groups by the immediate folder, so a subfolder gets an archive of its own. The pointers refer
  // into diff.changed, which stays unchanged while they are used.
  std::map<std::string, std::vector<const ChangedFile*>> by_folder;
  for (const ChangedFile& file : diff.changed) by_folder[FolderOf(file.path)].push_back(&file);
  for (const auto& [folder, files] : by_folder) items.push_back(ArchiveItem(folder, files, new_dir, options, pack));
  return items;
}

std::string AddItemsToList(const std::string& plain_list, const std::vector<MadeItem>& items) {
  pugi::xml_document doc;
  if (plain_list.empty()) {
    doc.append_child("List");
  } else {
    // The default flags would drop the declaration and the comments, which a list edited by hand
    // should keep after saving.
    const pugi::xml_parse_result parsed = doc.load_buffer(
        plain_list.data(), plain_list.size(), pugi::parse_default | pugi::parse_declaration | pugi::parse_comments,
        pugi::encoding_utf8);
    if (!parsed) throw ItemError(std::string("the list is not a well-formed document: ") + parsed.description());
  }
  pugi::xml_node root = doc.document_element();
  if (!root) throw ItemError("the list has no root element");
  pugi::xml_node update = root.child("UpDate");
  if (!update) update = root.append_child("UpDate");

  // Holds the targets of all new items before the first old one is looked at. An archive covering
  // data\a.txt and data\b.txt thus replaces an old item for DATA\B.TXT as well.
  std::set<std::string> replaced;
  for (const MadeItem& item : items) {
    for (const std::string& target : item.covers) replaced.insert(TargetKey(target));
  }
  for (pugi::xml_node old = update.first_child(); old;) {
    // Fetched before the removal, which destroys the node and its link to the next one.
    pugi::xml_node next = old.next_sibling();
    const std::string target = std::string(old.attribute("SDir").value()) + old.attribute("FName").value();
    // Only elements are removed; a comment has no attributes and would give an empty target.
    if (old.type() == pugi::node_element && replaced.count(TargetKey(target))) update.remove_child(old);
    old = next;
  }
  // New items go behind the ones that were kept, in the order of `items`.
  for (const MadeItem& made : items) {
    pugi::xml_node item = update.append_child("Item");
    item.append_attribute("SDir") = made.sdir.c_str();
    item.append_attribute("FName") = made.fname.c_str();
    item.append_attribute("DUrl") = made.durl.c_str();
    item.append_attribute("ZIP") = made.zip ? "1" : "0";
    item.append_attribute("Check") = std::to_string(made.check).c_str();
    item.append_attribute("DType") = "0";
    item.append_attribute("Date") = "0";
    item.append_attribute("VAR") = "0";
    item.append_attribute("MD5") = made.md5.c_str();
    item.append_attribute("ID") = made.id.c_str();
    ReplaceElementText(item, made.text);
  }
  return SaveUtf8(doc);
}

}  // namespace qgtool
