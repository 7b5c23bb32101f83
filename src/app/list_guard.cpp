/*
 * Wraps the signature check with a serial kept on disk. The file is read afresh for each check and
 * its number passed as the lowest serial allowed; accepting a list with a higher one rewrites it.
 */
#include "app/list_guard.hpp"

#include "platform/fs.hpp"
#include "update/list_fetch.hpp"

namespace qg {
namespace {
// A serial is at most 20 digits; anything longer is not ours.
constexpr std::size_t kMaxSerialFileBytes = 64;
}  // namespace

Path ListSerialPath(const Path& settings_dir, const std::string& network_id) {
  return settings_dir + u"questgate." + PathFromGbk(network_id) + u".serial";
}

ListGuard::ListGuard(const ListPublicKey& key, Path serial_path)
    : key_(key), serial_path_(std::move(serial_path)) {}

std::uint64_t ListGuard::AcceptedSerial() const {
  const std::optional<std::string> text = fs::ReadWholeFile(serial_path_, kMaxSerialFileBytes);
  if (!text) return 0;
  // ParseListSerial takes digits only, so the line end that Accept writes must come off first.
  std::string serial = *text;
  while (!serial.empty() && (serial.back() == '\r' || serial.back() == '\n')) serial.pop_back();
  return ParseListSerial(serial).value_or(0);
}

ListCheck ListGuard::Check(const std::string& document) const {
  return VerifyListDocument(document, key_, AcceptedSerial());
}

bool ListGuard::Accept(const std::string& document, std::string& refusal) {
  const ListCheck check = Check(document);
  if (!check.Accepted()) {
    refusal = check.Message();
    return false;
  }
  // An equal serial, as when the same list is fetched again, leaves the file untouched.
  if (check.serial > AcceptedSerial()) ReplaceFileContents(serial_path_, std::to_string(check.serial) + "\r\n");
  return true;
}

}  // namespace qg
