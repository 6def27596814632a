// storage::ProfileDocument on arbitrary bytes: parsing never fails, serializing keeps every line,
// and the write operations do what they promise on whatever file they meet.
//
// Input: a few operation bytes, a NUL, then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/strings.h"
#include "platform/storage/profile_document.h"

namespace {

using platform::storage::ProfileDocument;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Names the operations use: fixed ones, and ones taken from the file itself so that the
// operations meet its sections and keys (with their odd spellings, duplicates and junk).
struct Names {
  std::vector<std::string> sections{"S", "s", "Options", "", "JpegConfig"};
  std::vector<std::string> keys{"k", "K", "Name1", "", "flag"};
};

Names CollectNames(const ProfileDocument& doc) {
  Names names;
  for (const std::string& section : doc.SectionNames()) {
    if (names.sections.size() > 12) break;
    names.sections.push_back(section);
    for (const std::string& key : doc.KeyNames(section)) {
      if (names.keys.size() > 24) break;
      names.keys.push_back(key);
    }
  }
  return names;
}

// What a reader of the written line gives back for `value`.
bool ReadsBackAsItself(std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos) return false;
  if (!value.empty() && (value.front() == ' ' || value.front() == '\t')) return false;
  if (!value.empty() && (value.back() == ' ' || value.back() == '\t')) return false;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return false;
  return true;
}

// Names that a written line can carry: no line break, no "]" in a section, no "=" in a key,
// and no key that would read as a comment or a header.
bool WritableSection(std::string_view s) {
  return s.find_first_of("\r\n]") == std::string_view::npos;
}
bool WritableKey(std::string_view k) {
  std::string_view t = platform::TrimBlanks(k);
  return k.find_first_of("\r\n=") == std::string_view::npos &&
         (t.empty() || (t.front() != ';' && t.front() != '['));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  std::string_view ops =
      split == std::string_view::npos ? std::string_view() : input.substr(0, split);
  std::string_view text = split == std::string_view::npos ? input : input.substr(split + 1);
  if (ops.size() > 16) ops = ops.substr(0, 16);

  ProfileDocument doc = ProfileDocument::Parse(text);
  const std::string first = doc.Serialize();
  // Every line kept, only the line ends made CR LF: parsing that again changes nothing.
  const ProfileDocument reparsed = ProfileDocument::Parse(first);
  Check(reparsed.Serialize() == first);
  Check(reparsed.LineCount() == doc.LineCount());

  const Names names = CollectNames(doc);
  for (const std::string& section : names.sections)
    for (const std::string& key : names.keys)
      Check(doc.Get(section, key) == reparsed.Get(section, key));

  for (size_t i = 0; i < ops.size(); i += 2) {
    const uint8_t op = uint8_t(ops[i]);
    const uint8_t arg = i + 1 < ops.size() ? uint8_t(ops[i + 1]) : 0;
    const std::string& section = names.sections[arg % names.sections.size()];
    const std::string& key = names.keys[(arg / 16) % names.keys.size()];
    const size_t linesBefore = doc.LineCount();
    switch (op % 4) {
      case 0:
      case 1: {
        // A value from the file's own bytes, so it may hold anything.
        std::string value(text.substr(op % (text.size() + 1), arg % 40));
        const bool plain = WritableSection(section) && WritableKey(key);
        const bool hadSection = doc.HasSection(section);
        const bool hadKey = doc.Find(section, key).has_value();
        doc.Set(section, key, value);
        if (!plain) break;
        if (ReadsBackAsItself(value)) Check(doc.Get(section, key) == value);
        Check(doc.LineCount() == linesBefore + (hadKey ? 0 : hadSection ? 1 : 2));
        break;
      }
      case 2:
        if (doc.EraseKey(section, key)) Check(doc.LineCount() == linesBefore - 1);
        break;
      case 3:
        if (doc.EraseSection(section)) Check(doc.LineCount() < linesBefore);
        break;
    }
  }

  const std::string last = doc.Serialize();
  const ProfileDocument again = ProfileDocument::Parse(last);
  Check(again.Serialize() == last);
  for (const std::string& section : names.sections)
    for (const std::string& key : names.keys)
      Check(again.Get(section, key) == doc.Get(section, key));
  return 0;
}
