#pragma once
// Salted password hashes for the gate's account table (PBKDF2-HMAC-SHA256).
#include <string>

namespace qggate {

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" with a fresh random salt.
std::string HashPassword(const std::string& password);

// True when `password` matches a text made by HashPassword; false for any
// text of another form.
bool VerifyPassword(const std::string& password, const std::string& stored);

}  // namespace qggate
