/*
 * Edits registry text in place: the document is one string of CR LF lines plus a list of items,
 * the offsets and lengths of the headers and value lines in it. Parse builds both, and Find
 * replays the items from top to bottom to tell which definitions of a key or value are in effect;
 * the key and value methods start from its answer. A change alters text and items together,
 * because an item whose offset lags behind the text would read the wrong bytes. Values are not
 * cached: each read decodes the item's text again.
 */
#include "platform/storage/registry_document.h"

#include <climits>
#include <cstdio>

#include "platform/base/strings.h"

namespace platform::storage {

namespace {

// Parse turns each line end into these two bytes, so offsets can step over a line end by this
// constant's size.
constexpr std::string_view kCrLf = "\r\n";
// The blank line at the end lets AppendKey add the first key without putting another one before
// it.
constexpr std::string_view kEmptyRegistry = "REGEDIT4\r\n\r\n";
// Keeps the 32-bit offsets of a document's items valid whatever a program asks it to hold.
constexpr size_t kMaxTextSize = size_t(1) << 30;
// A line break inside a name, a text or a path would split its line in two and change how the rest
// is read, so such input is refused before anything is written.
bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// 1 to 8 hex digits, nothing else.
std::optional<std::uint32_t> ParseHex32(std::string_view s) {
  // Eight digits fill 32 bits, so the shift below never pushes a digit out; nine digits are
  // refused even when the first is 0.
  if (s.empty() || s.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    int d = HexDigitValue(c);
    if (d < 0) return std::nullopt;
    v = (v << 4) | std::uint32_t(d);
  }
  return v;
}

// ---- Key paths ----

struct RootName {
  std::string_view full;
  std::string_view alias;
};
constexpr RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR"}, {"HKEY_CURRENT_USER", "HKCU"},   {"HKEY_LOCAL_MACHINE", "HKLM"},
    {"HKEY_USERS", "HKU"},         {"HKEY_CURRENT_CONFIG", "HKCC"}, {"HKEY_DYN_DATA", "HKDD"},
};

// The view returned points into the static table, not into `name`, so it stays valid after the
// argument is gone.
std::optional<std::string_view> KnownRoot(std::string_view name) {
  for (const auto& r : kRoots)
    if (AsciiIEquals(name, r.full) || AsciiIEquals(name, r.alias)) return r.full;
  return std::nullopt;
}

// The next non-empty "\"-separated component at or after *pos.
std::optional<std::string_view> NextComponent(std::string_view path, size_t* pos) {
  while (*pos < path.size() && path[*pos] == '\\') ++*pos;
  // Only backslashes were left, so a trailing "\" adds no empty component: "\A\\B\" gives "A",
  // then "B", then nullopt.
  if (*pos >= path.size()) return std::nullopt;
  size_t end = path.find('\\', *pos);
  if (end == std::string_view::npos) end = path.size();
  std::string_view c = path.substr(*pos, end - *pos);
  *pos = end;
  return c;
}

using KeyParts = std::vector<std::string_view>;

// A key path given to the API: a known root (its full name replaces an alias), names without
// line breaks.
std::optional<KeyParts> ApiKeyPath(std::string_view path) {
  // The parts are views into `path` (the root into the table above), so `path` must outlive them.
  if (HasLineBreak(path)) return std::nullopt;
  KeyParts parts;
  size_t pos = 0;
  while (auto c = NextComponent(path, &pos)) parts.push_back(*c);
  if (parts.empty()) return std::nullopt;
  auto root = KnownRoot(parts[0]);
  if (!root) return std::nullopt;
  // With the root in full, "hkcu\A" and "HKEY_CURRENT_USER\A" become the same parts, and new
  // headers are written with the full name.
  parts[0] = *root;
  return parts;
}

std::string JoinKeyPath(const KeyParts& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back('\\');
    out.append(parts[i]);
  }
  return out;
}

// The path inside a "[...]" or "[-...]" header line.
std::string_view HeaderPath(std::string_view line) {
  std::string_view t = TrimSpaceTab(line);
  // Needs a line that passed IsHeaderLine: with fewer than two characters, size() - 2 would wrap
  // around.
  t = t.substr(1, t.size() - 2);
  if (!t.empty() && t[0] == '-') t.remove_prefix(1);
  return t;
}

