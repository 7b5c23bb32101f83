#pragma once
// Fetching the server list: the address is either the list itself or a blog
// post that shows it. Either way the document stands between "$BEGIN" and
// "$END", is cut out, and replaces the cache file. The pieces are plain
// functions so that the update worker and qgtool share them.
#include <optional>
#include <string>

#include "platform/path.hpp"

#include "core/settings.hpp"

namespace qg {

class HttpClient;

// The status text of a list that was refused (GBK).
extern const char* const kListNotVerifiedText;  // "服务器列表无法验证！"

// Decides whether a fetched list may replace the cache file. A launcher whose
// brand carries a list key passes one that checks the list's signature.
class ListAcceptor {
 public:
  virtual ~ListAcceptor() = default;
  // True when `document` may be stored; otherwise `refusal` says why not.
  virtual bool Accept(const std::string& document, std::string& refusal) = 0;
};

// True when `address` begins with `blog_prefix`, compared without case over
// the prefix's whole length. An empty prefix matches nothing.
bool IsBlogAddress(const std::string& address, const std::string& blog_prefix);

// The list document between the first "$BEGIN" and the first "$END" after it,
// trimmed of blanks and control characters, split at CR LF, CR or LF and
// joined again with CR LF after every line: the bytes of the cache file.
// Nothing when either marker is missing; blanks only give an empty text.
std::optional<std::string> CutListDocument(const std::string& text);

// Replaces the file at `path` with `bytes`: written under a temporary name
// beside it and then renamed over it, so a reader sees the old file or the
// new one, never half of one. Throws std::runtime_error saying what failed.
void ReplaceFileContents(const Path& path, const std::string& bytes);

// What one fetch did, for operators and diagnostics.
struct ListFetchResult {
  bool blog = false;          // the address is a blog post, rendered to text first
  std::size_t fetched_bytes = 0;  // size of the answer (0: nothing fetched)
  std::string fetch_error;        // why nothing was fetched (empty: it was)
  bool written = false;       // the cache file was replaced
  std::size_t written_bytes = 0;
  bool refused = false;       // the acceptor refused the list; the cache file is unchanged
  std::string refusal;        // why, for operators
};

// Fetches `address` through `http`, renders a blog post to its text and cuts
// the document out: the bytes the cache file would get, or nothing when
// nothing could be fetched or a marker is missing. Throws when rendering the
// page fails.
std::optional<std::string> FetchListDocument(HttpClient& http, const std::string& address,
                                             const Settings& settings, ListFetchResult& result);

// Fetches `address` through `http`, renders a blog post to its text, cuts the
// document out and replaces `cache_path` with it. When nothing could be
// fetched or a marker is missing, the cache file keeps its content. With an
// `acceptor`, a list it refuses leaves the cache file alone too. Throws when
// rendering the page or writing a file fails.
ListFetchResult FetchListToFile(HttpClient& http, const std::string& address,
                                const Path& cache_path, const Settings& settings,
                                ListAcceptor* acceptor = nullptr);

}  // namespace qg
