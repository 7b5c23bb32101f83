#pragma once
// A certificate authority of the test's own, made with the openssl tool in a
// folder of the test's, and the server certificates it issues.
//
//   TestCa ca(dir / "ca");
//   ASSERT_TRUE(ca.ok()) << ca.error();
//   ServerCertificate good = ca.Issue("good", "IP:127.0.0.1");
//   NginxServer server("", "", 0, good);
//   setenv("CURL_CA_BUNDLE", ca.certificate().c_str(), 1);  // trusted by libcurl
#include <string>

namespace qg::test {

// PEM files of a server certificate and its key.
struct ServerCertificate {
  std::string certificate;
  std::string key;
  bool empty() const { return certificate.empty(); }
};

class TestCa {
 public:
  // Makes the authority's key and certificate in `dir` (created).
  explicit TestCa(const std::string& dir);

  // True when the openssl tool is there.
  static bool Available();

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // The authority's certificate (PEM), the file a client trusts.
  const std::string& certificate() const { return certificate_; }

  // A server certificate named `name` (files in the authority's folder) for
  // the subjectAltName `alt_names` ("IP:127.0.0.1,DNS:localhost"). Empty,
  // with error() set, when openssl failed.
  ServerCertificate Issue(const std::string& name, const std::string& alt_names);

 private:
  bool Run(const std::string& command);

  std::string dir_;
  std::string certificate_;
  std::string key_;
  std::string error_;
};

}  // namespace qg::test
