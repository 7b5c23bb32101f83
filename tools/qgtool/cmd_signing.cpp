// qgtool keygen / sign-list / verify-list: the signing key of a network and
// the signature of its published server list.
//
// The secret key file holds one line of base64 after a comment line. It is
// written readable by its owner only and is never overwritten: losing it
// means branding and shipping launchers with a new public key, and an
// overwritten key is a lost key.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>

#include "app/list_signature.hpp"
#include "command.hpp"
#include "platform/encoding.hpp"
#include "platform/fs.hpp"
#include "platform/path.hpp"
#include "update/list_fetch.hpp"

namespace qgtool {
namespace {

constexpr char kMarkerBegin[] = "$BEGIN";
constexpr char kMarkerEnd[] = "$END";
constexpr char kSecretKeyComment[] =
    "# Questgate server-list signing key. SECRET: keep it offline; whoever holds it can sign lists for your "
    "launchers.\n";

bool ReadTextFile(const std::string& path, std::string& text) {
  std::optional<std::string> content = qg::fs::ReadWholeFile(qg::PathFromUtf8(path));
  if (content) text = std::move(*content);
  return content.has_value();
}

// The one key line of a key file: comment lines and blank lines are skipped.
std::string KeyLine(const std::string& text) {
  std::istringstream lines(text);
  std::string line, key;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (!key.empty()) return {};  // more than one: not a key file of ours
    key = line;
  }
  return key;
}

std::optional<qg::ListSecretKey> ReadSecretKey(const std::string& path, std::string& error) {
  std::string why;
  const std::optional<std::string> text = qg::fs::ReadWholeFile(qg::PathFromUtf8(path), qg::fs::kNoSizeLimit, &why);
  if (!text) {
    error = "cannot read " + path + ": " + qg::enc::GbkToUtf8(why);
    return std::nullopt;
  }
  const auto key = qg::ParseListSecretKey(KeyLine(*text));
  if (!key) error = path + " is not a secret key written by qgtool keygen";
  struct stat info {};
  if (key && ::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0)
    std::fprintf(stderr, "qgtool: warning: %s can be read by others than its owner (chmod 600)\n", path.c_str());
  return key;
}

// A public key given as its text or as a file holding it.
std::optional<qg::ListPublicKey> ReadPublicKey(const std::string& argument) {
  if (auto key = qg::ParseListPublicKey(argument)) return key;
  std::string text;
  if (ReadTextFile(argument, text)) return qg::ParseListPublicKey(KeyLine(text));
  return std::nullopt;
}

// The document part of a list file: the whole file, or what stands between
// the markers when the list is published inside a page.
struct DocumentPart {
  std::size_t begin = 0;
  std::size_t length = 0;
};

DocumentPart FindDocument(const std::string& text) {
  const std::size_t begin = text.find(kMarkerBegin);
  const std::size_t end = begin == std::string::npos ? begin : text.find(kMarkerEnd, begin);
  if (end == std::string::npos) return {0, text.size()};
  const std::size_t inner = begin + std::strlen(kMarkerBegin);
  return {inner, end - inner};
}

int RunKeygen(const Args& args) {
  if (args.size() != 1) return Fail("usage: qgtool keygen SECRET.key");
  const std::string& path = args[0];
  // O_EXCL: an existing key is never replaced; 0600: only the owner reads it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return Fail("keygen: " + path + " exists; a signing key is never overwritten");
    return Fail("keygen: cannot create " + path + ": " + std::strerror(errno));
  }
  qg::ListPublicKey public_key{};
  qg::ListSecretKey secret_key{};
  qg::GenerateListKeys(public_key, secret_key);
  const std::string text = kSecretKeyComment + qg::ListKeyText(secret_key) + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(path.c_str());
    return Fail("keygen: cannot write " + path);
  }
  std::printf("%s\n", qg::ListKeyText(public_key).c_str());
  std::fprintf(stderr, "secret key written to %s (keep it offline); the line above is the public key for brand "
               "--public-key\n", path.c_str());
  return 0;
}

int RunSignList(const Args& args) {
  constexpr char kUsage[] = "usage: qgtool sign-list LIST.xml SECRET.key [--serial N]";
  std::vector<std::string> files;
  std::optional<std::uint64_t> serial;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--serial") {
      files.push_back(args[i]);
      continue;
    }
    if (i + 1 == args.size()) return Fail(kUsage);
    const std::string& value = args[++i];
    serial = qg::ParseListSerial(value);
    if (!serial) return Fail("sign-list: the serial must be a whole number below 2^64, not '" + value + "'");
  }
  if (files.size() != 2) return Fail(kUsage);
  // By default the time: every later signing gets a higher serial.
  if (!serial) serial = static_cast<std::uint64_t>(std::time(nullptr));

  std::string error;
  const auto key = ReadSecretKey(files[1], error);
  if (!key) return Fail("sign-list: " + error);
  std::string text;
  if (!ReadTextFile(files[0], text)) return Fail("sign-list: cannot read " + files[0]);
  const DocumentPart part = FindDocument(text);
  try {
    const std::string signed_document = qg::SignListDocument(text.substr(part.begin, part.length), *key, *serial);
    text.replace(part.begin, part.length, signed_document);
    qg::ReplaceFileContents(qg::PathFromUtf8(files[0]), text);
  } catch (const std::exception& e) {
    return Fail("sign-list: " + files[0] + ": " + e.what());
  }
  std::printf("signed %s: serial %llu\n", files[0].c_str(), static_cast<unsigned long long>(*serial));
  return 0;
}

int RunVerifyList(const Args& args) {
  if (args.size() != 2) return Fail("usage: qgtool verify-list LIST.xml KEY  (KEY: the public key or its file)");
  const auto key = ReadPublicKey(args[1]);
  if (!key) return Fail("verify-list: " + args[1] + " is neither a public key nor a file holding one");
  std::string text;
  if (!ReadTextFile(args[0], text)) return Fail("verify-list: cannot read " + args[0]);
  const DocumentPart part = FindDocument(text);
  const qg::ListCheck check = qg::VerifyListDocument(text.substr(part.begin, part.length), *key, 0);
  if (!check.Accepted()) return Fail(args[0] + ": does not verify: " + check.Message());
  std::printf("%s: %s\n", args[0].c_str(), check.Message().c_str());
  return 0;
}

}  // namespace

QG_COMMAND("keygen", "SECRET.key  (new signing key pair; prints the public key)", RunKeygen);
QG_COMMAND("sign-list", "LIST.xml SECRET.key [--serial N]  (signs a published list in place; serial: the time)",
           RunSignList);
QG_COMMAND("verify-list", "LIST.xml KEY  (says whether a list verifies with a public key, and why not)",
           RunVerifyList);

}  // namespace qgtool
