// The screensaver password is kept only as a salted slow hash (yescrypt).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::system {

// A new salted hash of `password`; nullopt when the system cannot make one.
std::optional<std::string> HashPassword(std::string_view password);
// True when `password` matches `stored` (compared in constant time).
bool VerifyPassword(std::string_view password, const std::string& stored);

}  // namespace platform::system
