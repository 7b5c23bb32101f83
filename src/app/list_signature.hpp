#pragma once
// Signed server lists. A network that opts in signs its published list
// offline with an Ed25519 key and brands its launchers with the public key;
// such a launcher takes no list that does not carry a valid signature made
// with that key, or whose serial is lower than the last one it accepted.
//
// The signature covers the list's canonical form (CanonicalListForm in
// server_list.hpp) and a serial number, so a list keeps its signature however
// it travels (re-indented, escaped in a blog post and rendered back to text).
// It travels as one more child of the document element,
//
//   <Signature Serial="1765800000">base64 of 64 bytes</Signature>
//
// which launchers without a key never look at: they read only ServerList,
// Url and UpDate under the root.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace qg {

using ListPublicKey = std::array<unsigned char, 32>;
using ListSecretKey = std::array<unsigned char, 64>;

// A new key pair from the system's random source.
void GenerateListKeys(ListPublicKey& public_key, ListSecretKey& secret_key);
// The public key of a secret key.
ListPublicKey PublicKeyOf(const ListSecretKey& secret_key);

// Keys as one line of text (base64) and back. Parsing ignores surrounding
// blanks and gives nothing for anything else than a key of the right size.
std::string ListKeyText(const ListPublicKey& key);
std::string ListKeyText(const ListSecretKey& key);
std::optional<ListPublicKey> ParseListPublicKey(const std::string& text);
std::optional<ListSecretKey> ParseListSecretKey(const std::string& text);

// A serial as a list carries it: decimal digits only, at most 2^64 - 1.
std::optional<std::uint64_t> ParseListSerial(const std::string& text);

// Why a list was refused; kAccepted when it was not.
enum class ListVerdict {
  kAccepted,
  kNoSignature,         // the document carries no Signature element
  kMalformedSignature,  // more than one, no or a bad Serial, text not a signature
  kIncomplete,          // the document does not parse completely
  kBadSignature,        // not made with this key over this list and serial
  kOldSerial,           // signed, but older than the last accepted list
};

struct ListCheck {
  ListVerdict verdict = ListVerdict::kNoSignature;
  std::uint64_t serial = 0;  // the list's serial, when it could be read
  std::string detail;        // what exactly was wrong, for operators

  bool Accepted() const { return verdict == ListVerdict::kAccepted; }
  // One sentence for operators: the verdict and its detail.
  std::string Message() const;
};

// Checks a list document against `key`: the signature, then the serial, which
// must be at least `lowest_serial` (the same list fetched again is accepted).
ListCheck VerifyListDocument(const std::string& document, const ListPublicKey& key, std::uint64_t lowest_serial);

class ListSignError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The document with a Signature element over its canonical form and `serial`
// added as the last child of the document element; every other byte is kept.
// Throws ListSignError when the list does not parse completely or is signed
// already.
std::string SignListDocument(const std::string& document, const ListSecretKey& key, std::uint64_t serial);

}  // namespace qg
