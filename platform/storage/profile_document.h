// INI files with the semantics of the Windows private-profile functions: one parsed file.
//
// A ProfileDocument keeps every line it does not have to change exactly as it was read (comments,
// junk, blank lines, lines before the first section, NUL bytes), so that writing one key never
// loses what a person or another program put into the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::storage {

// Reading rules:
// - Lines end at LF, CR LF or a lone CR.
// - After leading blanks (space, tab): ";" starts a comment; "[" name "]" opens a section (the
//   name is trimmed, anything after the first "]" is ignored; a "[" without "]" is an unknown
//   line). Inside a section any other non-blank line is a key: split at the first "=", key and
//   value trimmed of blanks, then one pair of matching quotes ("..." or '...') around the value
//   removed; a line without "=" is a key with an empty value. Lines before the first section
//   are kept and never match.
// - Names match without regard to ASCII case. Of duplicate sections and of duplicate keys in a
//   section, the first one counts for reading and for writing.
// Section and key arguments are trimmed of blanks before use (stored names always are).
class ProfileDocument {
 public:
  ProfileDocument();

  // Linear in the size of `text`; any bytes are accepted.
  static ProfileDocument Parse(std::string_view text);

  // The value of the key, whole (callers cut it to their buffer).
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // The same without a copy; the view is valid until the document is next changed.
  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
  bool HasSection(std::string_view section) const;

  // Names in file order, first spelling of each; duplicates listed once.
  std::vector<std::string> SectionNames() const;
  std::vector<std::string> KeyNames(std::string_view section) const;

  // An existing key is rewritten in place as "key=value" (the key keeps its spelling in the
  // file); a new key goes after the last non-blank line of its section; a new section goes at
  // the end of the file. Texts are cut at a line break (what a reader would see of them, and no
  // forged lines); a value with blanks or quotes at its ends reads back without them, as with
  // the Windows functions.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // Remove the first matching key line / the first matching section with all of its lines.
  // A duplicate behind it becomes the one that counts. False when there was nothing to remove.
  bool EraseKey(std::string_view section, std::string_view key);
  bool EraseSection(std::string_view section);

  // Every line followed by CR LF.
  std::string Serialize() const;

  size_t LineCount() const;

 private:
  enum class Kind : std::uint8_t { kBlank, kComment, kSection, kKey, kOther };
  struct Line {
    std::uint32_t offset;  // into store_
    std::uint32_t size;
    Kind kind;
  };

  // Open addressing from the case-folded hash of a name to an index (a line of a section, or a
  // section); the names themselves stay in the lines and are compared on a hash match.
  class NameIndex {
   public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    template <class NameAt>
    std::uint32_t Find(std::uint64_t hash, std::string_view name, const NameAt& nameAt) const;
    void Insert(std::uint64_t hash, std::uint32_t index);
    void Clear();

   private:
    struct Slot {
      std::uint32_t hash = 0;
      std::uint32_t indexPlusOne = 0;  // 0: empty
    };
    void Grow();
    std::vector<Slot> slots_;
    std::uint32_t count_ = 0;
  };

  // A section: its header line (lines[0], except for the lines before the first section) and
  // every line up to the next header.
  struct Section {
    std::vector<Line> lines;
    bool hasHeader = false;
    NameIndex keys;  // first key line of each name -> index in lines
  };

  std::string_view Text(const Line& line) const;
  std::string_view SectionName(const Section& section) const;
  std::string_view KeyOf(const Line& line) const;
  std::uint64_t Hash(std::string_view name) const;
  std::uint32_t FindSection(std::string_view name) const;
  std::uint32_t FindKey(const Section& section, std::string_view key) const;
  void IndexKeys(Section& section) const;
  void IndexSections();
  Line AddLine(std::string_view text, Kind kind);
  void Forget(const Line& line);
  void CompactIfWasteful();
  void Compact();

  std::string store_;          // the text read, then the text of every line written since
  std::uint64_t garbage_ = 0;  // bytes of store_ that no line refers to any more
  std::uint64_t seed_;
  std::vector<Section> sections_;  // sections_[0]: the lines before the first section
  NameIndex sectionIndex_;         // first section of each name -> index in sections_
};

}  // namespace platform::storage
