// The form library's registry class over the machine's registry (platform/storage/registry_file.h).
// Every call reads the registry file afresh when it changed, and every write replaces it
// atomically at once: there is nothing to flush and nothing is lost when the program ends.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

using HKEY = std::uintptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
inline constexpr HKEY HKEY_USERS = 0x80000003;

class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TRegistry {
 public:
  TRegistry() = default;
  ~TRegistry() { CloseKey(); }

  HKEY RootKey = HKEY_CURRENT_USER;

  // `key` is relative to RootKey ("Control Panel\desktop"; a leading "\" is allowed, "" is the
  // root itself). Without canCreate it fails when the key does not exist. Closes the key that
  // was open before. False for a RootKey that is none of the constants above.
  bool OpenKey(const std::string& key, bool canCreate);
  void CloseKey();

  // The calls below need an open key; without one they throw ERegistryException. Name "" is
  // the key's default value.
  bool ValueExists(const std::string& name) const;
  // A DWORD (also hex(4) with four bytes). Throws "Failed to get data for 'name'" for a
  // missing value, "Invalid data type for 'name'" for any other kind.
  int ReadInteger(const std::string& name) const;
  // A string (also hex(1) and hex(2), up to their first NUL). A missing value, or one without
  // data, reads as "", as in the form library; other kinds throw "Invalid data type for ...".
  std::string ReadString(const std::string& name) const;
  // Throw "Failed to set data for 'name'" when the registry file cannot be written, or for a
  // name or text with a line break, which the file cannot hold.
  void WriteInteger(const std::string& name, int value);
  void WriteString(const std::string& name, const std::string& value);
  // False when the value did not exist or the file could not be written.
  bool DeleteValue(const std::string& name);

 private:
  const std::string& OpenPath(const std::string& name, const char* failure) const;

  bool open_ = false;
  std::string path_;  // the open key's full path, "HKEY_CURRENT_USER\..."
};