// Both flags set means the same key, neither means unrelated keys.
struct PathMatch {
  bool headerWithinKey = false;  // the header is the key or one of its subkeys
  bool keyWithinHeader = false;  // the key is the header's key or one of its subkeys
};

// For the key HKEY_CURRENT_USER\A\B, the header "HKCU\A" gives only keyWithinHeader, "HKCU\A\B\C"
// only headerWithinKey, and "HKCU\a\b" both.
PathMatch MatchPath(std::string_view headerPath, const KeyParts& key) {
  size_t pos = 0, matched = 0;
  bool first = true;
  while (auto c = NextComponent(headerPath, &pos)) {
    std::string_view name = *c;
    if (first) name = KnownRoot(name).value_or(name);
    first = false;
    // The whole key has matched and the header still has a component, so the header names a
    // subkey.
    if (matched == key.size()) return {true, false};
    if (!AsciiIEquals(name, key[matched])) return {};
    ++matched;
  }
  // The header ran out first or together with the key. An empty header path matches nothing, so
  // "[-]" deletes no key.
  return {matched == key.size(), matched > 0};
}

// ---- RegistryValue lines ----

// s[i] is the opening quote; returns the index after the closing one. Only \\ and \" are
// escapes: any other backslash stays, as people write Windows paths by hand.
std::optional<size_t> DecodeQuoted(std::string_view s, size_t i, std::string* out) {
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') return i + 1;
    // The second character of the pair is taken as text, so an escaped quote does not end the
    // string. In "C:\new" the backslash is followed by n and is kept.
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) c = s[++i];
    out->push_back(c);
  }
  // No closing quote was found; `out` may already hold part of the text, so callers must drop it.
  return std::nullopt;
}

// The inverse of DecodeQuoted: C:\a is written as "C:\\a", and reading it gives C:\a again.
void AppendQuoted(std::string* out, std::string_view s) {
  out->push_back('"');
  for (char c : s) {
    if (c == '\\' || c == '"') out->push_back('\\');
    out->push_back(c);
  }
  out->push_back('"');
}

struct NamePart {
  std::string name;
  size_t dataPos = 0;  // where the data starts in the line, after "=" and blanks
};

std::optional<NamePart> DecodeName(std::string_view line) {
  NamePart n;
  size_t i = line.size() - TrimLeftSpaceTab(line).size();
  if (i < line.size() && line[i] == '@') {
    // The name stays empty, so @= and ""= mean the same value.
    ++i;
  } else if (i < line.size() && line[i] == '"') {
    auto end = DecodeQuoted(line, i, &n.name);
    if (!end) return std::nullopt;
    i = *end;
  } else {
    return std::nullopt;
  }
  while (i < line.size() && IsSpaceOrTab(line[i])) ++i;
  if (i >= line.size() || line[i] != '=') return std::nullopt;
  ++i;
  while (i < line.size() && IsSpaceOrTab(line[i])) ++i;
  n.dataPos = i;
  return n;
}

bool EndsWithBackslash(std::string_view line) {
  std::string_view t = TrimRightSpaceTab(line);
  return !t.empty() && t.back() == '\\';
}

// A line that can carry on a hex value: hex digits, commas and blanks, maybe a final "\".
bool IsContinuationLine(std::string_view line) {
  std::string_view t = TrimSpaceTab(line);
  // A blank line ends a hex value even when the line above it asked to go on.
  if (t.empty()) return false;
  if (t.back() == '\\') t.remove_suffix(1);
  for (char c : t)
    if (HexDigitValue(c) < 0 && c != ',' && !IsSpaceOrTab(c)) return false;
  // A quote or a bracket fails the test above, so a following "name"= line or header is not taken
  // for hex data.
  return true;
}

