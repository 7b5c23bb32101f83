// qgtool fetch-list: fetches a server list the way the launcher's list step
// does (a blog post is rendered to its text first) and stores what stands
// between "$BEGIN" and "$END" in OUT, for operators who publish a list.
#include <cstdio>
#include <exception>

#include "core/settings.hpp"
#include "command.hpp"
#include "platform/encoding.hpp"
#include "platform/http_client.hpp"
#include "update/list_fetch.hpp"

namespace qgtool {
namespace {

int RunFetchList(const Args& args) {
  if (args.size() != 2 && !(args.size() == 4 && args[2] == "--ini"))
    return Fail("usage: qgtool fetch-list URL OUT [--ini questgate.ini]");
  const qg::Settings settings = args.size() == 4 ? qg::LoadSettings(qg::PathFromUtf8(args[3])) : qg::Settings();
  const std::string address = qg::enc::Utf8ToGbk(args[0]);
  const std::string& out = args[1];

  auto http = qg::MakeHttpClient(settings.http_timeout_ms);
  qg::ListFetchResult result;
  try {
    result = qg::FetchListToFile(*http, address, qg::PathFromUtf8(out), settings);
  } catch (const std::exception& error) {
    return Fail(error.what());
  }
  if (result.blog) std::printf("blog address (prefix %s): the page is rendered to text\n", settings.blog_prefix.c_str());
  if (result.fetched_bytes == 0) {
    std::printf("nothing fetched (no connection, an error status, a time-out or an empty answer); %s unchanged\n",
                out.c_str());
    return 1;
  }
  std::printf("fetched %zu bytes\n", result.fetched_bytes);
  if (!result.written) {
    std::printf("no \"$BEGIN\" with a \"$END\" after it in the %s; %s unchanged\n",
                result.blog ? "rendered text" : "answer", out.c_str());
    return 1;
  }
  std::printf("wrote %zu bytes to %s\n", result.written_bytes, out.c_str());
  return 0;
}

}  // namespace
}  // namespace qgtool

QG_COMMAND("fetch-list", "URL OUT [--ini questgate.ini]  (fetches the server list like the launcher into OUT)",
           qgtool::RunFetchList);
