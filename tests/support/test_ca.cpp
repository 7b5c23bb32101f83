/*
 * Builds a test's own certificate authority by running the openssl tool through the shell. The
 * constructor writes the authority's key and certificate into its folder, and Issue signs server
 * certificates with that pair. Run carries each command and records a failure in error_, which is
 * not cleared again, so Issue returns empty certificates from then on.
 */
#include "support/test_ca.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/scratch_dir.hpp"

namespace qg::test {
namespace {

const char kOpenssl[] = "/usr/bin/openssl";
// EC keys: made at once, unlike RSA ones.
const char kNewKey[] = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

}  // namespace

bool TestCa::Available() { return access(kOpenssl, X_OK) == 0; }

TestCa::TestCa(const std::string& dir) : dir_(dir) {
  std::filesystem::create_directories(dir_);
  certificate_ = dir_ + "/ca.crt";
  key_ = dir_ + "/ca.key";
  Run(std::string(kOpenssl) + " req -x509 " + kNewKey + " -keyout " + key_ + " -out " + certificate_ +
      " -days 2 -subj '/CN=Questgate Test CA'");
}

ServerCertificate TestCa::Issue(const std::string& name, const std::string& alt_names) {
  if (!ok()) return {};
  const std::string base = dir_ + "/" + name;
  // The alternative names go in through an extension file, because "openssl x509 -req" does not
  // take extensions over from the request by default.
  std::ofstream(base + ".ext") << "subjectAltName=" << alt_names << "\nbasicConstraints=CA:FALSE\n";
  const bool made =
      Run(std::string(kOpenssl) + " req " + kNewKey + " -keyout " + base + ".key -out " + base +
          ".csr -subj '/CN=" + name + "'") &&
      Run(std::string(kOpenssl) + " x509 -req -in " + base + ".csr -CA " + certificate_ + " -CAkey " + key_ +
          " -CAcreateserial -days 2 -extfile " + base + ".ext -out " + base + ".crt");
  if (!made) return {};
  return {base + ".crt", base + ".key"};
}

bool TestCa::Run(const std::string& command) {
  const std::string output = dir_ + "/openssl.log";
  // Each command overwrites the log, so the text read on failure is the failed command's alone.
  if (std::system((command + " >" + output + " 2>&1").c_str()) == 0) return true;
  error_ = "openssl failed: " + command + "\n" + ScratchDir::ReadFile(output);
  return false;
}

}  // namespace qg::test