// "hex:..." or "hex(N):...", already joined into one line.
bool DecodeHex(std::string_view s, RegistryValue* v) {
  size_t i;
  if (AsciiIStartsWith(s, "hex:")) {
    v->type = RegistryValue::Type::Binary;
    i = 4;
  } else if (AsciiIStartsWith(s, "hex(")) {
    size_t close = s.find(')', 4);
    // In "hex(2):01" the bracket closes at 5 and the colon is at 6, so the bytes start at 7.
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':')
      return false;
    auto kind = ParseHex32(s.substr(4, close - 4));
    // hexKind is an int, so a larger kind could not be held.
    if (!kind || *kind > std::uint32_t(INT_MAX)) return false;
    v->type = RegistryValue::Type::Other;
    v->hexKind = int(*kind);
    i = close + 2;
  } else {
    return false;
  }
  std::string_view body = TrimSpaceTab(s.substr(i));
  // A trailing comma is what a continued value that lost its last line leaves behind.
  if (!body.empty() && body.back() == ',') body = TrimSpaceTab(body.substr(0, body.size() - 1));
  // "hex:" with nothing after it is a valid value of zero bytes.
  if (body.empty()) return true;
  v->bytes.reserve(body.size() / 3 + 1);
  size_t pos = 0;
  // The <= gives one more round when a comma is still last, so "01,,", cut to "01," above, fails
  // on its empty token just as "01,,02" does.
  while (pos <= body.size()) {
    size_t comma = body.find(',', pos);
    if (comma == std::string_view::npos) comma = body.size();
    std::string_view token = TrimSpaceTab(body.substr(pos, comma - pos));
    // One digit is enough: "a" is the byte 10.
    if (token.empty() || token.size() > 2) return false;
    auto b = ParseHex32(token);
    if (!b) return false;
    v->bytes.push_back(std::uint8_t(*b));
    pos = comma + 1;
  }
  return true;
}

struct DecodedValue {
  std::string name;
  bool deleted = false;  // "name"=-
  RegistryValue value;
};

// The lines of one value item (joined by CR LF).
std::optional<DecodedValue> DecodeValueItem(std::string_view raw) {
  // npos for an item of one line, in which case substr below takes all of it.
  size_t eol = raw.find(kCrLf);
  std::string_view first = raw.substr(0, eol);
  auto name = DecodeName(first);
  if (!name) return std::nullopt;
  DecodedValue d;
  d.name = std::move(name->name);
  std::string_view data = first.substr(name->dataPos);

  // The prefix only selects the joining of lines; DecodeHex judges what follows it.
  if (AsciiIStartsWith(data, "hex")) {
    std::string joined;
    joined.reserve(raw.size());
    bool continuation = false;
    for (;;) {
      std::string_view piece = TrimRightSpaceTab(data);
      if (continuation) piece = TrimLeftSpaceTab(piece);
      // Without its backslash each piece joins straight to the next: "hex:01,\" and "  02" become
      // "hex:01,02".
      if (!piece.empty() && piece.back() == '\\') piece.remove_suffix(1);
      joined.append(piece);
      if (eol == std::string_view::npos) break;
      size_t start = eol + kCrLf.size();
      eol = raw.find(kCrLf, start);
      data =
          raw.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
      continuation = true;
    }
    if (!DecodeHex(joined, &d.value)) return std::nullopt;
    return d;
  }

  if (eol != std::string_view::npos) return std::nullopt;  // only hex values go on
  data = TrimSpaceTab(data);
  // Only an unquoted dash deletes; "-" in quotes is a string.
  if (data == "-") {
    d.deleted = true;
    return d;
  }
  if (AsciiIStartsWith(data, "dword:")) {
    auto v = ParseHex32(TrimSpaceTab(data.substr(6)));
    if (!v) return std::nullopt;
    d.value = RegistryValue::OfDword(*v);
    return d;
  }
  if (!data.empty() && data[0] == '"') {
    std::string text;
    auto end = DecodeQuoted(data, 0, &text);
    // Anything after the closing quote, such as a note, makes the whole line malformed.
    if (!end || *end != data.size()) return std::nullopt;
    d.value = RegistryValue::OfString(std::move(text));
    return d;
  }
  return std::nullopt;
}

