#pragma once
// The web servers operators host patches on, each started for one test on a
// free port of 127.0.0.1 with a configuration the test writes, serving a
// folder of the test's:
//
//   kNginx            nginx as installed
//   kNginxGzip        nginx with "gzip on" for text types
//   kApache           Apache with Debian's enabled modules (mod_deflate
//                     compresses text types)
//   kLighttpd         lighttpd without modules
//   kLighttpdDeflate  lighttpd compressing text types with mod_deflate
//   kPythonHttp       Python's http.server, which knows no byte ranges: a
//                     range request gets the whole file with 200
//
//   if (std::string missing = WebServer::Missing(kind); !missing.empty()) GTEST_SKIP() << missing;
//   WebServer server(kind, www.path());
//   ASSERT_TRUE(server.ok()) << server.error();
//
// Started by root, all but nginx run as "nobody", the way an operator without
// privileges runs them; the served folder is then made readable for all.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/nginx.hpp"
#include "support/scratch_dir.hpp"

namespace qg::test {

enum class WebServerKind { kNginx, kNginxGzip, kApache, kLighttpd, kLighttpdDeflate, kPythonHttp };

inline const std::vector<WebServerKind>& AllWebServers() {
  static const std::vector<WebServerKind> kinds = {WebServerKind::kNginx,    WebServerKind::kNginxGzip,
                                                   WebServerKind::kApache,   WebServerKind::kLighttpd,
                                                   WebServerKind::kLighttpdDeflate, WebServerKind::kPythonHttp};
  return kinds;
}

// A name for test output ("ApacheDefault", "PythonHttpServer", ...).
const char* WebServerName(WebServerKind kind);

class WebServer {
 public:
  WebServer(WebServerKind kind, const std::string& root);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Empty when the server's program is installed, else what is missing.
  static std::string Missing(WebServerKind kind);

  bool ok() const { return port() != 0; }
  const std::string& error() const { return nginx_ ? nginx_->error() : error_; }
  int port() const { return nginx_ ? nginx_->port() : port_; }
  // "http://127.0.0.1:<port>" + path (path starts with "/").
  std::string Url(const std::string& path) const;
  // What the server wrote to its error log and its outputs, for failures.
  std::string Log() const;

 private:
  bool StartOnce(WebServerKind kind);
  void Stop();

  std::unique_ptr<NginxServer> nginx_;
  std::string root_;
  ScratchDir work_;  // configuration and logs
  std::string work_dir_;
  std::string error_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace qg::test
