/*
 * Turns an answer from the list address into the bytes of the cache file. FetchListToFile drives
 * the path: FetchListDocument gets the answer, renders it when it is a blog page and passes the
 * text to CutListDocument, then the acceptor judges the document before ReplaceFileContents stores
 * it. A ListFetchResult travels along and records how far the fetch came.
 */
#include "update/list_fetch.hpp"

#include <stdexcept>

#include "core/text_cut.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "update/html_text.hpp"
#include "platform/http_client.hpp"

namespace qg {
namespace {
constexpr const char* kBeginMarker = "$BEGIN";
constexpr const char* kEndMarker = "$END";
}  // namespace

const char* const kListNotVerifiedText = "服务器列表无法验证！";

bool IsBlogAddress(const std::string& address, const std::string& blog_prefix) {
  return SamePrefixNoCase(address, blog_prefix, blog_prefix.size());
}

std::optional<std::string> CutListDocument(const std::string& text) {
  const std::size_t begin = text.find(kBeginMarker);
  if (begin == std::string::npos) return std::nullopt;
  const std::size_t inner = begin + std::char_traits<char>::length(kBeginMarker);
  // The search starts behind the begin marker, so an end marker earlier on the page is ignored.
  const std::size_t end = text.find(kEndMarker, inner);
  if (end == std::string::npos) return std::nullopt;

  const std::string document = Trim(text.substr(inner, end - inner));
  std::string lines;
  // Room for one added byte per 32 plus the closing CR LF: 320 bytes holding ten lone LFs grow to
  // 332.
  lines.reserve(document.size() + document.size() / 32 + 2);
  if (document.empty()) return lines;
  for (std::size_t i = 0; i < document.size(); ++i) {
    const char c = document[i];
    if (c == '\r' || c == '\n') {
      // Skips the LF of a pair so it counts as one break; "a\r\n\nb" becomes "a\r\n\r\nb\r\n", its
      // blank line kept.
      if (c == '\r' && i + 1 < document.size() && document[i + 1] == '\n') ++i;
      lines += "\r\n";
    } else {
      lines += c;
    }
  }
  lines += "\r\n";
  return lines;
}

// The cache file is never seen half-written.
void ReplaceFileContents(const Path& path, const std::string& bytes) {
  std::string error;
  if (!fs::WriteFileAtomic(path, bytes, &error)) throw std::runtime_error(error);
}

std::optional<std::string> FetchListDocument(HttpClient& http, const std::string& address,
                                             const Settings& settings, ListFetchResult& result) {
  result.blog = IsBlogAddress(address, settings.blog_prefix);
  const HttpText answer = http.GetText(address);
  result.fetch_error = answer.error;
  result.fetched_bytes = answer.body.size();
  if (!answer.ok()) LogError("list", "fetching the server list failed: " + answer.error);
  const std::string text = result.blog ? GbkHtmlToText(answer.body) : answer.body;

  std::optional<std::string> document = CutListDocument(text);
  // Only a successful answer is reported here, since a failed one was logged above.
  if (!document && answer.ok()) LogError("list", "no \"$BEGIN\" with a \"$END\" after it in the answer of " + address);
  return document;
}

ListFetchResult FetchListToFile(HttpClient& http, const std::string& address,
                                const Path& cache_path, const Settings& settings,
                                ListAcceptor* acceptor) {
  ListFetchResult result;
  const std::optional<std::string> document = FetchListDocument(http, address, settings, result);
  if (!document) return result;
  // The acceptor sees the cut text with its line ends already unified, exactly the bytes stored
  // below. It must run before the write, so that a refusal leaves the previous list in place.
  if (acceptor && !acceptor->Accept(*document, result.refusal)) {
    result.refused = true;
    LogError("list", "the server list of " + address + " was refused: " + result.refusal);
    return result;
  }
  ReplaceFileContents(cache_path, *document);
  result.written = true;
  result.written_bytes = document->size();
  return result;
}

}  // namespace qg
