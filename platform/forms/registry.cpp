/*
 * Gives programs registry access through one open key at a time, kept as a full path in text and
 * not as a handle. OpenKey builds that path from the root's name and the relative key, and each
 * value call gets it from OpenPath, then looks it up again in the current run's registry store.
 * Changes run as a callback on the document and count as done only when both the store's write and
 * the callback's own result succeed. OpenKey and DeleteValue report a failed write by returning
 * false, while the Write methods throw.
 */
#include "platform/forms/registry.h"

#include "platform/machine/machine.h"
#include "platform/run/run.h"
#include "platform/storage/registry_file.h"

namespace {

using platform::storage::RegistryDocument;
using platform::storage::RegistryFile;
using platform::storage::RegistryValue;

const char* RootName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT:
      return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER:
      return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
      return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS:
      return "HKEY_USERS";
    default:
      return nullptr;
  }
}

RegistryFile& MachineRegistry() {
  return platform::CurrentRun().GetMachine().Registry();
}

std::string Quoted(const char* what, const std::string& name) {
  return std::string(what) + " '" + name + "'";
}

// The registry's data types, by their numbers in hex(N).
constexpr int kRegSz = 1, kRegExpandSz = 2, kRegDword = 4;

}  // namespace

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  // Closing first means a failed open leaves no key open, so later value calls throw instead of
  // reaching the previous key.
  CloseKey();
  const char* root = RootName(RootKey);
  if (!root) return false;
  std::string path = root;
  if (!key.empty()) path += "\\" + key;

  RegistryFile& store = MachineRegistry();
  if (!store.Read()->KeyExists(path)) {
    if (!canCreate) return false;
    bool created = false;
    if (!store.Write([&](RegistryDocument& doc) { created = doc.CreateKey(path); }) || !created)
      return false;
  }
  path_ = std::move(path);
  open_ = true;
  return true;
}

void TRegistry::CloseKey() {
  open_ = false;
  path_.clear();
}

// `name` and `failure` only word the exception. The result refers to path_ itself, so it holds the
// open path only until the next OpenKey or CloseKey.
const std::string& TRegistry::OpenPath(const std::string& name, const char* failure) const {
  if (!open_) throw ERegistryException(Quoted(failure, name));
  return path_;
}

bool TRegistry::ValueExists(const std::string& name) const {
  const std::string& path = OpenPath(name, "Failed to get data for");
  return MachineRegistry().Read()->GetValue(path, name).has_value();
}

int TRegistry::ReadInteger(const std::string& name) const {
  const std::string& path = OpenPath(name, "Failed to get data for");
  auto v = MachineRegistry().Read()->GetValue(path, name);
  if (!v) throw ERegistryException(Quoted("Failed to get data for", name));
  // Values above 0x7FFFFFFF come back negative: 0xFFFFFFFF reads as -1, which is how WriteInteger
  // stores -1.
  if (v->type == RegistryValue::Type::Dword) return int(v->dword);
  if (v->type == RegistryValue::Type::Other && v->hexKind == kRegDword && v->bytes.size() == 4) {
    // Lowest byte first: 10 27 00 00 gives 0x2710, or 10000. Widening to unsigned before the shift
    // keeps a high top byte out of a signed int's sign bit.
    return int(std::uint32_t(v->bytes[0]) | std::uint32_t(v->bytes[1]) << 8 |
               std::uint32_t(v->bytes[2]) << 16 | std::uint32_t(v->bytes[3]) << 24);
  }
  throw ERegistryException(Quoted("Invalid data type for", name));
}

std::string TRegistry::ReadString(const std::string& name) const {
  const std::string& path = OpenPath(name, "Failed to get data for");
  auto v = MachineRegistry().Read()->GetValue(path, name);
  if (!v) return "";
  switch (v->type) {
    case RegistryValue::Type::String:
      return v->text;
    case RegistryValue::Type::Dword:
      break;
    case RegistryValue::Type::Binary:
    case RegistryValue::Type::Other:
      // Tested before the kind, so empty data of any hex kind reads as "" and does not throw.
      if (v->bytes.empty()) return "";
      if (v->type == RegistryValue::Type::Other &&
          (v->hexKind == kRegSz || v->hexKind == kRegExpandSz)) {
        std::string text(v->bytes.begin(), v->bytes.end());
        // Without a NUL, find gives npos and substr keeps all the bytes.
        return text.substr(0, text.find('\0'));
      }
      break;
  }
  throw ERegistryException(Quoted("Invalid data type for", name));
}

void TRegistry::WriteInteger(const std::string& name, int value) {
  const std::string& path = OpenPath(name, "Failed to set data for");
  bool set = false;
  RegistryValue v = RegistryValue::OfDword(std::uint32_t(value));
  if (!MachineRegistry().Write([&](RegistryDocument& doc) { set = doc.SetValue(path, name, v); }) ||
      !set)
    throw ERegistryException(Quoted("Failed to set data for", name));
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  const std::string& path = OpenPath(name, "Failed to set data for");
  bool set = false;
  RegistryValue v = RegistryValue::OfString(value);
  if (!MachineRegistry().Write([&](RegistryDocument& doc) { set = doc.SetValue(path, name, v); }) ||
      !set)
    throw ERegistryException(Quoted("Failed to set data for", name));
}

bool TRegistry::DeleteValue(const std::string& name) {
  const std::string& path = OpenPath(name, "Failed to delete value");
  bool deleted = false;
  if (!MachineRegistry().Write(
          [&](RegistryDocument& doc) { deleted = doc.DeleteValue(path, name); }))
    return false;
  // Reached only after a successful write, so a removal that was not stored is never reported as
  // done.
  return deleted;
}
