/*
 * Turns INI text into strings, integers and booleans and back, with the storage layer doing the
 * file work. Integer and boolean calls go through the virtual ReadString and WriteString, so the
 * two classes differ only in where strings come from and go to. One passes each call straight to
 * the profile store of the current run. The other queues its writes and, once a read follows one,
 * answers from a private copy of the document until UpdateFile replays the queue on the file.
 */
#include "platform/forms/inifiles.h"

#include <cstring>
#include <string>
#include <utility>

#include "platform/base/strings.h"
#include "platform/machine/machine.h"
#include "platform/run/run.h"
#include "platform/storage/profile_files.h"
#include "platform/win32/profile_api.h"

namespace platform::forms {

std::optional<std::int32_t> ParseIntegerText(std::string_view text) {
  bool negative = false;
  std::string_view rest = text;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  bool hex = false;
  if (!rest.empty() && rest[0] == '$') {
    hex = true;
    rest.remove_prefix(1);
  } else if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    hex = true;  // "0x" alone is no prefix: it falls through to the decimal digits and fails
    rest.remove_prefix(2);
  }
  // Catches empty text as well as a bare sign or "$", which would otherwise leave the loops below
  // with 0.
  if (rest.empty()) return std::nullopt;

  if (hex) {
    std::uint32_t value = 0;
    int significant = 0;
    for (char c : rest) {
      const int digit = HexDigitValue(c);
      if (digit < 0) return std::nullopt;
      // Leading zeros do not count towards the eight digits: "$00000000FF" has two significant
      // digits and gives 255.
      if (significant > 0 || digit != 0) ++significant;
      if (significant > 8) return std::nullopt;
      value = (value << 4) | std::uint32_t(digit);
    }
    // Negating as unsigned wraps instead of overflowing: "-$1" becomes 0xFFFFFFFF, which is -1,
    // and "-$FFFFFFFF" gives 1.
    if (negative) value = 0u - value;
    return std::int32_t(value);
  }

  std::int64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // The limit is 2147483648, one above INT32_MAX, so that "-2147483648" gets through; without a
    // sign that value fails the range test below. Stopping here also keeps a long run of digits
    // from overflowing the 64-bit value.
    if (value > std::int64_t(1) << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return std::int32_t(value);
}

}  // namespace platform::forms

namespace {

platform::storage::ProfileFiles& Profiles() {
  return platform::CurrentRun().GetMachine().Profiles();
}

// What a read into a buffer of 1024 characters gives: at most 1023, and up to a NUL.
template <class ReadInto>
std::string ReadUpTo1023(const ReadInto& read) {
  char buffer[1024];
  const size_t n = read(buffer, sizeof buffer);
  return std::string(buffer, strnlen(buffer, n));
}

}  // namespace

// fileName_ is declared before linuxPath_ and so is set first; the path must be mapped from the
// member, as the parameter has been moved from.
TCustomIniFile::TCustomIniFile(std::string fileName)
    : fileName_(std::move(fileName)),
      linuxPath_(platform::win32::ProfileLinuxPath(fileName_.c_str())) {}

TCustomIniFile::~TCustomIniFile() = default;

int TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident,
                                int def) const {
  return platform::forms::ParseIntegerText(ReadString(section, ident, "")).value_or(def);
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident,
                              bool def) const {
  // Any nonzero integer is true, "-1" and "$10" included, while a word such as "true" is no
  // integer and gives the default.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
  WriteString(section, ident, std::to_string(value));
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def) const {
  // GetPrivateProfileStringA's read, without mapping the file name again for each key.
  return ReadUpTo1023([&](char* buffer, size_t size) {
    return platform::storage::ReadProfileValue(&Profiles(), linuxPath_ ? &*linuxPath_ : nullptr,
                                               section.c_str(), ident.c_str(), def.c_str(), buffer,
                                               size);
  });
}

void TIniFile::WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) {
  if (!platform::storage::WriteProfileValue(Profiles(), linuxPath_ ? &*linuxPath_ : nullptr,
                                            section.c_str(), ident.c_str(), value.c_str()))
    throw EIniFileException("Unable to write to " + fileName_);
}

TMemIniFile::TMemIniFile(std::string fileName) : TCustomIniFile(std::move(fileName)) {}

// Defined here, where ProfileDocument is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
TMemIniFile::~TMemIniFile() = default;

std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& def) const {
  if (writes_.empty()) {
    return ReadUpTo1023([&](char* buffer, size_t size) {
      return platform::storage::ReadProfileValue(&Profiles(), linuxPath_ ? &*linuxPath_ : nullptr,
                                                 section.c_str(), ident.c_str(), def.c_str(),
                                                 buffer, size);
    });
  }
  if (!shadow_) {
    std::shared_ptr<const platform::storage::ProfileDocument> file;
    if (linuxPath_) file = Profiles().Load(*linuxPath_);
    // A copy, because the loaded document is shared and const and the pending writes must not show
    // in it. When nothing was loaded, the copy starts as an empty document.
    shadow_ = std::make_unique<platform::storage::ProfileDocument>(
        file ? *file : platform::storage::ProfileDocument());
    for (const Write& w : writes_) shadow_->Set(w.section, w.ident, w.value);
  }
  return ReadUpTo1023([&](char* buffer, size_t size) {
    return platform::storage::ReadProfileValue(shadow_.get(), section.c_str(), ident.c_str(),
                                               def.c_str(), buffer, size);
  });
}

void TMemIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
  // As the text a C string carries: up to its first NUL, as WritePrivateProfileStringA takes it.
  const auto text = [](const std::string& s) { return std::string(s.c_str()); };
  writes_.push_back(Write{text(section), text(ident), text(value)});
  // The copy is built only once, so a write made after that has to be added to it here or later
  // reads would miss it.
  if (shadow_) shadow_->Set(writes_.back().section, writes_.back().ident, writes_.back().value);
}

void TMemIniFile::UpdateFile() {
  if (writes_.empty()) return;
  const bool ok =
      platform::storage::WriteProfileValues(Profiles(), linuxPath_ ? &*linuxPath_ : nullptr,
                                            [this](platform::storage::ProfileDocument& doc) {
                                              for (const Write& w : writes_)
                                                doc.Set(w.section, w.ident, w.value);
                                            });
  if (!ok) throw EIniFileException("Unable to write to " + fileName_);
  writes_.clear();
  // A copy kept past this point would be stale: after the next write, reads would miss what others
  // had put into the file meanwhile.
  shadow_.reset();
}