void AppendHexBytes(std::string* out, std::string_view prefix,
                    const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  out->append(prefix);
  // Counts the name and prefix already in `out`, so `out` must hold nothing but this value's line.
  size_t column = out->size();
  for (size_t i = 0; i < bytes.size(); ++i) {
    bool last = i + 1 == bytes.size();
    // A byte takes two digits and a comma, the last one no comma; the + 1 in the test leaves room
    // for the backslash. After "a"=hex: (8 columns) a long value puts 23 bytes on the first line:
    // 8 + 69 = 77, and one more would need 81. A name that fills the line by itself makes the
    // break come right after the prefix.
    size_t width = last ? 2 : 3;
    // regedit's layout: lines of at most 80 columns, each but the last ending in ",\".
    if (column + width + 1 > 80) {
      out->append("\\\r\n  ");
      column = 2;
    }
    out->push_back(kDigits[bytes[i] >> 4]);
    out->push_back(kDigits[bytes[i] & 15]);
    if (!last) out->push_back(',');
    column += width;
  }
}

// The line has no final CR LF, though a long hex value has line breaks inside it. nullopt means
// the file format cannot hold the name or value.
std::optional<std::string> EncodeValueLine(std::string_view name, const RegistryValue& v) {
  if (HasLineBreak(name)) return std::nullopt;
  std::string line;
  if (name.empty()) {
    line = "@";
  } else {
    AppendQuoted(&line, name);
  }
  line.push_back('=');
  switch (v.type) {
    case RegistryValue::Type::String:
      if (HasLineBreak(v.text)) return std::nullopt;
      AppendQuoted(&line, v.text);
      break;
    case RegistryValue::Type::Dword: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(v.dword));
      line.append(buf);
      break;
    }
    case RegistryValue::Type::Binary:
      AppendHexBytes(&line, "hex:", v.bytes);
      break;
    case RegistryValue::Type::Other: {
      // A negative kind would print as more than INT_MAX, for instance ffffffff for -1, which
      // DecodeHex refuses to read back.
      if (v.hexKind < 0) return std::nullopt;
      char buf[24];
      std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(v.hexKind));
      AppendHexBytes(&line, buf, v.bytes);
      break;
    }
  }
  return line;
}

