/*
 * Makes and checks password texts that carry everything a check needs: scheme, iteration count,
 * salt and hash, joined by '$'. HashPassword derives the hash from a new salt; VerifyPassword
 * splits the text, derives again with the stored salt and count, and compares.
 */
#include "password_hash.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace qggate {

namespace {

constexpr char kScheme[] = "pbkdf2-sha256";
// Applies to new hashes only. VerifyPassword uses the count in the stored text, so older hashes
// still match after a change here.
constexpr int kIterations = 10000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::string ToHex(const std::vector<unsigned char>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

bool FromHex(const std::string& hex, std::vector<unsigned char>& bytes) {
  if (hex.size() % 2) return false;
  bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    char pair[3] = {hex[i], hex[i + 1], 0};
    char* end = nullptr;
    const long value = std::strtol(pair, &end, 16);
    // strtol stops at the first character that is no hex digit, so a pair such as "1g" ends early
    // and is refused.
    if (end != pair + 2) return false;
    bytes.push_back(static_cast<unsigned char>(value));
  }
  return true;
}

std::vector<unsigned char> Derive(const std::string& password,
                                  const std::vector<unsigned char>& salt, int iterations) {
  std::vector<unsigned char> hash(kHashBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(hash.size()), hash.data()) != 1) {
    throw std::runtime_error("password hashing failed");
  }
  return hash;
}

std::vector<std::string> SplitDollar(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find('$', start);
    // Empty parts are kept, so "a$$b" gives three; text without '$' gives one.
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

std::string HashPassword(const std::string& password) {
  std::vector<unsigned char> salt(kSaltBytes);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    throw std::runtime_error("no random bytes for a password salt");
  }
  return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" + ToHex(salt) + "$" +
         ToHex(Derive(password, salt, kIterations));
}

bool VerifyPassword(const std::string& password, const std::string& stored) {
  const std::vector<std::string> parts = SplitDollar(stored);
  if (parts.size() != 4 || parts[0] != kScheme) return false;
  const int iterations = std::atoi(parts[1].c_str());
  std::vector<unsigned char> salt, expected;
  // atoi gives 0 for a count that is no number, which is refused here; the upper limit bounds the
  // time one check can take.
  if (iterations <= 0 || iterations > 1000000 || !FromHex(parts[2], salt) ||
      !FromHex(parts[3], expected) || expected.size() != kHashBytes) {
    return false;
  }
  const std::vector<unsigned char> actual = Derive(password, salt, iterations);
  // Takes the same time wherever the bytes differ. Both sides hold kHashBytes, as tested above.
  return CRYPTO_memcmp(actual.data(), expected.data(), kHashBytes) == 0;
}

}  // namespace qggate
