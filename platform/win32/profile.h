// INI files with the semantics of the Windows private-profile functions, on Linux paths.
//
// Document is one parsed file. It keeps every line it does not have to change exactly as it
// was read (comments, junk, blank lines, lines before the first section, NUL bytes), so that
// writing one key never loses what a person or another program put into the file. FileCache
// keeps the last few parsed files of the process and checks at every call that the file on
// disk is still the one it parsed, so a change by another program is seen at the next read.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::profile {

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
class Document {
 public:
  Document();

  // Linear in the size of `text`; any bytes are accepted.
  static Document Parse(std::string_view text);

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

// The parsed profile files of the process (owned by platform::Machine). Calls are serialized by
// a mutex; the `change` function of Update and Modify runs under it and must not call back into
// the cache.
class FileCache {
 public:
  // Files larger than this are refused as unreadable (reads give defaults, writes fail), so a
  // stray huge file cannot exhaust memory.
  static constexpr size_t kMaxFileSize = size_t(8) << 20;

  explicit FileCache(size_t capacity = 8);
  ~FileCache();
  FileCache(const FileCache&) = delete;
  FileCache& operator=(const FileCache&) = delete;

  // nullptr (errno set) when there is no readable regular file at the path.
  std::shared_ptr<const Document> Load(const std::string& linuxPath);

  // Serializes and replaces the file atomically. False with errno set on failure, the old file
  // untouched.
  bool Store(const std::string& linuxPath, const Document& doc);

  // Load (an empty document when the file does not exist), change, Store. False, with nothing
  // written, when the file exists but cannot be read, or when the store fails.
  bool Update(const std::string& linuxPath, const std::function<void(Document&)>& change);

  // Like Update, but `change` tells whether it changed anything; when it did not, nothing is
  // written (and a missing file stays missing).
  bool Modify(const std::string& linuxPath, const std::function<bool(Document&)>& change);

  void Clear();

 private:
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const Identity&) const = default;
  };
  struct Entry {
    std::string path;
    Identity identity;
    // The file's bytes, kept while the file's time stamps are too recent to tell a later
    // change of the same size apart (see Racy in profile.cpp); empty otherwise.
    std::string bytes;
    bool racy = false;
    // The folder is watched and no change of the file has been reported since its identity
    // was taken: the entry is current without asking the file system.
    int watch = -1;
    bool trusted = false;
    std::shared_ptr<Document> doc;
    std::uint64_t lastUse = 0;
  };
  enum class LoadStatus { kOk, kMissing, kError };

  static Identity IdentityOf(const struct stat& st);
  static bool IsRacy(const Identity& id, std::int64_t takenNs);

  LoadStatus LoadLocked(const std::string& path, Entry*& entry);
  bool StoreLocked(const std::string& path, std::shared_ptr<Document> doc);
  Entry* FindEntry(const std::string& path);
  void DropEntry(const std::string& path);
  Entry& PutEntry(Entry entry);

  // Change reports (inotify) of the folders of the cached files: one read of them tells that
  // nothing changed, cheaper than a stat() of the file for every read.
  void DrainChanges();
  void Watch(Entry& entry);

  std::mutex mutex_;
  int changes_ = -1;
  size_t capacity_;
  std::uint64_t useClock_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace platform::profile
