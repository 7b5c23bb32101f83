// qgtool check-list: reads a published server list as the launcher would
// (a file, or an address fetched and cut like the launcher's list step),
// prints what the launcher reads and every problem it would meet. Exit
// status 0: clean, 1: warnings only, 2: errors.
#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "command.hpp"
#include "console_sink.hpp"
#include "core/settings.hpp"
#include "core/text_cut.hpp"
#include "list_check.hpp"
#include "platform/encoding.hpp"
#include "platform/http_client.hpp"
#include "platform/path.hpp"
#include "progress_line.hpp"
#include "update/list_fetch.hpp"

namespace qgtool {
namespace {

const char kUsage[] = "usage: qgtool check-list FILE|URL [--plain] [--fetch] [--ini questgate.ini]";
constexpr int kErrors = 2;

bool IsAddress(const std::string& source) {
  return qg::SamePrefixNoCase(source, "http://", 7) || qg::SamePrefixNoCase(source, "https://", 8);
}

// The document the launcher's cache file would hold, or nothing (with a
// message on stderr).
std::optional<std::string> ReadDocument(const std::string& source, const qg::Settings& settings) {
  if (IsAddress(source)) {
    auto http = qg::MakeHttpClient(settings.http_timeout_ms);
    qg::ListFetchResult result;
    std::optional<std::string> document = qg::FetchListDocument(*http, qg::enc::Utf8ToGbk(source), settings, result);
    if (result.fetched_bytes == 0) {
      std::fprintf(stderr, "error: nothing fetched from %s (%s): the launcher keeps its old list\n", source.c_str(),
                   result.fetch_error.empty() ? "an empty answer" : result.fetch_error.c_str());
    } else if (!document) {
      std::fprintf(stderr, "error: no \"$BEGIN\" with a \"$END\" after it in the %s: the launcher keeps its old list\n",
                   result.blog ? "rendered blog post" : "answer");
    }
    return document;
  }
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "error: cannot read %s\n", source.c_str());
    return std::nullopt;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file published with markers is cut like a fetched page; a bare
  // document is taken as the cache file.
  std::optional<std::string> cut = qg::CutListDocument(bytes);
  return cut ? *cut : bytes;
}

// A private folder for the downloads of --fetch, removed at the end.
class WorkFolder {
 public:
  WorkFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qgtool-check-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~WorkFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

int RunCheckList(const Args& args) {
  bool plain = false, fetch = false;
  std::optional<std::string> ini;
  Args positional;
  bool usage_error = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--plain") plain = true;
    else if (args[i] == "--fetch") fetch = true;
    else if (args[i] == "--ini" && i + 1 < args.size()) ini = args[++i];
    else if (args[i].rfind("--", 0) == 0) usage_error = true;
    else positional.push_back(args[i]);
  }
  if (usage_error || positional.size() != 1) {
    std::fprintf(stderr, "%s\n", kUsage);
    return kErrors;
  }
  const qg::Settings settings = ini ? qg::LoadSettings(qg::PathFromUtf8(*ini)) : qg::Settings();
  const std::optional<std::string> document = ReadDocument(positional[0], settings);
  if (!document) return kErrors;

  // With --plain, standard output is the document for make-list alone.
  std::FILE* report = plain ? stderr : stdout;
  ListCheck check = CheckListDocument(*document, settings);
  if (fetch) {
    WorkFolder work;
    if (work.path().empty()) {
      std::fprintf(stderr, "error: cannot create a folder for the downloads\n");
      return kErrors;
    }
    ProgressLine progress(report);
    ConsoleSink sink(progress);
    CheckDownloads(check, settings, work.path(), sink, [&](const std::string& item) { progress.Start(item); });
  }
  std::fputs(plain ? check.plain.c_str() : DescribeList(check).c_str(), stdout);
  std::fputs(DescribeProblems(check).c_str(), report);
  return check.ExitStatus();
}

}  // namespace
}  // namespace qgtool

QG_COMMAND("check-list",
           "FILE|URL [--plain] [--fetch] [--ini questgate.ini]  (shows a published list as the launcher reads it and "
           "every problem; exit 0 clean, 1 warnings, 2 errors)",
           qgtool::RunCheckList);
