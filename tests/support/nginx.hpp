#pragma once
// A throw-away nginx on 127.0.0.1 for tests that need a real HTTP peer.
//
//   if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
//   NginxServer server("", "location /r { return 302 /list.txt; }");
//   ASSERT_TRUE(server.ok()) << server.error();
//   WriteFile(server.root() + "/list.txt", "...");
//   client.GetText(server.Url("/r"));
//
// Each server runs in the foreground as one process of the current user, with
// its configuration, logs and temp folders in a private temp folder that is
// removed again; it stops when the object is destroyed.
#include <string>
#include <sys/types.h>

#include "support/test_ca.hpp"

namespace qg::test {

class NginxServer {
 public:
  // Serves `root_dir` (or, when empty, a fresh folder given by root()) on a
  // free port. `server_config` is placed inside the server block (locations,
  // gzip, add_header...). Waits until the port accepts connections. A
  // `fixed_port` other than 0 is used instead of a free one; while another
  // server holds it, starting is retried for up to 60 s. With a `tls`
  // certificate the server speaks https only.
  explicit NginxServer(const std::string& root_dir = "", const std::string& server_config = "",
                       int fixed_port = 0, const ServerCertificate& tls = {});
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // True when an nginx binary was found.
  static bool Available();

  bool ok() const { return port_ != 0; }
  const std::string& error() const { return error_; }  // why it did not start
  int port() const { return port_; }
  const std::string& root() const { return root_; }
  // "http://127.0.0.1:<port>" + path (path starts with "/"); https with a
  // certificate.
  std::string Url(const std::string& path) const;
  // The error log so far, for failure messages.
  std::string ErrorLog() const;
  // The access log (one line per request: nginx's combined format, then
  // " connection=" and the connection's serial number). nginx
  // writes a request's line only after the client has its answer, so this
  // waits until the log has stopped growing for a moment.
  std::string AccessLog() const;

 private:
  bool StartOnce(const std::string& server_config, int fixed_port);
  void Stop();

  std::string work_dir_;
  std::string root_;
  ServerCertificate tls_;
  std::string error_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace qg::test
