/*
 * Signs and verifies server lists with libsodium's detached Ed25519 signatures. Both directions
 * build one message from a fixed header, the serial and the canonical form, so they must agree on
 * every byte of it. Verifying reads the carried signature, canonicalises the document, checks the
 * signature and only then compares serials. Signing splices the new element in before the root's
 * end tag and runs the verifier over the result before returning it.
 */
#include "app/list_signature.hpp"

#include <sodium.h>

#include <pugixml.hpp>

#include <string_view>

#include "app/server_list.hpp"

namespace qg {
namespace {

constexpr char kSignatureElement[] = "Signature";
constexpr char kSerialAttribute[] = "Serial";
// Keeps a list signature from ever being taken for a signature over anything
// else made with the same key.
constexpr char kMessageHeader[] = "Questgate server list v1\n";
// The largest value, 18446744073709551615, has 20 digits.
constexpr std::size_t kMaxSerialDigits = 20;

// sodium_init returns 1 when the library is already initialised, so repeated calls pass and only a
// negative result is a failure.
void InitSodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

// What the signature covers.
std::string SignedMessage(const std::string& canonical, std::uint64_t serial) {
  // The serial is part of the message, so changing the attribute to another number breaks the
  // signature. It is written out from the number, so "007" and "7" give the same message.
  return kMessageHeader + std::string("Serial ") + std::to_string(serial) + "\n" + canonical;
}

template <std::size_t N>
std::string Base64(const std::array<unsigned char, N>& bytes) {
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  // The encoded length counts a closing NUL: 32 bytes need 44 characters, so the buffer holds 45
  // and the resize below leaves 44.
  std::string text(sodium_base64_ENCODED_LEN(N, kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), N, kVariant);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

// Exactly N bytes of base64; blanks and line breaks anywhere are ignored.
template <std::size_t N>
std::optional<std::array<unsigned char, N>> FromBase64(const std::string& text) {
  InitSodium();
  std::array<unsigned char, N> bytes{};
  std::size_t length = 0;
  const char* end = nullptr;
  // A zero return is not enough. Given an end pointer, the decoder stops at the first foreign
  // character and still reports success, and a short text yields fewer bytes, hence the tests for
  // length and end.
  if (sodium_base642bin(bytes.data(), N, text.data(), text.size(), " \t\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != N || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return bytes;
}

// The signature as the document carries it.
struct Carried {
  std::uint64_t serial = 0;
  std::array<unsigned char, crypto_sign_BYTES> signature{};
};

// Sets check.verdict and check.detail when the signature cannot be read.
std::optional<Carried> ReadCarried(const std::string& document, ListCheck& check) {
  pugi::xml_document doc;
  const pugi::xml_parse_result loaded = doc.load_buffer(document.data(), document.size());
  const pugi::xml_node root = loaded ? doc.document_element() : pugi::xml_node();
  if (!root) {
    check.verdict = ListVerdict::kIncomplete;
    check.detail = loaded ? "the document has no root element" : std::string("not a well-formed document: ") +
                                                                      loaded.description();
    return std::nullopt;
  }
  pugi::xml_node element = root.child(kSignatureElement);
  if (!element) {
    check.verdict = ListVerdict::kNoSignature;
    return std::nullopt;
  }
  // Set ahead of the checks, so the early returns below only fill in the detail. It also stays in
  // place when reading succeeds, and the caller must then set the final verdict.
  check.verdict = ListVerdict::kMalformedSignature;
  if (element.next_sibling(kSignatureElement)) {
    check.detail = "the list carries more than one signature";
    return std::nullopt;
  }
  const pugi::xml_attribute serial_attribute = element.attribute(kSerialAttribute);
  // A missing attribute reads as empty text, which gives no serial; the attribute itself then
  // decides between the two messages.
  const std::optional<std::uint64_t> serial = ParseListSerial(serial_attribute.value());
  if (!serial_attribute || !serial) {
    check.detail = serial_attribute ? "its serial is not a number" : "it has no serial";
    return std::nullopt;
  }
  // Stored before the signature text is decoded, so a list refused later still reports its serial.
  check.serial = *serial;
  std::string text;
  // The text can be split over several nodes, for instance around a CDATA section, so the pieces
  // are joined before decoding.
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  const auto signature = FromBase64<crypto_sign_BYTES>(text);
  if (!signature) {
    check.detail = "its text is not a base64 signature of 64 bytes";
    return std::nullopt;
  }
  return Carried{*serial, *signature};
}

// Where the document element's end tag begins, or npos.
std::size_t RootEndTag(const std::string& document) {
  pugi::xml_document doc;
  if (!doc.load_buffer(document.data(), document.size())) return std::string::npos;
  const std::string tag = std::string("</") + doc.document_element().name();
  // Searching from the end passes over nested elements that share the root's name.
  const std::size_t at = document.rfind(tag);
  if (at == std::string::npos) return at;
  std::size_t after = at + tag.size();
  constexpr std::string_view kBlanks = " \t\r\n";
  while (after < document.size() && kBlanks.find(document[after]) != std::string_view::npos) ++after;
  // The name must be followed by ">" after blanks at most, so a longer name that merely begins
  // with the root's does not count. A self-closing root has no end tag to find.
  return after < document.size() && document[after] == '>' ? at : std::string::npos;
}

}  // namespace

std::optional<std::uint64_t> ParseListSerial(const std::string& text) {
  if (text.empty() || text.size() > kMaxSerialDigits) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned overflow wraps silently. With value
    // 1844674407370955161, digit 5 has exactly that limit and passes as 2^64 - 1; for digit 6 the
    // limit is one lower and the text is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}
void GenerateListKeys(

ListPublicKey& public_key, ListSecretKey& secret_key) {
  InitSodium();
  crypto_sign_keypair(public_key.data(), secret_key.data());
}

// A libsodium secret key already contains its public key, which is only copied out here.
ListPublicKey PublicKeyOf(const ListSecretKey& secret_key) {
  InitSodium();
  ListPublicKey key{};
  crypto_sign_ed25519_sk_to_pk(key.data(), secret_key.data());
  return key;
}

std::string ListKeyText(const ListPublicKey& key) { return Base64(key); }
std::string ListKeyText(const ListSecretKey& key) { return Base64(key); }
std::optional<ListPublicKey> ParseListPublicKey(const std::string& text) { return FromBase64<32>(text); }
std::optional<ListSecretKey> ParseListSecretKey(const std::string& text) { return FromBase64<64>(text); }

std::string ListCheck::Message() const {
  std::string text;
  switch (verdict) {
    case ListVerdict::kAccepted: return "the list verifies (serial " + std::to_string(serial) + ")";
    case ListVerdict::kNoSignature: text = "the list carries no signature"; break;
    case ListVerdict::kMalformedSignature: text = "the list's signature is malformed"; break;
    case ListVerdict::kIncomplete: text = "the list does not parse completely"; break;
    case ListVerdict::kBadSignature:
      text = "the signature does not match: the list was changed after signing, or signed with another key";
      break;
    case ListVerdict::kOldSerial: text = "the list is older than the last accepted one"; break;
  }
  return detail.empty() ? text : text + " (" + detail + ")";
}

ListCheck VerifyListDocument(const std::string& document, const ListPublicKey& key, std::uint64_t lowest_serial) {
  InitSodium();
  ListCheck check;
  const std::optional<Carried> carried = ReadCarried(document, check);
  if (!carried) return check;
  std::string error;
  // Here the document contains the Signature element, while at signing it does not yet. The
  // messages match only if the canonical form leaves that element out.
  const std::optional<std::string> canonical = CanonicalListForm(document, &error);
  if (!canonical) {
    check.verdict = ListVerdict::kIncomplete;
    check.detail = error;
    return check;
  }
  const std::string message = SignedMessage(*canonical, carried->serial);
  if (crypto_sign_verify_detached(carried->signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), key.data()) != 0) {
    check.verdict = ListVerdict::kBadSignature;
    return check;
  }
  // Compared after the signature holds, so kOldSerial is reported only for a genuinely signed
  // serial. With a lowest serial of 5, 5 passes and 4 is refused.
  if (carried->serial < lowest_serial) {
    check.verdict = ListVerdict::kOldSerial;
    check.detail = "serial " + std::to_string(carried->serial) + ", last accepted " + std::to_string(lowest_serial);
    return check;
  }
  check.verdict = ListVerdict::kAccepted;
  return check;
}

std::string SignListDocument(const std::string& document, const ListSecretKey& key, std::uint64_t serial) {
  InitSodium();
  ListCheck existing;
  ReadCarried(document, existing);
  // A readable signature leaves the verdict at kMalformedSignature, so intact and damaged
  // signatures are both refused here. A document that does not parse goes on to the canonical
  // form's own check below.
  if (existing.verdict != ListVerdict::kNoSignature && existing.verdict != ListVerdict::kIncomplete)
    throw ListSignError("the list is signed already; sign the list as it was before signing");
  std::string error;
  const std::optional<std::string> canonical = CanonicalListForm(document, &error);
  if (!canonical) throw ListSignError("the list does not parse completely: " + error);

  const std::string message = SignedMessage(*canonical, serial);
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), key.data());

  const std::size_t end_tag = RootEndTag(document);
  if (end_tag == std::string::npos) throw ListSignError("cannot find the end tag of the document element");
  const std::string eol = document.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  // An indented end tag does not count as a line start: the element then goes directly in front of
  // it, on the same line.
  const bool at_line_start = end_tag == 0 || document[end_tag - 1] == '\n';
  const std::string element = std::string("<") + kSignatureElement + " " + kSerialAttribute + "=\"" +
                              std::to_string(serial) + "\">" + Base64(signature) + "</" + kSignatureElement + ">";
  std::string signed_document = document;
  signed_document.insert(end_tag, at_line_start ? "  " + element + eol : element);

  // The key pair must fit and the element must have landed where it counts.
  const ListCheck check = VerifyListDocument(signed_document, PublicKeyOf(key), serial);
  if (!check.Accepted()) throw ListSignError("the signed list does not verify: " + check.Message());
  return signed_document;
}

}  // namespace qg
