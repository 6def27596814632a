// Arbitrary bytes as a registry file: reading never fails badly, writing back is stable, and a
// value set in whatever the file holds reads back, also after writing and reading again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/storage/registry_document.h"

using platform::storage::RegistryDocument;
using platform::storage::RegistryValue;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// A name for a key or value from a few bytes of the input, line breaks left out.
std::string NameFrom(std::string_view bytes) {
  std::string out;
  for (char c : bytes)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto doc = RegistryDocument::Parse(input);
  if (!doc) return 0;
  const std::string first = doc->Serialize();
  auto again = RegistryDocument::Parse(first);
  Check(again.has_value());
  Check(again->Serialize() == first);

  // Key and value names come from the input too, so they meet the file's own names.
  std::string_view head = input.substr(0, 24);
  const std::string key = "HKEY_CURRENT_USER\\" + NameFrom(head.substr(0, 12));
  const std::string name = NameFrom(head.substr(std::min<std::size_t>(12, head.size())));
  const RegistryValue values[] = {
      RegistryValue::OfDword(std::uint32_t(size)),
      RegistryValue::OfString(NameFrom(input.substr(0, 200))),
      RegistryValue::OfBinary(
          std::vector<std::uint8_t>(data, data + std::min<std::size_t>(size, 100))),
  };
  for (const RegistryValue& v : values) {
    RegistryDocument edited = *again;
    Check(edited.SetValue(key, name, v));
    Check(edited.KeyExists(key));
    Check(edited.GetValue(key, name) == v);
    auto reread = RegistryDocument::Parse(edited.Serialize());
    Check(reread.has_value());
    Check(reread->GetValue(key, name) == v);
    Check(reread->Serialize() == edited.Serialize());

    Check(edited.DeleteValue(key, name));
    Check(!edited.GetValue(key, name).has_value());
    Check(!RegistryDocument::Parse(edited.Serialize())->GetValue(key, name).has_value());
  }
  RegistryDocument created = *again;
  Check(created.CreateKey(key + "\\sub"));
  Check(RegistryDocument::Parse(created.Serialize())->KeyExists(key + "\\sub"));
  return 0;
}
