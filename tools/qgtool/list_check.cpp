/*
 * Checks a server list twice over: ParseServerList reads it as the launcher does, while a second
 * parse into an XML tree keeps the places and the uncut values. CheckListDocument first decodes
 * the tree in place, then compares both views and tests each item's fields, collecting problems
 * through a Reporter into ListCheck::problems. CheckDownloads may follow on the same ListCheck; it
 * fetches the items and adds to those problems. DescribeList and DescribeProblems print the
 * results. Parsed fields are GBK, while the reported text is UTF-8.
 */
#include "list_check.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "app/config_codec.hpp"
#include "core/text_cut.hpp"
#include "archive/md5.hpp"
#include "archive/unrar.hpp"
#include "list_values.hpp"
#include "platform/encoding.hpp"
#include "platform/fs.hpp"
#include "platform/path.hpp"
#include "platform/relative_path.hpp"
#include "update/album_download.hpp"
#include "platform/http_client.hpp"
#include "update/http_download.hpp"
#include "update/update_report.hpp"
#include "update/update_run.hpp"

namespace qgtool {
namespace {

// Parsed fields and decoded values are GBK and pass through here or Quoted before they enter a
// message.
std::string Utf8(const std::string& gbk) { return qg::enc::GbkToUtf8(gbk); }
std::string Quoted(const std::string& gbk) { return "\"" + Utf8(gbk) + "\""; }

// Exactly the four characters that XML counts as white space, whatever the locale.
bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Text made up of white space alone gives "", since both ends meet.
std::string TrimXmlSpace(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsXmlSpace(text[begin])) ++begin;
  while (end > begin && IsXmlSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Accepts both letter cases, as the digest comparisons in this code ignore case.
bool IsDigest(const std::string& text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// "line 3, column 7" of a byte offset.
std::string LineAndColumn(const std::string& document, std::size_t offset) {
  // An offset behind the end counts as the end, so the iterators below stay within the document.
  offset = std::min(offset, document.size());
  const std::size_t line = 1 + std::count(document.begin(), document.begin() + offset, '\n');
  const std::size_t line_start = document.rfind('\n', offset == 0 ? 0 : offset - 1);
  const std::size_t column = line_start == std::string::npos || offset == 0 ? offset + 1 : offset - line_start;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Appends to a list it does not own and which must outlive it. Problems keep the order in which
// the checks find them.
class Reporter {
 public:
  explicit Reporter(std::vector<ListProblem>& problems) : problems_(problems) {}
  void Error(const std::string& where, const std::string& what) { problems_.push_back({Severity::kError, where, what}); }
  void Warning(const std::string& where, const std::string& what) {
    problems_.push_back({Severity::kWarning, where, what});
  }

 private:
  std::vector<ListProblem>& problems_;
};

// --- the encoded values -----------------------------------------------------

// Decodes every encoded value in place, so the document becomes the readable
// form, and remembers each decoded value (GBK) by its place.
class ValueDecoder {
 public:
  explicit ValueDecoder(Reporter& report) : report_(report) {}

  void operator()(const ListValue& value) {
    std::string encoded;
    if (value.attribute) {
      // A missing attribute reads as an empty string and goes on to the decoder like a written
      // empty one; only element text is trimmed.
      encoded = value.element.attribute(value.attribute).value();
    } else {
      bool holds_elements = false;
      encoded = TrimXmlSpace(ElementText(value.element, holds_elements));
      // Returning here leaves the child elements untouched; replacing the text would be wrong for
      // an element that has structure.
      if (holds_elements) return report_.Error(value.Where(), "holds elements instead of text");
      if (encoded.empty()) {
        if (!value.may_be_empty) report_.Error(value.Where(), "has no text");
        // Empty text is never decoded or recorded, so Decoded gives nullptr for it even where it
        // is allowed.
        return;
      }
    }
    const std::optional<std::string> decoded = qg::DecodeConfigValue(encoded);
    if (!decoded) return report_.Error(value.Where(), "does not decode (" + Describe(encoded) + ")");
    // The key is the wording of Where(), such as "update item 3, attribute SDir". CheckCuts and
    // CheckServers build the same words to look a value up, so changing the wording on one side
    // silently disables their length checks.
    decoded_[value.Where()] = *decoded;

    const std::string readable = Utf8(*decoded);
    // Converting there and back shows whether the text survives. NUL is tested separately because
    // set_value below takes a C string and would stop at it.
    if (decoded->find('\0') != std::string::npos || qg::enc::Utf8ToGbk(readable) != *decoded) {
      report_.Warning(value.Where(), "decodes to bytes that are not GBK text; the readable form cannot show them exactly");
    }
    // From here on the tree holds UTF-8, whose lengths are no longer those of the launcher's GBK
    // fields. Checks of a length must use Decoded instead.
    if (value.attribute) {
      value.element.attribute(value.attribute).set_value(readable.c_str());
    } else {
      ReplaceElementText(value.element, readable);
    }
  }

  // The decoded value at `where` (ListValue::Where), if it decoded.
  const std::string* Decoded(const std::string& where) const {
    // The pointer refers into the map and stays valid as long as this decoder lives. nullptr means
    // that the value was missing, empty or did not decode.
    auto found = decoded_.find(where);
    return found == decoded_.end() ? nullptr : &found->second;
  }

 private:
  static std::string Describe(const std::string& encoded) {
    if (encoded.empty()) return "it is empty";
    // Shows at most the first 24 bytes, so that a damaged long value does not flood the message.
    return encoded.size() > 24 ? "\"" + encoded.substr(0, 24) + "...\"" : "\"" + encoded + "\"";
  }

  Reporter& report_;
  std::map<std::string, std::string> decoded_;
};

// --- paths --------------------------------------------------------------------

bool IsReservedDeviceName(std::u16string name) {
  // Windows reserves these names with any extension as well, so "con.txt" is cut to "con" and then
  // matches.
  const std::size_t dot = name.find(u'.');
  if (dot != std::u16string::npos) name.resize(dot);
  while (!name.empty() && name.back() == u' ') name.pop_back();
  // Only ASCII letters are raised, which is enough for the names compared below.
  for (char16_t& c : name) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  if (name == u"CON" || name == u"PRN" || name == u"AUX" || name == u"NUL") return true;
  // COM1 to COM9 and LPT1 to LPT9 match; COM0 and COM10 do not.
  return name.size() == 4 && (name.rfind(u"COM", 0) == 0 || name.rfind(u"LPT", 0) == 0) && name[3] >= u'1' &&
         name[3] <= u'9';
}

// Why `name` (one path component) is no valid Windows file name, or "".
std::string WindowsNameFault(const std::u16string& name) {
  // `name` must not be empty, since back() is called below; PathFault skips empty components for
  // that reason.
  for (char16_t c : name) {
    if (c < 0x20) return "holds a control character";
    if (std::u16string_view(u"<>:\"|?*").find(c) != std::u16string_view::npos) {
      return "holds one of the characters < > : \" | ? *";
    }
  }
  if (name.back() == u'.' || name.back() == u' ') return "ends in a dot or a blank, which Windows drops";
  if (IsReservedDeviceName(name)) return "is a device name of Windows";
  return "";
}

// Why the relative GBK path is no usable place in the client folder, or "".
std::string PathFault(const std::string& gbk_path) {
  // Containment is tested before the single names, so a path that climbs out of the folder is
  // reported as such and not for its dots.
  if (!qg::IsContainedRelativePath(gbk_path)) return "leaves the client folder";
  // The second byte of a GBK character can have the value of a backslash. Splitting the bytes
  // would cut such characters in two; in UTF-16 a separator is unambiguous.
  const std::u16string wide = qg::enc::GbkToUtf16(gbk_path);
  std::size_t begin = 0;
  // "<=" lets an empty rest through once and then ends: "a\b" gives components at 0 and 2, after
  // which begin is 4. An empty path passes without a fault.
  while (begin <= wide.size()) {
    std::size_t end = wide.find_first_of(u"\\/", begin);
    if (end == std::u16string::npos) end = wide.size();
    const std::u16string name = wide.substr(begin, end - begin);
    // Doubled and trailing separators give empty components, which are no fault.
    if (!name.empty()) {
      const std::string fault = WindowsNameFault(name);
      // Only the first faulty component is named.
      if (!fault.empty()) return "\"" + qg::enc::GbkToUtf8(qg::enc::Utf16ToGbk(name)) + "\" " + fault;
    }
    begin = end + 1;
  }
  return "";
}

// --- update items ---------------------------------------------------------------

constexpr qg::CheckMode kWhenMissing = qg::CheckMode::kWhenMissing;
constexpr qg::CheckMode kUnlessListed = qg::CheckMode::kUnlessDigestListed;

// The digit of the Check attribute that gave the mode.
int CheckDigit(const qg::TUpdateItem& item) { return static_cast<int>(item.Check); }

// The comparison ignores case, so "self" counts too. The name is special only together with Check
// 3; with Check 1 it is an ordinary file.
bool IsSelf(const qg::TUpdateItem& item) { return qg::EqualNoCase(item.FName, "SELF"); }

// Tests one parsed item at a time against the rules of the launcher. The checks do not depend on
// each other, so one item can yield several problems.
class ItemChecker {
 public:
  ItemChecker(Reporter& report, const qg::Settings& settings) : report_(report), settings_(settings) {}

  void Check(const qg::TUpdateItem& item, const std::string& where) {
    // Set before anything else, because Error and Warning take the place from here.
    where_ = where;
    CheckModes(item);
    // With Check 3 SELF stands for the launcher itself, so SDir + FName is no path to be tested.
    if (!(IsSelf(item) && item.Check == kUnlessListed)) CheckPaths(item);
    CheckId(item);
    CheckAddress(item);
    CheckDigests(item);
  }

 private:
  void Error(const std::string& what) { report_.Error(where_, what); }
  void Warning(const std::string& what) { report_.Warning(where_, what); }

  void CheckModes(const qg::TUpdateItem& item) {
    if (item.Check == qg::CheckMode::kNever || item.Check == qg::CheckMode::kNeverToo) {
      Warning("Check " + std::to_string(CheckDigit(item)) + ": the launcher never applies this item");
    }
    // The rules below concern SELF only; other items may combine Check 1 or 3 with ZIP freely.
    if (!IsSelf(item)) return;
    if (item.Check == kWhenMissing) {
      Error("Check 1 installs an ordinary file named SELF; the launcher replaces itself only with Check 3");
    } else if (item.Check == kUnlessListed && item.ZIP) {
      Error("a SELF item cannot be an archive (ZIP 1): the launcher would replace itself with the archive");
    }
  }

  void CheckPaths(const qg::TUpdateItem& item) {
    const qg::Path sdir = qg::PathFromGbk(item.SDir);
    if (!sdir.empty() && qg::LastPathSeparator(sdir) != sdir.size() - 1) {
      Error("SDir " + Quoted(item.SDir) + " must end in a backslash: the launcher puts FName directly behind it (" +
            Quoted(item.SDir + item.FName) + ")");
    }
    // Tests the joined text, as the launcher uses it; a fault may arise only where the two parts
    // meet.
    const std::string fault = PathFault(item.SDir + item.FName);
    if (!fault.empty()) Error("SDir + FName " + Quoted(item.SDir + item.FName) + ": " + fault);
    // An archive brings its own file names and can still be unpacked, hence only a warning there.
    if (item.FName.empty()) {
      if (item.ZIP) {
        Warning("FName is empty: the launcher cannot tell that the archive was applied and fetches it in every run");
      } else {
        Error("FName is empty: there is no file to install");
      }
    }
  }

  void CheckId(const qg::TUpdateItem& item) {
    // The digest of the finished download is compared with the ID, so a malformed one turns every
    // download away.
    if (!IsDigest(item.ID)) {
      Error("ID " + Quoted(item.ID) + " is not 32 hexadecimal digits: no download can match it");
    }
  }

  void CheckAddress(const qg::TUpdateItem& item) {
    if (item.DType == qg::Channel::kAlbum) {
      // The marker comes from the settings, so the verdict on the same list can change with them.
      if (item.DUrl.find(settings_.album_marker) == std::string::npos) {
        Error("DUrl " + Quoted(item.DUrl) + " does not contain the album marker " + Quoted(settings_.album_marker) +
              ": the album channel refuses it (code 100)");
      }
      return;
    }
    // No result means that the address cannot be split at all, while port 0 means that it was
    // split but its port is unusable. Each gets its own message.
    const std::optional<qg::DirectAddress> address = qg::SplitDirectAddress(item.DUrl);
    if (!address) {
      Error("DUrl " + Quoted(item.DUrl) + " is no http://host[:port]/path address: the direct channel refuses it (code 102)");
    } else if (address->port == 0) {
      Error("DUrl " + Quoted(item.DUrl) + " names no port from 1 to 65535: the connection always fails");
    }
  }

  void CheckDigests(const qg::TUpdateItem& item) {
    // The MD5 list only matters for Check 3; other modes may hold anything there.
    if (item.Check != kUnlessListed) return;
    std::size_t begin = 0;
    // Splits at ";" and, by "<=", also takes the last entry. Empty entries, as in "a;;b" or behind
    // a final ";", are skipped.
    while (begin <= item.MD5.size()) {
      std::size_t end = item.MD5.find(';', begin);
      if (end == std::string::npos) end = item.MD5.size();
      const std::string entry = item.MD5.substr(begin, end - begin);
      if (!entry.empty() && !IsDigest(entry)) Warning("MD5 entry " + Quoted(entry) + " is no digest and never matches");
      begin = end + 1;
    }
    // Also true for a list of nothing but semicolons, which holds no digest either.
    if (item.MD5.find_first_not_of(';') == std::string::npos) {
      // This and the next warning exclude each other, so an empty list is not reported twice.
      Warning("Check 3 with an empty MD5: the launcher fetches this item in every run");
    } else if (!item.ZIP && IsDigest(item.ID) && !qg::DigestInList(item.ID, item.MD5)) {
      // Archives are left out because their ID is the digest of the archive and not of an
      // installed file. A malformed ID is left out because CheckId has already reported it.
      Warning("the installed file's digest (the ID) is not in MD5: the launcher fetches this item in every run");
    }
  }

  Reporter& report_;
  const qg::Settings& settings_;
  std::string where_;
};

// `index` counts the items that were kept, while the number shown counts the elements in the
// document. If the first element was dropped, items[0] is "update item 2", which is where the
// maintainer of the list finds it.
std::string ItemWhere(const qg::ParsedList& parsed, std::size_t index) {
  return "update item " + std::to_string(parsed.item_places[index] + 1) + " (" + Utf8(parsed.items[index].DisplayName) +
         ")";
}

// Items with the same ID share their download temp file; two different
// addresses cannot both deliver a file with that one digest.
void CheckDuplicateIds(const qg::ParsedList& parsed, Reporter& report) {
  // Maps an ID in lower case to the first item that has it. Later ones are all compared with that
  // first one, so three equal items give two problems.
  std::map<std::string, std::size_t> first_with_id;
  for (std::size_t i = 0; i < parsed.items.size(); ++i) {
    const qg::TUpdateItem& item = parsed.items[i];
    // Two empty IDs are no duplicates; CheckId reports each of them.
    if (item.ID.empty()) continue;
    auto [first, inserted] = first_with_id.emplace(qg::LowerAscii(item.ID), i);
    if (inserted) continue;
    const qg::TUpdateItem& other = parsed.items[first->second];
    const std::string same = "has the same ID as " + ItemWhere(parsed, first->second);
    // The addresses must agree byte for byte; a difference in letter case alone already counts as
    // another address.
    if (other.DUrl == item.DUrl) {
      report.Warning(ItemWhere(parsed, i), same + ": the same file is fetched once for each");
    } else {
      report.Error(ItemWhere(parsed, i), same + " but another DUrl: two different files cannot have one digest");
    }
  }
}

// Values longer than a field holds are cut by the launcher. A cut name only
// looks wrong; a cut path, address or digest points somewhere else.
void CheckCuts(const qg::ParsedList& parsed, const ValueDecoder& values, pugi::xml_node update, Reporter& report) {
  // Comments between the items are left out, so that `place` counts elements only.
  std::vector<pugi::xml_node> elements;
  for (pugi::xml_node node : update.children()) {
    if (node.type() == pugi::node_element) elements.push_back(node);
  }
  for (std::size_t i = 0; i < parsed.items.size(); ++i) {
    const qg::TUpdateItem& item = parsed.items[i];
    const std::size_t place = parsed.item_places[i];
    const std::string at = "update item " + std::to_string(place + 1);
    // Measures the decoded GBK bytes, since the tree has been rewritten in UTF-8 by now. A value
    // that did not decode counts as 0 and so is never reported as cut.
    const auto decoded_size = [&](const char* attribute) {
      const std::string* value = values.Decoded(attribute ? at + ", attribute " + attribute : at);
      return value ? value->size() : 0;
    };
    // MD5 and ID are written without encoding, so their length can be taken straight from the
    // document.
    const auto plain_size = [&](const char* attribute) {
      return place < elements.size() ? std::string(elements[place].attribute(attribute).value()).size() : 0;
    };
    // `written` is the length in the document and `kept` what the parsed field still holds. The
    // limits are thus taken from the parser's result and need not be repeated here.
    const struct {
      const char* field;
      std::size_t written;
      std::size_t kept;
      bool names_only;
    } fields[] = {
        {"the text", decoded_size(nullptr), item.DisplayName.size(), true},
        {"SDir", decoded_size("SDir"), item.SDir.size(), false},
        {"FName", decoded_size("FName"), item.FName.size(), false},
        {"DUrl", decoded_size("DUrl"), item.DUrl.size(), false},
        {"MD5", plain_size("MD5"), item.MD5.size(), false},
        {"ID", plain_size("ID"), item.ID.size(), false},
    };
    for (const auto& field : fields) {
      // A text of 70 bytes of which 60 arrive is reported; equal lengths mean that nothing was
      // lost.
      if (field.written <= field.kept) continue;
      const std::string what = std::string(field.field) + " has " + std::to_string(field.written) +
                               " bytes; the launcher keeps only the first " + std::to_string(field.kept);
      if (field.names_only) {
        report.Warning(ItemWhere(parsed, i), what);
      } else {
        report.Error(ItemWhere(parsed, i), what);
      }
    }
  }
}

// --- servers ------------------------------------------------------------------------

std::size_t ElementCount(pugi::xml_node parent) {
  // Adds 1 for an element and 0 for a comment or text.
  std::size_t count = 0;
  for (pugi::xml_node node : parent.children()) count += node.type() == pugi::node_element;
  return count;
}

// An entry with an empty name is an unused slot.
std::size_t StoredEntries(const qg::TLServerInfo& server) {
  return std::count_if(server.Entries.begin(), server.Entries.end(),
                       [](const qg::TLServerEntry& entry) { return !entry.Name.empty(); });
}

void CheckServers(const qg::ParsedList& parsed, const ValueDecoder& values, pugi::xml_node server_list,
                  Reporter& report) {
  // g and s advance only on elements, in step with the parsed groups and servers. Elements beyond
  // what was parsed are skipped, which keeps the indexes in range.
  std::size_t g = 0;
  for (pugi::xml_node group : server_list.children()) {
    if (group.type() != pugi::node_element || g >= parsed.groups.size()) continue;
    std::size_t s = 0;
    for (pugi::xml_node server : group.children()) {
      if (server.type() != pugi::node_element || s >= parsed.groups[g].Servers.size()) continue;
      const qg::TLServerInfo& info = *parsed.groups[g].Servers[s];
      // Must match the wording under which ValueDecoder stored the name. The server's name is
      // added only for the message, in `where`.
      const std::string at = "group " + std::to_string(g + 1) + ", server " + std::to_string(s + 1);
      const std::string where = at + " (" + Utf8(info.Name) + ")";
      const std::string* name = values.Decoded(at + ", attribute Name");
      if (name && name->size() > info.Name.size()) {
        report.Warning(where, "the name has " + std::to_string(name->size()) + " bytes; the launcher shows only the first " +
                                  std::to_string(info.Name.size()));
      }
      const std::size_t written = ElementCount(server);
      const std::size_t stored = StoredEntries(info);
      // With 10 entries written and 8 stored, the message says that 2 of its 10 are left out.
      if (written > stored) {
        report.Warning(where, std::to_string(written - stored) + " of its " + std::to_string(written) +
                                  " entries are left out (an empty name or address, or more than 8)");
      }
      ++s;
    }
    ++g;
  }
}

// --- downloads --------------------------------------------------------------------

// Passes the channel's reports on and keeps its last status text.
class StatusCapture : public qg::UpdateSink {
 public:
  // `next` must outlive this object. A channel works on one item given to it directly, so no items
  // are offered and the end of a run is not passed on.
  explicit StatusCapture(qg::UpdateSink& next) : next_(next) {}
  std::vector<qg::TUpdateItem> ListReady() override { return {}; }
  std::size_t ItemCount() override { return 0; }
  void Progress(int percent, int bar) override { next_.Progress(percent, bar); }
  void Status(const std::string& text) override {
    // Kept for the case that the download fails: the last text is then the reason shown in the
    // report.
    last_status = text;
    next_.Status(text);
  }
  void SelfUpdate(const qg::Path&) override {}
  void Done() override {}
  std::uint32_t Now() override { return next_.Now(); }

  // In GBK, as the channels send it; empty when no status arrived.
  std::string last_status;

 private:
  qg::UpdateSink& next_;
};

// Records whether an extraction failed, and why (in UTF-8).
class ExtractionResult : public qg::RarEvents {
 public:
  void OnDataProgress(std::int64_t, std::int64_t) override {}
  void OnError(const std::string& message, int) override {
    // Keeps the first error, since later ones tend to follow from it. An empty message gets a text
    // of its own, because an empty `error` means success to CheckArchive.
    if (error.empty()) error = message.empty() ? "the extraction failed" : Utf8(message);
  }
  std::string error;
};

// Uses the launcher's own download channels, so an item passes or fails here as it would there.
// True means that the file is complete; its content is checked by the caller.
bool Download(const qg::TUpdateItem& item, const qg::Settings& settings, const qg::Path& temp_path,
              qg::UpdateReporter& reporter) {
  if (item.DType == qg::Channel::kAlbum) {
    // Declared before the downloader that uses it by reference, and therefore destroyed after it.
    std::unique_ptr<qg::HttpClient> http = qg::MakeHttpClient(settings.http_timeout_ms);
    qg::AlbumDownloader album(reporter, *http, settings);
    return album.ScanAlbumPages(item, temp_path);
  }
  qg::HttpRangeDownloader direct(reporter, settings.connect_timeout_ms, settings.receive_timeout_ms);
  return direct.DownloadUrl(item.DUrl, temp_path);
}

void CheckArchive(const qg::TUpdateItem& item, const qg::Path& temp_path, const qg::Path& folder,
                  const std::string& where, Reporter& report) {
  ExtractionResult result;
  qg::RarExtractor extractor(result);
  // Success is judged by the events collected in `result`, so the extractor must have finished
  // before the test below.
  extractor.Extract(temp_path, folder);
  if (!result.error.empty()) {
    return report.Error(where, "the download is not a RAR archive the launcher can extract (" + result.error + ")");
  }
  // Check 1 looks for FName to see whether the item is installed. If the archive does not bring
  // that file, the item stays due for ever. The archive is unpacked directly into `folder`, so
  // SDir plays no part in this path.
  if (item.Check == kWhenMissing && !item.FName.empty() && !qg::fs::IsFile(folder + u"\\" + qg::PathFromGbk(item.FName))) {
    report.Warning(where, "the archive holds no " + Quoted(item.FName) +
                              ": with Check 1 the launcher fetches it again in every run");
  }
}

void CheckDownload(const qg::TUpdateItem& item, const qg::Settings& settings, const std::string& work_dir,
                   std::size_t index, const std::string& where, qg::UpdateSink& sink, Reporter& report) {
  // Named by the item's index and not by its ID, so items that share an ID do not share a file
  // here. Item 3 uses "3.down" and, for an archive, the folder "3".
  const qg::Path temp_path = qg::PathFromUtf8(work_dir + "/" + std::to_string(index) + ".down");
  StatusCapture capture(sink);
  qg::UpdateReporter reporter(capture);
  bool complete = false;
  try {
    complete = Download(item, settings, temp_path, reporter);
  } catch (const std::exception& error) {
    // An exception is treated like a failed download. Its text is turned into GBK because Quoted
    // expects that and converts it back.
    capture.last_status = qg::enc::Utf8ToGbk(error.what());
  }
  // The order matters: a digest is only meaningful for a complete file, and an archive is only
  // unpacked once its digest matches the ID.
  if (!complete) {
    report.Error(where, "the download fails: " + (capture.last_status.empty() ? std::string("no answer")
                                                                              : Quoted(capture.last_status)));
  } else if (const std::string digest = qg::MD5FileText(temp_path); !qg::EqualNoCase(digest, item.ID)) {
    report.Error(where, "the download's digest is " + digest + ", not its ID: the launcher refuses it");
  } else if (item.ZIP) {
    CheckArchive(item, temp_path, qg::PathFromUtf8(work_dir + "/" + std::to_string(index)), where, report);
  }
  // Only the download is removed; the unpacked files stay in work_dir.
  qg::fs::DeleteFile(temp_path);
}

// --- the readable description ----------------------------------------------------------

void DescribeItem(const qg::TUpdateItem& item, std::size_t place, std::ostream& out) {
  // `place` counts from 0 and is shown from 1, as in the problem messages, so that both outputs
  // can be matched.
  out << "  " << place + 1 << " " << Quoted(item.DisplayName) << "\n"
      << "      SDir " << Quoted(item.SDir) << "  FName " << Quoted(item.FName) << "\n"
      << "      DUrl " << Quoted(item.DUrl) << "\n"
      << "      ZIP " << item.ZIP << "  DType " << (item.DType == qg::Channel::kAlbum) << "  Check " << CheckDigit(item) << "  Date " << item.Date
      << "  VAR " << item.VAR << "\n"
      << "      MD5 " << Quoted(item.MD5) << "\n"
      << "      ID " << Quoted(item.ID) << "\n";
}

}  // namespace

// The worst problem decides: 0 for none, 1 for warnings only, 2 as soon as there is one error.
int ListCheck::ExitStatus() const {
  int status = 0;
  for (const ListProblem& problem : problems) status = std::max(status, problem.severity == Severity::kError ? 2 : 1);
  return status;
}

ListCheck CheckListDocument(const std::string& document, const qg::Settings& settings) {
  ListCheck check;
  Reporter report(check.problems);
  // Reads the document as it came, still encoded. This result stands for what the launcher would
  // see, and the decoding below does not touch it.
  check.parsed = qg::ParseServerList(document, check.web);

  pugi::xml_document doc;
  const pugi::xml_parse_result loaded =
      doc.load_buffer(document.data(), document.size(), pugi::parse_default | pugi::parse_declaration | pugi::parse_comments);
  if (!loaded) {
    report.Error("", std::string("the launcher cannot read the document: ") + loaded.description() + " at " +
                         LineAndColumn(document, static_cast<std::size_t>(loaded.offset)));
    // `plain` stays empty on this early return and the next, as there is no tree to write out.
    return check;
  }
  const pugi::xml_node root = doc.document_element();
  if (!root) {
    report.Error("", "the document has no root element");
    return check;
  }
  ValueDecoder values(report);
  // Has to run before CheckServers, CheckCuts and SaveUtf8, which rely on the decoded values.
  // std::ref makes the walk fill this very object and not a copy.
  ForEachListValue(root, std::ref(values));
  if (!check.parsed.complete) {
    // The items read up to that point are still checked below.
    report.Error("", "the launcher stops reading the list: " + check.parsed.error + "; nothing after it is read");
  }
  // A server whose entries the launcher did not read to the end has no
  // meaningful count of them.
  const bool stopped_in_servers = !check.parsed.complete && check.parsed.error.rfind("group ", 0) == 0;
  // The error text starts with "group " when reading stopped among the servers; the entries of
  // that server would otherwise be reported as left out.
  if (!stopped_in_servers) CheckServers(check.parsed, values, root.child("ServerList"), report);
  // Dropped items are missing from parsed.items, so none of the item checks below would mention
  // them.
  for (std::size_t place : check.parsed.dropped_items) {
    report.Warning("update item " + std::to_string(place + 1),
                   "Check does not start with 0, 1, 2 or 3: the launcher drops this item");
  }
  ItemChecker items(report, settings);
  for (std::size_t i = 0; i < check.parsed.items.size(); ++i) items.Check(check.parsed.items[i], ItemWhere(check.parsed, i));
  CheckDuplicateIds(check.parsed, report);
  CheckCuts(check.parsed, values, root.child("UpDate"), report);

  // Written after decoding, so this is the readable form. A value that failed to decode is still
  // in it as it was written.
  check.plain = SaveUtf8(doc);
  return check;
}

// Needs the items from CheckListDocument and adds to the same problems, so ExitStatus and
// DescribeProblems cover the downloads only when called afterwards.
void CheckDownloads(ListCheck& check, const qg::Settings& settings, const std::string& work_dir,
                    qg::UpdateSink& sink, const std::function<void(const std::string&)>& starting) {
  Reporter report(check.problems);
  for (std::size_t i = 0; i < check.parsed.items.size(); ++i) {
    const qg::TUpdateItem& item = check.parsed.items[i];
    // The launcher never fetches items of the other two modes, so a broken address in them does no
    // harm.
    if (item.Check != kWhenMissing && item.Check != kUnlessListed) continue;
    const std::string where = ItemWhere(check.parsed, i);
    // Called before the download, which may take long, so that the user sees which item is under
    // way. It may be left empty.
    if (starting) starting(where);
    CheckDownload(item, settings, work_dir, i, where, sink, report);
  }
}

// Shows the list as the launcher holds it: cut values appear cut, and dropped items are absent.
std::string DescribeList(const ListCheck& check) {
  std::ostringstream out;
  out << "groups\n";
  for (const qg::ServerGroup& group : check.parsed.groups) {
    out << "  " << Quoted(group.Name) << (group.Expanded ? " (expanded)" : "") << "\n";
    for (const auto& server : group.Servers) {
      out << "    " << Quoted(server->Name) << "\n";
      for (const qg::TLServerEntry& entry : server->Entries) {
        // Unused slots of the entry table are skipped, as in StoredEntries.
        if (entry.Name.empty()) continue;
        out << "      " << Quoted(entry.Name) << "  Addrs " << Quoted(entry.Addrs) << "  Port " << Quoted(entry.Port)
            << "\n";
      }
    }
  }
  out << "web addresses\n";
  // Goes through the keys by number, as an enum cannot be iterated; the number is both the index
  // into `web` and the key for its name.
  for (int key = 0; key < qg::kWebKeyCount; ++key) {
    if (check.web[key].empty()) continue;
    out << "  " << qg::WebKeyName(static_cast<qg::WebKey>(key)) << " " << Quoted(check.web[key]) << "\n";
  }
  out << "update items\n";
  // The places are passed along so that the numbers stay those of the document even after dropped
  // items.
  for (std::size_t i = 0; i < check.parsed.items.size(); ++i) DescribeItem(check.parsed.items[i], check.parsed.item_places[i], out);
  return out.str();
}

std::string DescribeProblems(const ListCheck& check) {
  std::ostringstream out;
  std::size_t errors = 0, warnings = 0;
  for (const ListProblem& problem : check.problems) {
    const bool error = problem.severity == Severity::kError;
    // The condition picks one of the two counters, which is then incremented.
    ++(error ? errors : warnings);
    // A problem of the whole document has no place, and its message then follows the severity
    // directly.
    out << (error ? "error: " : "warning: ") << (problem.where.empty() ? "" : problem.where + ": ") << problem.what
        << "\n";
  }
  if (errors + warnings == 0) {
    out << "no problems\n";
  } else {
    // Both counts are shown even if one is 0, for example "1 error, 0 warnings".
    out << errors << (errors == 1 ? " error, " : " errors, ") << warnings << (warnings == 1 ? " warning\n" : " warnings\n");
  }
  return out.str();
}

}  // namespace qgtool
