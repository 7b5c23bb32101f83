#pragma once
// Checks a published server list the way the launcher will meet it: reads
// it with the launcher's own parser, decodes every encoded value, and looks
// at each update item for what can never work on a player's machine (a path
// that leaves the client folder, an ID that is no digest, an address the
// download channels refuse, combinations of Check, ZIP and DType that cannot
// succeed). Texts in the results are UTF-8; the launcher's values in
// `parsed` and `web` stay GBK.
#include <functional>
#include <string>
#include <vector>

#include "app/server_list.hpp"
#include "core/settings.hpp"
#include "update/update_sink.hpp"

namespace qgtool {

enum class Severity { kWarning, kError };

struct ListProblem {
  Severity severity;
  std::string where;  // "update item 2 (界面素材补丁)", or empty for the whole list
  std::string what;
};

struct ListCheck {
  qg::ParsedList parsed;  // what the launcher reads
  qg::WebAddresses web;
  // The readable document (UTF-8 values) that make-list publishes again;
  // empty when the document is not well-formed.
  std::string plain;
  std::vector<ListProblem> problems;

  // 0: no problems, 1: warnings only, 2: errors.
  int ExitStatus() const;
};

// Checks `document`, the bytes of the launcher's cache file (what stands
// between "$BEGIN" and "$END"). `settings` gives the album marker.
ListCheck CheckListDocument(const std::string& document, const qg::Settings& settings);

// Fetches the file of every kept update item through the launcher's download
// channel into `work_dir` (an existing folder) and adds a problem for each
// download that fails, does not match its ID, or is an archive item the
// launcher could not extract. Reports go to `sink` as the channels send them;
// `starting`, if set, hears of each item (as it is named in problems) first.
void CheckDownloads(ListCheck& check, const qg::Settings& settings, const std::string& work_dir,
                    qg::UpdateSink& sink, const std::function<void(const std::string&)>& starting = nullptr);

// The list as the launcher reads it: groups, servers and their entries, the
// web addresses and the update items with every field, one per line.
std::string DescribeList(const ListCheck& check);

// One line per problem ("error: WHERE: WHAT") and a last line that counts
// them ("no problems" when there are none).
std::string DescribeProblems(const ListCheck& check);

}  // namespace qgtool
