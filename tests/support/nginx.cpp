#include "support/nginx.hpp"

#include "support/local_server.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace qg::test {
namespace {

namespace stdfs = std::filesystem;

std::string FindNginx() {
  for (const char* dir : {"/usr/sbin", "/usr/local/sbin", "/usr/bin", "/usr/local/bin"}) {
    const std::string path = std::string(dir) + "/nginx";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// nginx output of "-V", to leave out temp-path directives of modules that a
// slim build does not have (they would be unknown directives).
const std::string& BuildOptions() {
  static const std::string options = [] {
    std::string out;
    const std::string cmd = FindNginx() + " -V 2>&1";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
      pclose(p);
    }
    return out;
  }();
  return options;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

bool NginxServer::Available() { return !FindNginx().empty(); }

NginxServer::NginxServer(const std::string& root_dir, const std::string& server_config, int fixed_port,
                         const ServerCertificate& tls)
    : tls_(tls) {
  if (!Available()) {
    error_ = "nginx is not installed";
    return;
  }
  std::string pattern = (stdfs::temp_directory_path() / "qg-nginx-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    error_ = "cannot create a temp folder";
    return;
  }
  work_dir_ = pattern;
  root_ = root_dir;
  if (root_.empty()) {
    root_ = work_dir_ + "/www";
    stdfs::create_directory(root_);
  }
  const int attempts = fixed_port != 0 ? 600 : 5;
  for (int attempt = 0; attempt < attempts && !ok(); ++attempt) {
    if (!StartOnce(server_config, fixed_port) && error_.find("Address already in use") == std::string::npos)
      break;
    if (!ok() && fixed_port != 0) usleep(100 * 1000);
  }
}

NginxServer::~NginxServer() {
  Stop();
  if (!work_dir_.empty()) {
    std::error_code ignored;
    stdfs::remove_all(work_dir_, ignored);
  }
}

std::string NginxServer::Url(const std::string& path) const {
  return (tls_.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port_) + path;
}

std::string NginxServer::ErrorLog() const { return ReadAll(work_dir_ + "/error.log"); }

std::string NginxServer::AccessLog() const {
  const std::string path = work_dir_ + "/access.log";
  std::string log = ReadAll(path);
  // Stable for 100 ms, at most 5 s.
  for (int stable = 0, waited = 0; stable < 4 && waited < 200; ++waited) {
    ::usleep(25 * 1000);
    std::string again = ReadAll(path);
    stable = again == log ? stable + 1 : 0;
    log = std::move(again);
  }
  return log;
}

bool NginxServer::StartOnce(const std::string& server_config, int fixed_port) {
  const int port = fixed_port != 0 ? fixed_port : PickFreePort();
  if (port == 0) {
    error_ = "no free port";
    return false;
  }
  const std::string& w = work_dir_;
  std::ostringstream conf;
  conf << "daemon off;\n"
       << "master_process off;\n"
       << "worker_processes 1;\n"
       << "pid " << w << "/nginx.pid;\n"
       << "error_log " << w << "/error.log info;\n"
       << "events { worker_connections 64; }\n"
       << "http {\n"
       // The combined format, then the connection's serial number.
       << "  log_format qg_combined '$remote_addr - $remote_user [$time_local] \"$request\" $status "
          "$body_bytes_sent \"$http_referer\" \"$http_user_agent\" connection=$connection';\n"
       << "  access_log " << w << "/access.log qg_combined;\n"
       << "  client_body_temp_path " << w << "/body;\n";
  for (const char* module : {"proxy", "fastcgi", "uwsgi", "scgi"}) {
    if (BuildOptions().find(std::string("--without-http_") + module + "_module") == std::string::npos)
      conf << "  " << module << "_temp_path " << w << "/" << module << ";\n";
  }
  conf << "  types { text/html html htm; text/plain txt; text/xml xml; }\n"
       << "  default_type application/octet-stream;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << port << (tls_.empty() ? "" : " ssl") << ";\n"
       << "    root \"" << root_ << "\";\n"
       << server_config << "\n";
  if (!tls_.empty()) {
    conf << "    ssl_certificate " << tls_.certificate << ";\n"
         << "    ssl_certificate_key " << tls_.key << ";\n";
  }
  conf << "  }\n"
       << "}\n";
  const std::string conf_path = w + "/nginx.conf";
  std::ofstream(conf_path, std::ios::binary) << conf.str();

  std::error_code ignored;
  stdfs::remove(w + "/nginx.pid", ignored);
  const std::string binary = FindNginx();
  const std::string error_log = w + "/error.log";
  const pid_t pid = fork();
  if (pid < 0) {
    error_ = "fork failed";
    return false;
  }
  if (pid == 0) {
    // Keep nginx's own start-up chatter out of the test output.
    if (FILE* f = std::freopen((w + "/stderr.log").c_str(), "w", stderr)) (void)f;
    execl(binary.c_str(), binary.c_str(), "-p", w.c_str(), "-c", conf_path.c_str(), "-e",
          error_log.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_ = pid;

  // Up to 10 s in steps of 10 ms. (<chrono> cannot be used here: its "µs"
  // has no GBK form, and tests compile with the GBK execution charset.)
  for (int step = 0; step < 1000; ++step) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "nginx exited at start: " + ReadAll(w + "/stderr.log") + ErrorLog();
      return false;
    }
    // Another server may answer on the port: on a fixed one, or on a picked
    // one that a test running beside this one bound in the meantime (nginx
    // then fails with "Address already in use" a moment later, and the test
    // would talk to a stranger, possibly one that never answers). nginx has
    // bound the port itself only once it has written its pid file.
    if (PortAccepts(port) && stdfs::exists(w + "/nginx.pid")) {
      port_ = port;
      return true;
    }
    usleep(10 * 1000);
  }
  error_ = "nginx did not open port " + std::to_string(port) + ": " + ErrorLog();
  Stop();
  return false;
}

void NginxServer::Stop() { StopProcess(pid_); }

}  // namespace qg::test
