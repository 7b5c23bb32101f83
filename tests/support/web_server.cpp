/*
 * Runs a real web server as a child process on a free loopback port, serving a test's folder. The
 * nginx kinds are handed to NginxServer, which then answers for port, error and log; for the
 * others Command gives the command line and StartOnce runs it with fork and execv. The constructor
 * makes up to five attempts, each on a newly picked port, since another process can take a port
 * before the server binds it. port_ stays 0 until the child itself listens there, which is what
 * ok() tests.
 */
#include "support/web_server.hpp"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/local_server.hpp"
#include "support/scratch_dir.hpp"

namespace qg::test {
namespace {


const char kApache[] = "/usr/sbin/apache2";
const char kLighttpd[] = "/usr/sbin/lighttpd";
const char kPython[] = "/usr/bin/python3";
const char kApacheModules[] = "/etc/apache2/mods-enabled";
const char kLighttpdDeflateModule[] = "/usr/lib/lighttpd/mod_deflate.so";

// nginx's text types: nginx knows .txt and .xml (see nginx.cpp); .ini is a
// binary type to it, as on a default install.
const char kNginxGzip[] = "gzip on; gzip_types text/plain text/xml; gzip_min_length 0;";

// The .load files come before the .conf files, so that a module's directives are known when its
// settings are read. The pid file, runtime folder and log all go to `work`, which the constructor
// makes writable for the user the server runs as.
std::string ApacheConfig(const std::string& work, const std::string& root, int port) {
  std::ostringstream conf;
  conf << "ServerRoot /etc/apache2\n"
       << "IncludeOptional " << kApacheModules << "/*.load\n"
       << "IncludeOptional " << kApacheModules << "/*.conf\n"
       << "Listen 127.0.0.1:" << port << "\n"
       << "ServerName 127.0.0.1\n"
       << "PidFile " << work << "/apache.pid\n"
       << "DefaultRuntimeDir " << work << "\n"
       << "ErrorLog " << work << "/error.log\n"
       << "DocumentRoot \"" << root << "\"\n"
       << "<Directory \"" << root << "\">\n  Require all granted\n</Directory>\n";
  return conf.str();
}

// Mapping .ini to text/plain puts it under the "text/" prefix, so with `deflate` it is compressed
// like .txt, while .jpg goes out as it is.
std::string LighttpdConfig(const std::string& work, const std::string& root, int port, bool deflate) {
  std::ostringstream conf;
  conf << "server.document-root = \"" << root << "\"\n"
       << "server.bind = \"127.0.0.1\"\n"
       << "server.port = " << port << "\n"
       << "server.errorlog = \"" << work << "/error.log\"\n"
       << "index-file.names = (\"index.html\")\n"
       << "mimetype.assign = (\".txt\" => \"text/plain\", \".ini\" => \"text/plain\", \".xml\" => \"text/xml\", "
          "\".html\" => \"text/html\", \".jpg\" => \"image/jpeg\")\n";
  if (deflate) {
    conf << "server.modules += (\"mod_deflate\")\n"
         << "deflate.mimetypes = (\"text/\")\n"
         << "deflate.allowed-encodings = (\"gzip\", \"deflate\")\n";
  }
  return conf.str();
}

// The command line that serves `root` on `port`; writes its configuration
// into `work`.
std::vector<std::string> Command(WebServerKind kind, const std::string& work, const std::string& root, int port) {
  const std::string conf = work + "/server.conf";
  switch (kind) {
    case WebServerKind::kApache:
      std::ofstream(conf, std::ios::binary) << ApacheConfig(work, root, port);
      return {kApache, "-X", "-f", conf};  // one process, in the foreground
    case WebServerKind::kLighttpd:
    case WebServerKind::kLighttpdDeflate:
      std::ofstream(conf, std::ios::binary)
          << LighttpdConfig(work, root, port, kind == WebServerKind::kLighttpdDeflate);
      // -D keeps lighttpd in the foreground, so the pid from fork stays the server's own and
      // StartOnce can watch it.
      return {kLighttpd, "-D", "-f", conf};
    case WebServerKind::kPythonHttp:
      return {kPython, "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory", root};
    case WebServerKind::kNginx:
    case WebServerKind::kNginxGzip:
      // The constructor hands these kinds to NginxServer before any command is needed.
      break;
  }
  return {};
}

// The unprivileged user that servers run as when the tests run as root.
const passwd* Nobody() { return geteuid() == 0 ? getpwnam("nobody") : nullptr; }

}  // namespace

const char* WebServerName(WebServerKind kind) {
  switch (kind) {
    case WebServerKind::kNginx: return "Nginx";
    case WebServerKind::kNginxGzip: return "NginxGzip";
    case WebServerKind::kApache: return "ApacheDefault";
    case WebServerKind::kLighttpd: return "Lighttpd";
    case WebServerKind::kLighttpdDeflate: return "LighttpdDeflate";
    case WebServerKind::kPythonHttp: return "PythonHttpServer";
  }
  return "?";
}

std::string WebServer::Missing(WebServerKind kind) {
  // Tests for existence only, since the paths include a folder and a module as well as programs.
  // Where a kind needs two paths the texts are joined, so the result is empty only when both are
  // there.
  auto missing = [](const char* path) { return access(path, F_OK) == 0 ? "" : std::string(path) + " is not installed"; };
  switch (kind) {
    case WebServerKind::kNginx:
    case WebServerKind::kNginxGzip: return NginxServer::Available() ? "" : "nginx is not installed";
    case WebServerKind::kApache: return missing(kApache) + missing(kApacheModules);
    case WebServerKind::kLighttpd: return missing(kLighttpd);
    case WebServerKind::kLighttpdDeflate: return missing(kLighttpd) + missing(kLighttpdDeflateModule);
    case WebServerKind::kPythonHttp: return missing(kPython);
  }
  return "unknown server";
}

WebServer::WebServer(WebServerKind kind, const std::string& root) : root_(root) {
  if (kind == WebServerKind::kNginx || kind == WebServerKind::kNginxGzip) {
    nginx_ = std::make_unique<NginxServer>(root, kind == WebServerKind::kNginxGzip ? kNginxGzip : "");
    return;
  }
  if (std::string missing = Missing(kind); !missing.empty()) {
    error_ = missing;
    return;
  }
  work_dir_ = work_.path();
  if (const passwd* nobody = Nobody()) {
    // The server writes its logs here and reads the test's folder.
    if (chown(work_dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 || chmod(root_.c_str(), 0755) != 0) {
      error_ = "cannot hand the folders to nobody";
      return;
    }
  }
  // An earlier attempt's text stays in error_ after a later one succeeds, so success is told by
  // ok(), not by an empty error().
  for (int attempt = 0; attempt < 5 && !ok(); ++attempt) {
    if (!StartOnce(kind)) Stop();
  }
}

WebServer::~WebServer() { Stop(); }

std::string WebServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + path;
}

std::string WebServer::Log() const {
  if (nginx_) return nginx_->ErrorLog();
  return ScratchDir::ReadFile(work_dir_ + "/error.log") + ScratchDir::ReadFile(work_dir_ + "/output.log");
}

bool WebServer::StartOnce(WebServerKind kind) {
  const int port = PickFreePort();
  if (port == 0) {
    error_ = "no free port";
    return false;
  }
  // Written before the fork, so the file is complete when the server reads it; every attempt
  // writes it again with its own port.
  const std::vector<std::string> command = Command(kind, work_dir_, root_, port);
  const std::string output = work_dir_ + "/output.log";
  const passwd* nobody = Nobody();
  const pid_t pid = fork();
  if (pid < 0) {
    error_ = "fork failed";
    return false;
  }
  if (pid == 0) {
    // Both outputs go to output.log, emptied at each attempt. Failures leave by _exit, which runs
    // none of the exit handlers copied from the test process and flushes none of its buffers.
    if (std::freopen(output.c_str(), "w", stdout) == nullptr || dup2(fileno(stdout), 2) < 0) _exit(126);
    // The test's own folder may be gone or closed to the server's user.
    if (chdir(work_dir_.c_str()) != 0) _exit(126);
    // The group is changed first: once setuid has given up root, setgid would be refused.
    if (nobody && (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)) _exit(126);
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    // execv needs a null pointer at the end. The other pointers borrow from `command`, which stays
    // alive until the program is replaced.
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails; the parent then sees the child end and reports it as ended at
    // start.
    _exit(127);
  }
  pid_ = pid;
  // Up to 10 s in steps of 10 ms.
  for (int step = 0; step < 1000; ++step) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // waitpid has reaped the child, so its number may be given to another process and must not
      // reach Stop.
      pid_ = -1;
      error_ = std::string(WebServerName(kind)) + " ended at start: " + Log();
      return false;
    }
    // A test beside this one may have bound the picked port first: the
    // server then ends a moment later, and must not be taken for ours.
    if (PortAccepts(port) && ProcessListensOn(pid_, port)) {
      port_ = port;
      return true;
    }
    usleep(10 * 1000);
  }
  // The child may still be running here, so pid_ is kept for the Stop that the constructor calls
  // after a failed attempt.
  error_ = std::string(WebServerName(kind)) + " did not open port " + std::to_string(port) + ": " + Log();
  return false;
}

void WebServer::Stop() { StopProcess(pid_); }

}  // namespace qg::test
