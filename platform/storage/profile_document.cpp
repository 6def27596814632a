/*
 * Parses INI text into sections of lines, finds names through hash indexes and edits single lines
 * while leaving the others alone. The text sits in store_; a Line is only an offset and a size
 * into it, and names are cut out of that text again when needed. Parse builds sections and indexes
 * in one pass, Find goes from section to key to value, and Set and the Erase functions keep the
 * indexes in step with the lines. New text is appended to store_ and dead text is dropped later by
 * Compact, so views into store_ do not outlive a change.
 */
#include "platform/storage/profile_document.h"

#include <sys/random.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/base/strings.h"

namespace platform::storage {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The value part of a key line: trimmed, then one pair of matching quotes removed.
std::string_view ValueOfKeyLine(std::string_view text) {
  const void* eq = std::memchr(text.data(), '=', text.size());
  if (eq == nullptr) return {};
  size_t at = size_t(static_cast<const char*>(eq) - text.data());
  std::string_view value = TrimSpaceTab(text.substr(at + 1));
  // The size test keeps a value that is one lone quote from counting as its own pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    // Blanks were trimmed before the quotes go, so those inside the quotes survive: for key = " a
    // " with its quotes, the result is a with a blank on each side.
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// Section name of a header line, or nullopt when the line is no header.
std::optional<std::string_view> HeaderName(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && IsSpaceOrTab(text[b])) ++b;
  if (b == text.size() || text[b] != '[') return std::nullopt;
  size_t close = text.find(']', b + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return TrimSpaceTab(text.substr(b + 1, close - b - 1));
}

// With GRND_NONBLOCK the call fails instead of waiting when the system has no random bytes ready;
// the clock and the address of the document then have to do. Setting the lowest bit keeps the seed
// from being zero.
std::uint64_t RandomSeed(const void* salt) {
  std::uint64_t seed = 0;
  if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != ssize_t(sizeof seed)) {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    seed = std::uint64_t(ts.tv_nsec) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(ts.tv_sec) ^
           std::uint64_t(reinterpret_cast<std::uintptr_t>(salt));
  }
  return seed | 1;
}

// A line break in a written text would end the line there and turn the rest into lines of
// their own (a forged section or key); what a reader could see of it is the part before.
std::string_view UpToLineBreak(std::string_view s) {
  const size_t cut = s.find_first_of("\r\n");
  return cut == std::string_view::npos ? s : s.substr(0, cut);
}

// Folds both halves of the hash into the 32 bits a slot stores. The same bits pick the first slot
// to probe, so Grow can place entries again without looking at their names.
std::uint32_t Tag(std::uint64_t hash) {
  return std::uint32_t(hash ^ (hash >> 32));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// NameIndex

template <class NameAt>
std::uint32_t ProfileDocument::NameIndex::Find(std::uint64_t hash, std::string_view name,
                                               const NameAt& nameAt) const {
  // A fresh or cleared index has no slots, and size() - 1 below would wrap around.
  if (slots_.empty()) return kNone;
  // The slot count is 16 doubled some number of times, a power of two, so the mask does the work
  // of a modulo.
  const size_t mask = slots_.size() - 1;
  const std::uint32_t tag = Tag(hash);
  for (size_t i = tag & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    // An empty slot ends the probe chain. There is one to meet, since Insert keeps at least half
    // of the slots empty.
    if (slot.indexPlusOne == 0) return kNone;
    if (slot.hash == tag && AsciiIEquals(nameAt(slot.indexPlusOne - 1), name))
      return slot.indexPlusOne - 1;
  }
}

// Does not look for an equal name: callers make sure with a lookup first that it is absent, which
// is how the first of several duplicates stays the one that counts.
void ProfileDocument::NameIndex::Insert(std::uint64_t hash, std::uint32_t index) {
  // At most half full after the insertion: 16 slots take 8 entries, and the ninth (9 * 2 = 18 >
  // 16) doubles them to 32.
  if ((size_t(count_) + 1) * 2 > slots_.size()) Grow();
  const size_t mask = slots_.size() - 1;
  const std::uint32_t tag = Tag(hash);
  size_t i = tag & mask;
  while (slots_[i].indexPlusOne != 0) i = (i + 1) & mask;
  slots_[i] = Slot{tag, index + 1};
  ++count_;
}

void ProfileDocument::NameIndex::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<size_t>(16, old.size() * 2), Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.indexPlusOne == 0) continue;
    // The mask has changed, so each entry gets a new place from its stored tag. The entries are
    // already distinct, so no names are compared, and count_ stays as it is.
    size_t i = slot.hash & mask;
    while (slots_[i].indexPlusOne != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void ProfileDocument::NameIndex::Clear() {
  slots_.clear();
  count_ = 0;
}

// ---------------------------------------------------------------------------------------------
// ProfileDocument

// The hash is seeded per document so that a hostile file cannot line its names up on one
// chain of the index and make parsing quadratic.
ProfileDocument::ProfileDocument() : seed_(RandomSeed(this)) {
  // sections_[0] exists even in an empty document and has no header. Parse collects the lines
  // before the first header in it.
  sections_.emplace_back();
}

std::string_view ProfileDocument::Text(const Line& line) const {
  return std::string_view(store_).substr(line.offset, line.size);
}

// The name is read from the header line each time, without its brackets and outer blanks. The
// section without a header gives an empty name, but it is never indexed and so cannot be found by
// one.
std::string_view ProfileDocument::SectionName(const Section& section) const {
  if (!section.hasHeader) return {};
  return HeaderName(Text(section.lines.front())).value_or(std::string_view());
}

std::string_view ProfileDocument::KeyOf(const Line& line) const {
  std::string_view text = Text(line);
  const void* eq = std::memchr(text.data(), '=', text.size());
  if (eq != nullptr) text = text.substr(0, size_t(static_cast<const char*>(eq) - text.data()));
  return TrimSpaceTab(text);
}

// Folds case before hashing, because the lookup compares with AsciiIEquals and names that are
// equal there must get equal hashes. The closing shifts and multiplications spread each
// character's effect over the bits that choose a slot.
std::uint64_t ProfileDocument::Hash(std::string_view name) const {
  std::uint64_t h = seed_;
  for (char c : name) {
    h ^= std::uint8_t(AsciiLower(c));
    h *= 0x100000001B3ull;
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

std::uint32_t ProfileDocument::FindSection(std::string_view name) const {
  return sectionIndex_.Find(Hash(name), name,
                            [this](std::uint32_t i) { return SectionName(sections_[i]); });
}

std::uint32_t ProfileDocument::FindKey(const Section& section, std::string_view key) const {
  return section.keys.Find(Hash(key), key,
                           [&](std::uint32_t i) { return KeyOf(section.lines[i]); });
}

void ProfileDocument::IndexKeys(Section& section) const {
  section.keys.Clear();
  for (size_t i = 0; i < section.lines.size(); ++i) {
    if (section.lines[i].kind != Kind::kKey) continue;
    std::string_view key = KeyOf(section.lines[i]);
    std::uint64_t h = Hash(key);
    if (FindKey(section, key) == kNone) section.keys.Insert(h, std::uint32_t(i));
  }
}

void ProfileDocument::IndexSections() {
  sectionIndex_.Clear();
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (!sections_[i].hasHeader) continue;
    std::string_view name = SectionName(sections_[i]);
    if (FindSection(name) == kNone) sectionIndex_.Insert(Hash(name), std::uint32_t(i));
  }
}

ProfileDocument ProfileDocument::Parse(std::string_view text) {
  // Offsets and sizes are 32 bits wide, and kNone itself is kept free as the mark for "not found".
  if (text.size() >= kNone) throw std::length_error("profile text too large");
  ProfileDocument doc;
  doc.store_.assign(text);
  // This pointer holds for the whole loop, because parsing only records offsets and never appends
  // to store_.
  const char* p = doc.store_.data();
  const size_t n = doc.store_.size();
  Section* current = &doc.sections_.front();
  size_t i = 0;
  while (i < n) {
    const size_t start = i;
    while (i < n && p[i] != '\n' && p[i] != '\r') ++i;
    const size_t end = i;
    // CR LF is one line end: for "a\r\nb" the first line is 0 to 1 and the next one starts at 3.
    if (i < n) i += (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ? 2 : 1;

    // Stays kOther for a "[" without "]" and for plain text before the first header; such lines
    // are written back but never looked up.
    Line line{std::uint32_t(start), std::uint32_t(end - start), Kind::kOther};
    size_t b = start;
    while (b < end && IsSpaceOrTab(p[b])) ++b;
    if (b == end) {
      line.kind = Kind::kBlank;
    } else if (p[b] == ';') {
      line.kind = Kind::kComment;
    } else if (p[b] == '[') {
      if (std::memchr(p + b, ']', end - b) != nullptr) {
        line.kind = Kind::kSection;
        doc.sections_.emplace_back();
        // emplace_back may have moved the sections, so the old pointer must not be used again.
        current = &doc.sections_.back();
        current->hasHeader = true;
        current->lines.push_back(line);
        std::string_view name = doc.SectionName(*current);
        if (doc.FindSection(name) == kNone)
          doc.sectionIndex_.Insert(doc.Hash(name), std::uint32_t(doc.sections_.size() - 1));
        // The header is already lines[0] of its own section and must not reach the push at the end
        // of the loop.
        continue;
      }
    } else if (current->hasHeader) {
      line.kind = Kind::kKey;
      std::string_view key = doc.KeyOf(line);
      std::uint64_t h = doc.Hash(key);
      const Section& section = *current;
      if (section.keys.Find(h, key, [&](std::uint32_t k) { return doc.KeyOf(section.lines[k]); }) ==
          kNone) {
        // The position the line is about to take in the push below. A duplicate key is pushed too,
        // but gets no index entry.
        current->keys.Insert(h, std::uint32_t(current->lines.size()));
      }
    }
    current->lines.push_back(line);
  }
  return doc;
}

std::optional<std::string_view> ProfileDocument::Find(std::string_view section,
                                                      std::string_view key) const {
  std::uint32_t s = FindSection(TrimSpaceTab(section));
  if (s == kNone) return std::nullopt;
  const Section& sec = sections_[s];
  std::uint32_t k = FindKey(sec, TrimSpaceTab(key));
  if (k == kNone) return std::nullopt;
  return ValueOfKeyLine(Text(sec.lines[k]));
}

std::optional<std::string> ProfileDocument::Get(std::string_view section,
                                                std::string_view key) const {
  std::optional<std::string_view> value = Find(section, key);
  if (!value) return std::nullopt;
  return std::string(*value);
}

bool ProfileDocument::HasSection(std::string_view section) const {
  return FindSection(TrimSpaceTab(section)) != kNone;
}

std::vector<std::string> ProfileDocument::SectionNames() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (!sections_[i].hasHeader) continue;
    std::string_view name = SectionName(sections_[i]);
    // Only the section that the index points to is listed, which leaves out later duplicates in
    // any spelling.
    if (FindSection(name) == i) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> ProfileDocument::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  std::uint32_t s = FindSection(TrimSpaceTab(section));
  if (s == kNone) return names;
  const Section& sec = sections_[s];
  for (size_t i = 0; i < sec.lines.size(); ++i) {
    if (sec.lines[i].kind != Kind::kKey) continue;
    std::string_view key = KeyOf(sec.lines[i]);
    if (FindKey(sec, key) == i) names.emplace_back(key);
  }
  return names;
}

// Appends the text and returns a Line for it that the caller has to place. When 32-bit offsets
// would run out, the dead text is dropped first, and only if that is not enough does it throw.
ProfileDocument::Line ProfileDocument::AddLine(std::string_view text, Kind kind) {
  if (store_.size() + text.size() >= kNone) {
    Compact();
    if (store_.size() + text.size() >= kNone) throw std::length_error("profile too large");
  }
  Line line{std::uint32_t(store_.size()), std::uint32_t(text.size()), kind};
  store_.append(text);
  return line;
}

void ProfileDocument::Forget(const Line& line) {
  garbage_ += line.size;
}

// Rewritten lines leave their old text behind in store_; copy the live text once the dead
// text outweighs it, so a long run of writes keeps the document small.
void ProfileDocument::CompactIfWasteful() {
  // Small documents are left alone until 4096 bytes are dead. After that half is the limit: 5000
  // dead bytes out of 10000 start a copy, 4999 do not.
  if (garbage_ >= 4096 && garbage_ * 2 >= store_.size()) Compact();
}

// Copies the text of each line in section order and redirects its offset. The line breaks of the
// parsed text belong to no line and drop out here as well. The name indexes hold positions of
// lines and sections, not offsets, so they stay valid.
void ProfileDocument::Compact() {
  std::string compact;
  compact.reserve(store_.size() - std::min<size_t>(garbage_, store_.size()));
  for (Section& section : sections_) {
    for (Line& line : section.lines) {
      std::uint32_t offset = std::uint32_t(compact.size());
      compact.append(store_, line.offset, line.size);
      line.offset = offset;
    }
  }
  store_ = std::move(compact);
  garbage_ = 0;
}

void ProfileDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  // Cut first, trim second: blanks that stood before the line break are at the end only after the
  // cut.
  section = TrimSpaceTab(UpToLineBreak(section));
  key = TrimSpaceTab(UpToLineBreak(key));
  value = UpToLineBreak(value);
  // The arguments may point into store_, which AddLine can move: build every text first.
  const std::uint32_t s = FindSection(section);
  if (s == kNone) {
    std::string header;
    header.reserve(section.size() + 2);
    header.append("[").append(section).append("]");
    std::string text;
    text.reserve(key.size() + 1 + value.size());
    text.append(key).append("=").append(value);
    // Both hashes are taken before AddLine, as the names may be views into store_.
    const std::uint64_t sectionHash = Hash(section);
    const std::uint64_t keyHash = Hash(key);
    Section added;
    added.hasHeader = true;
    added.lines.push_back(AddLine(header, Kind::kSection));
    added.lines.push_back(AddLine(text, Kind::kKey));
    added.keys.Insert(keyHash, 1);
    sections_.push_back(std::move(added));
    sectionIndex_.Insert(sectionHash, std::uint32_t(sections_.size() - 1));
    return;
  }

  Section& sec = sections_[s];
  const std::uint32_t k = FindKey(sec, key);
  if (k != kNone) {
    std::string_view spelling = KeyOf(sec.lines[k]);
    std::string text;
    text.reserve(spelling.size() + 1 + value.size());
    text.append(spelling).append("=").append(value);
    Forget(sec.lines[k]);
    // The line keeps its position and its name, so the key index needs no update.
    sec.lines[k] = AddLine(text, Kind::kKey);
    CompactIfWasteful();
    return;
  }

  std::string text;
  text.reserve(key.size() + 1 + value.size());
  text.append(key).append("=").append(value);
  const std::uint64_t keyHash = Hash(key);
  // After the last non-blank line: blank lines that separate this section from the next stay
  // where they are. Only blank lines move, and they are not in the key index.
  size_t at = sec.lines.size();
  while (at > 0 && sec.lines[at - 1].kind == Kind::kBlank) --at;
  Line line = AddLine(text, Kind::kKey);
  // With [S], a=1 and two blank lines the position is 2, right behind a=1. The header at 0 is not
  // blank, so the position is at least 1 and the header stays lines[0].
  sec.lines.insert(sec.lines.begin() + std::ptrdiff_t(at), line);
  sec.keys.Insert(keyHash, std::uint32_t(at));
}

bool ProfileDocument::EraseKey(std::string_view section, std::string_view key) {
  const std::uint32_t s = FindSection(TrimSpaceTab(section));
  if (s == kNone) return false;
  Section& sec = sections_[s];
  const std::uint32_t k = FindKey(sec, TrimSpaceTab(key));
  if (k == kNone) return false;
  Forget(sec.lines[k]);
  sec.lines.erase(sec.lines.begin() + k);
  IndexKeys(sec);
  CompactIfWasteful();
  return true;
}

bool ProfileDocument::EraseSection(std::string_view section) {
  const std::uint32_t s = FindSection(TrimSpaceTab(section));
  if (s == kNone) return false;
  for (const Line& line : sections_[s].lines) Forget(line);
  // The position is never 0, as the section without a header is not indexed; the lines at the top
  // of the file cannot be erased this way.
  sections_.erase(sections_.begin() + s);
  IndexSections();
  CompactIfWasteful();
  return true;
}

// Line ends become CR LF whatever they were, and a last line without one gains it: "[s]\na=1"
// comes out as 3 + 2 + 3 + 2 = 10 bytes.
std::string ProfileDocument::Serialize() const {
  size_t total = 0;
  for (const Section& section : sections_)
    for (const Line& line : section.lines) total += size_t(line.size) + 2;
  std::string out;
  out.reserve(total);
  for (const Section& section : sections_) {
    for (const Line& line : section.lines) {
      out.append(store_, line.offset, line.size);
      out.append("\r\n");
    }
  }
  return out;
}

size_t ProfileDocument::LineCount() const {
  size_t n = 0;
  for (const Section& section : sections_) n += section.lines.size();
  return n;
}

}  // namespace platform::storage
