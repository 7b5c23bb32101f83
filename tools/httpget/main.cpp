// qghttpget: fetches addresses with the launcher's HTTP client, one client for
// the whole run (so cookies carry over from one address to the next).
//
//   qghttpget [--timeout MS] URL            the body's bytes on stdout
//   qghttpget [--timeout MS] --json URL...  one JSON line per address:
//                                           {"length":N,"hex":"..."}
//   qghttpget [--timeout MS] --stdin        addresses from stdin, one a line,
//                                           each answered by a JSON line
//
// The exit code is 1 when a body given on the command line was empty (the
// client's answer to every failure), 2 on bad usage.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <iostream>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "platform/encoding.hpp"
#include "platform/http_client.hpp"

namespace {

std::string JsonLine(const std::string& body) {
  static const char kHex[] = "0123456789abcdef";
  std::string line = "{\"length\":" + std::to_string(body.size()) + ",\"hex\":\"";
  for (unsigned char c : body) {
    line += kHex[c >> 4];
    line += kHex[c & 15];
  }
  return line + "\"}\n";
}

void Write(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

int Usage() {
  std::fputs("usage: qghttpget [--timeout MS] (URL | --json URL... | --stdin)\n", stderr);
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  qg::Settings settings;
  bool json = false;
  bool from_stdin = false;
  std::vector<std::string> urls;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--json") {
      json = true;
    } else if (arg == L"--stdin") {
      from_stdin = true;
    } else if (arg == L"--timeout" && i + 1 < argc) {
      settings.http_timeout_ms = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
      if (settings.http_timeout_ms <= 0) return Usage();
    } else {
      urls.push_back(qg::enc::Utf16ToGbk(std::u16string(arg.begin(), arg.end())));
    }
  }
  if (from_stdin ? !urls.empty() : urls.empty() || (!json && urls.size() != 1)) return Usage();

  auto client = qg::MakeHttpClient(settings.http_timeout_ms);
  if (from_stdin) {
    std::string line;
    while (std::getline(std::cin, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (!line.empty()) Write(JsonLine(client->GetText(line).body));
    }
    return 0;
  }
  int exit_code = 0;
  for (const std::string& url : urls) {
    const qg::HttpText answer = client->GetText(url);
    if (answer.body.empty()) exit_code = 1;
    if (!answer.ok()) std::fprintf(stderr, "%s\n", answer.error.c_str());
    Write(json ? JsonLine(answer.body) : answer.body);
  }
  return exit_code;
}
