/*
 * Makes and checks salted password hashes through libcrypt's reentrant calls. Both directions run
 * crypt_rn in a heap-allocated work area, and both wipe that area and their own copy of the
 * password afterwards. A check hashes the candidate with the stored string as its setting, since
 * that string carries the method, cost and salt.
 */
#include "platform/system/password_hash.h"

#include <crypt.h>
#include <string.h>

#include <memory>

namespace platform::system {

namespace {

struct CryptData {
  crypt_data data;
  CryptData() { memset(&data, 0, sizeof data); }
  ~CryptData() { explicit_bzero(&data, sizeof data); }
};

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::optional<std::string> HashPassword(std::string_view password) {
  // crypt_rn reads a C string, so a password with an embedded NUL would be hashed only up to it
  // and match its own prefix.
  if (password.find('\0') != std::string_view::npos) return std::nullopt;
  char* setting = crypt_gensalt_ra("$y$", 0, nullptr, 0);
  if (!setting) return std::nullopt;
  auto data = std::make_unique<CryptData>();  // ~32 KB: kept off the stack
  std::string pw(password);
  const char* hash = crypt_rn(pw.c_str(), setting, &data->data, sizeof data->data);
  free(setting);
  explicit_bzero(pw.data(), pw.size());
  // libcrypt can report failure as a string starting with "*", which must not be kept as a hash.
  if (!hash || hash[0] == '*') return std::nullopt;
  return std::string(hash);
}

bool VerifyPassword(std::string_view password, const std::string& stored) {
  if (stored.empty() || stored[0] != '$' || password.find('\0') != std::string_view::npos)
    return false;
  auto data = std::make_unique<CryptData>();
  std::string pw(password);
  const char* hash = crypt_rn(pw.c_str(), stored.c_str(), &data->data, sizeof data->data);
  explicit_bzero(pw.data(), pw.size());
  if (!hash || hash[0] == '*') return false;
  return ConstantTimeEquals(hash, stored);
}

}  // namespace platform::system