// Splits text into lines ending in LF, CR LF or CR.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool Next(std::string_view* line) {
    // Text that ends in a line end gives no extra empty line after it.
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find_first_of("\r\n", pos_);
    if (end == std::string_view::npos) {
      *line = text_.substr(pos_);
      pos_ = text_.size();
      return true;
    }
    *line = text_.substr(pos_, end - pos_);
    // CR LF counts as one line end, so it does not yield an empty line between the two characters.
    pos_ = end + ((text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n') ? 2 : 1);
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// A document's text is a run of lines that each end in CR LF. These look at the line that
// ends (CR LF included) at `end`, which is greater than 0.
size_t LineStartBefore(std::string_view text, size_t end) {
  size_t lineEnd = end - kCrLf.size();
  // The search starts before the line's own CR LF. An empty first line has nothing before it, and
  // lineEnd - 1 would wrap around. In "A\r\nB\r\n" with end 6, lineEnd is 4, the newline is at 2
  // and the line starts at 3.
  size_t newline = lineEnd == 0 ? std::string_view::npos : text.rfind('\n', lineEnd - 1);
  return newline == std::string_view::npos ? 0 : newline + 1;
}

bool IsBlankLineBefore(std::string_view text, size_t end) {
  size_t start = LineStartBefore(text, end);
  return TrimSpaceTab(text.substr(start, end - kCrLf.size() - start)).empty();
}

bool IsHeaderLine(std::string_view line) {
  std::string_view t = TrimSpaceTab(line);
  return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

}  // namespace

// ---- RegistryValue ----

RegistryValue RegistryValue::OfString(std::string text) {
  // Each of these functions sets only the fields of its type and leaves the others at their
  // defaults, which the defaulted operator== compares too.
  RegistryValue v;
  v.type = Type::String;
  v.text = std::move(text);
  return v;
}

RegistryValue RegistryValue::OfDword(std::uint32_t dword) {
  RegistryValue v;
  v.type = Type::Dword;
  v.dword = dword;
  return v;
}

RegistryValue RegistryValue::OfBinary(std::vector<std::uint8_t> bytes) {
  RegistryValue v;
  v.type = Type::Binary;
  v.bytes = std::move(bytes);
  return v;
}

RegistryValue RegistryValue::OfHex(int kind, std::vector<std::uint8_t> bytes) {
  RegistryValue v;
  v.type = Type::Other;
  // Not checked here; SetValue fails later for a negative kind.
  v.hexKind = kind;
  v.bytes = std::move(bytes);
  return v;
}

// ---- RegistryDocument ----

struct RegistryDocument::Lookup {
  bool valid = false;            // the key path is one the API accepts
  bool exists = false;           // the key exists
  size_t lastHeader = SIZE_MAX;  // the last header of the key itself that is in effect
  std::vector<size_t> values;    // the value items of that name in effect, in file order
};

RegistryDocument::RegistryDocument() : text_(kEmptyRegistry) {}

std::optional<RegistryDocument> RegistryDocument::Parse(std::string_view in) {
  // A line end grows by at most one byte, so the text read stays within twice this size and its
  // offsets fit 32 bits.
  if (in.size() > kMaxRegistryFileSize) return std::nullopt;
  if (in.size() >= 2 &&
      ((in[0] == '\xFF' && in[1] == '\xFE') || (in[0] == '\xFE' && in[1] == '\xFF')))
    return std::nullopt;
  RegistryDocument doc;
  if (in.empty()) return doc;
  doc.text_.clear();
  doc.text_.reserve(in.size() + in.size() / 16 + 2);

  enum class Mode { Preamble, Key, NotRead } mode = Mode::Preamble;
  LineReader reader(in);
  std::string_view line;
  while (reader.Next(&line)) {
    size_t begin = doc.text_.size();
    // The line is kept before it is judged, so text that gets no item below still survives in
    // Serialize.
    doc.text_.append(line);
    if (IsHeaderLine(line)) {
      // Index 1 exists because a header has at least two characters.
      bool deleted = TrimSpaceTab(line)[1] == '-';
      mode = deleted ? Mode::NotRead : Mode::Key;
      doc.items_.push_back(Item{std::uint32_t(begin), std::uint32_t(line.size()),
                                deleted ? ItemKind::DeletedKey : ItemKind::Key});
    } else if (TrimLeftSpaceTab(line).starts_with('[')) {
      // A header this file gets wrong: the values under it belong to no key we can name.
      mode = Mode::NotRead;
      doc.items_.push_back(
          Item{std::uint32_t(begin), std::uint32_t(line.size()), ItemKind::BadKey});
    } else if (mode == Mode::Key) {
      if (auto name = DecodeName(line)) {
        if (AsciiIStartsWith(line.substr(name->dataPos), "hex")) {
          std::string_view last = line;
          while (EndsWithBackslash(last)) {
            LineReader ahead = reader;
            std::string_view next;
            if (!ahead.Next(&next) || !IsContinuationLine(next)) break;
            reader = ahead;
            doc.text_.append(kCrLf);
            doc.text_.append(next);
            last = next;
          }
        }
        // Taken only after the last append, which may move the buffer the view points into.
        std::string_view raw = std::string_view(doc.text_).substr(begin);
        // A malformed or too long value gets no item, so Find does not see it and an earlier
        // definition stays in effect.
        if (raw.size() <= kMaxRegistryValueText && DecodeValueItem(raw))
          doc.items_.push_back(
              Item{std::uint32_t(begin), std::uint32_t(raw.size()), ItemKind::Value});
      }
    }
    // The last line gets CR LF even if the file lacked it; LineStartBefore and DeleteValue count
    // on that.
    doc.text_.append(kCrLf);
  }
  return doc;
}

// The view points into text_ and is void after any change to the document.
std::string_view RegistryDocument::ItemText(const Item& item) const {
  return std::string_view(text_).substr(item.begin, item.length);
}

RegistryDocument::Lookup RegistryDocument::Find(std::string_view keyPath,
                                                std::optional<std::string_view> name) const {
  Lookup r;
  auto key = ApiKeyPath(keyPath);
  if (!key) return r;
  r.valid = true;
  const bool isRoot = key->size() == 1;
  r.exists = isRoot;
  bool inKey = false;
  for (size_t i = 0; i < items_.size(); ++i) {
    const Item& item = items_[i];
    switch (item.kind) {
      case ItemKind::Key: {
        PathMatch m = MatchPath(HeaderPath(ItemText(item)), *key);
        // Only the key's own header opens it for values; a subkey's header closes it.
        inKey = m.headerWithinKey && m.keyWithinHeader;
        if (inKey) r.lastHeader = i;
        // A subkey is enough: [HKCU\A\B] alone makes HKCU\A exist, with lastHeader still unset.
        if (m.headerWithinKey) r.exists = true;
        break;
      }
      case ItemKind::BadKey:
        inKey = false;
        break;
      case ItemKind::DeletedKey:
        inKey = false;
        // Deleting the key or one of its parents cancels what was found above; deleting a subkey
        // leaves it as it was.
        if (MatchPath(HeaderPath(ItemText(item)), *key).keyWithinHeader) {
          r.exists = isRoot;
          // Forgetting the header makes SetValue write a new one below the deletion. A value put
          // under the old header would be deleted again on the next reading.
          r.lastHeader = SIZE_MAX;
          r.values.clear();
        }
        break;
      case ItemKind::Value:
        if (inKey && name) {
          // A hex item may span lines; the name is on the first.
          auto n = DecodeName(ItemText(item).substr(0, ItemText(item).find(kCrLf)));
          // "name"=- lines are collected too, so callers must check whether the last entry is a
          // deletion.
          if (n && AsciiIEquals(n->name, *name)) r.values.push_back(i);
        }
        break;
    }
  }
  return r;
}

bool RegistryDocument::KeyExists(std::string_view keyPath) const {
  Lookup r = Find(keyPath, std::nullopt);
  return r.valid && r.exists;
}

bool RegistryDocument::CreateKey(std::string_view keyPath) {
  Lookup r = Find(keyPath, std::nullopt);
  if (!r.valid) return false;
  // A key that exists only through a subkey gets no header of its own.
  if (r.exists) return true;
  return AppendKey("[" + JoinKeyPath(*ApiKeyPath(keyPath)) + "]", "");
}

std::optional<RegistryValue> RegistryDocument::GetValue(std::string_view keyPath,
                                                        std::string_view name) const {
  Lookup r = Find(keyPath, name);
  if (!r.valid || r.values.empty()) return std::nullopt;
  auto d = DecodeValueItem(ItemText(items_[r.values.back()]));
  // The last definition decides: if it is a deletion, earlier ones do not count.
  if (!d || d->deleted) return std::nullopt;
  return std::move(d->value);
}

bool RegistryDocument::SetValue(std::string_view keyPath, std::string_view name,
                                const RegistryValue& value) {
  Lookup r = Find(keyPath, name);
  if (!r.valid) return false;
  // A value that is there keeps the file's spelling of its name.
  std::optional<NamePart> existing;
  if (!r.values.empty()) {
    // This may be a "name"=- line, which the new value then replaces.
    const Item& old = items_[r.values.back()];
    existing = DecodeName(ItemText(old).substr(0, ItemText(old).find(kCrLf)));
  }
  auto line = EncodeValueLine(existing ? std::string_view(existing->name) : name, value);
  // Encoding comes before any change, so a refused value leaves the document as it was.
  if (!line) return false;
  if (text_.size() + line->size() + keyPath.size() + 16 > kMaxTextSize) return false;
  // The offset 0 counts from the start of the replacement; Splice moves it to its place in the
  // text.
  Item item{0, std::uint32_t(line->size()), ItemKind::Value};

  if (!r.values.empty()) {
    size_t i = r.values.back();
    const Item old = items_[i];
    // Earlier definitions may stay, as this last one wins over them. The item excludes its final
    // CR LF, which therefore remains in the text.
    Splice(i, i + 1, old.begin, old.begin + old.length, *line, {item});
    return true;
  }

  if (r.lastHeader != SIZE_MAX) {
    // After the key's last line that is not blank, so the blank line that parts it from the
    // next key stays where it is.
    size_t next = r.lastHeader + 1;
    while (next < items_.size() && items_[next].kind == ItemKind::Value) ++next;
    // The key's section ends at the next header of any kind, or at the end of the text.
    size_t at = next < items_.size() ? items_[next].begin : text_.size();
    const Item& header = items_[r.lastHeader];
    // Stops the walk back over blank lines, so the value cannot land above its own header.
    const size_t headerEnd = header.begin + header.length + kCrLf.size();
    while (at > headerEnd && IsBlankLineBefore(text_, at)) at = LineStartBefore(text_, at);
    Splice(next, next, at, at, *line + std::string(kCrLf), {item});
    return true;
  }

  // The key has no header in effect: it is missing, deleted, or known only through subkeys. At the
  // end of the file no later deletion can cancel the new one.
  return AppendKey("[" + JoinKeyPath(*ApiKeyPath(keyPath)) + "]", *line);
}

bool RegistryDocument::DeleteValue(std::string_view keyPath, std::string_view name) {
  Lookup r = Find(keyPath, name);
  if (!r.valid || r.values.empty()) return false;
  auto last = DecodeValueItem(ItemText(items_[r.values.back()]));
  // A value that already ends in a deletion does not exist, so its lines stay untouched.
  if (!last || last->deleted) return false;

  // One pass, however many times the file defines the value.
  std::string text;
  text.reserve(text_.size());
  std::vector<Item> items;
  items.reserve(items_.size() - r.values.size());
  size_t copied = 0, removed = 0, k = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    Item it = items_[i];
    // r.values is in ascending order, so a single cursor finds each item to remove. All
    // definitions in effect must go, since an earlier one would otherwise come back.
    if (k < r.values.size() && r.values[k] == i) {
      ++k;
      text.append(text_, copied, it.begin - copied);
      // Skips the item with its line end, so no empty line is left behind.
      copied = it.begin + it.length + kCrLf.size();
      removed += it.length + kCrLf.size();
      continue;
    }
    // Moves a kept item up by the bytes removed above it: after items of 10 and 20 bytes it is 12
    // + 22 = 34.
    it.begin = std::uint32_t(it.begin - removed);
    items.push_back(it);
  }
  text.append(text_, copied, std::string::npos);
  text_ = std::move(text);
  items_ = std::move(items);
  return true;
}

// Replaces a range of text and the items in it. The two ranges must agree, and the offsets in
// newItems count from the start of `replacement`.
void RegistryDocument::Splice(size_t itemFrom, size_t itemTo, size_t textBegin, size_t textEnd,
                              std::string_view replacement, std::vector<Item> newItems) {
  // Signed, because the replacement may be shorter: 14 bytes in place of 10 move later items by 4,
  // the reverse by -4.
  const std::int64_t delta = std::int64_t(replacement.size()) - std::int64_t(textEnd - textBegin);
  text_.replace(textBegin, textEnd - textBegin, replacement);
  // Runs before the erase below, while itemTo still indexes the old list.
  for (size_t i = itemTo; i < items_.size(); ++i)
    items_[i].begin = std::uint32_t(std::int64_t(items_[i].begin) + delta);
  for (Item& it : newItems) it.begin = std::uint32_t(it.begin + textBegin);
  items_.erase(items_.begin() + std::ptrdiff_t(itemFrom), items_.begin() + std::ptrdiff_t(itemTo));
  // Inserting where the old items stood keeps the list in file order, on which Find's replay
  // depends.
  items_.insert(items_.begin() + std::ptrdiff_t(itemFrom), newItems.begin(), newItems.end());
}

// An empty firstValueLine means a key without values; an encoded line is never empty, as it holds
// at least a name and "=".
bool RegistryDocument::AppendKey(std::string_view header, std::string_view firstValueLine) {
  if (HasLineBreak(header) ||
      text_.size() + header.size() + firstValueLine.size() + 16 > kMaxTextSize)
    return false;
  std::string add;
  // A blank line parts the new key from what comes before it, as regedit writes them.
  if (!text_.empty() && !IsBlankLineBefore(text_, text_.size())) add.append(kCrLf);
  std::vector<Item> items;
  // The offset is 0, or 2 when a blank line was put first.
  items.push_back(Item{std::uint32_t(add.size()), std::uint32_t(header.size()), ItemKind::Key});
  add.append(header);
  add.append(kCrLf);
  if (!firstValueLine.empty()) {
    items.push_back(
        Item{std::uint32_t(add.size()), std::uint32_t(firstValueLine.size()), ItemKind::Value});
    add.append(firstValueLine);
    add.append(kCrLf);
  }
  // The closing blank line means a key added next needs none of its own.
  add.append(kCrLf);
  // Both ranges are empty and lie at the end, so this only inserts.
  Splice(items_.size(), items_.size(), text_.size(), text_.size(), add, std::move(items));
  return true;
}

}  // namespace platform::storage
