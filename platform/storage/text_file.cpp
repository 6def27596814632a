#include "platform/storage/text_file.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/files.h"

namespace platform::storage {

namespace {

std::int64_t NowNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

TextFileCache::TextFileCache(size_t capacity, size_t maxFileSize, Parser parse,
                             ReplaceOptions writeOptions)
    : capacity_(std::max<size_t>(1, capacity)),
      maxFileSize_(maxFileSize),
      parse_(std::move(parse)),
      writeOptions_(writeOptions) {
  changes_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);  // without it every read stat()s
}

TextFileCache::~TextFileCache() {
  if (changes_ >= 0) ::close(changes_);
}

// File systems stamp times from a coarse clock (a scheduler tick; whole seconds on some), so a
// change of the same size made within one tick of the previous one leaves the identity as it
// was. A file whose newest stamp is that close to the moment we took its content is "racy":
// its bytes are compared at the next use instead of trusting the identity.
bool TextFileCache::IsRacy(const Identity& id, std::int64_t takenNs) {
  const bool wholeSeconds = id.mtimeNsec == 0 && id.ctimeNsec == 0;
  const std::int64_t window = wholeSeconds ? 2100000000 : 20000000;
  const std::int64_t newest =
      std::max(id.mtimeSec * 1000000000 + id.mtimeNsec, id.ctimeSec * 1000000000 + id.ctimeNsec);
  return newest > takenNs - window;
}

TextFileCache::Identity TextFileCache::IdentityOf(const struct stat& st) {
  Identity id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtimeSec = st.st_mtim.tv_sec;
  id.mtimeNsec = st.st_mtim.tv_nsec;
  id.ctimeSec = st.st_ctim.tv_sec;
  id.ctimeNsec = st.st_ctim.tv_nsec;
  return id;
}

void TextFileCache::Watch(Entry& entry) {
  entry.trusted = false;
  entry.watches.clear();
  if (changes_ < 0) return;
  constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                     IN_MOVE_SELF;
  // A link's folder tells when the link is changed, its target's folder when the file is.
  const std::vector<std::string> chain = LinkChain(entry.path);
  for (const std::string& name : chain)
    entry.watches.emplace_back(::inotify_add_watch(changes_, DirName(name).c_str(), kChanges),
                               BaseName(name));
}

bool TextFileCache::Watched(const Entry& entry) {
  if (entry.watches.empty()) return false;
  for (const auto& watch : entry.watches)
    if (watch.first < 0) return false;
  return true;
}

void TextFileCache::DrainChanges() {
  if (changes_ < 0) return;
  alignas(struct inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(changes_, buffer, sizeof buffer);
    if (got <= 0) return;  // EAGAIN: nothing more has changed
    for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      const std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
      const bool folderGone = event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED);
      for (Entry& entry : entries_) {
        if (event->mask & IN_Q_OVERFLOW) {
          entry.trusted = false;
          continue;
        }
        for (auto& watch : entry.watches) {
          if (watch.first != event->wd) continue;
          if (folderGone || name.empty() || name == watch.second) entry.trusted = false;
          if (folderGone) watch.first = -1;
        }
      }
      at += ssize_t(sizeof(struct inotify_event)) + ssize_t(event->len);
    }
  }
}

TextFileCache::Entry* TextFileCache::FindEntry(const std::string& path) {
  for (Entry& entry : entries_)
    if (entry.path == path) return &entry;
  return nullptr;
}

void TextFileCache::DropEntry(const std::string& path) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].path == path) {
      if (i + 1 != entries_.size()) entries_[i] = std::move(entries_.back());
      entries_.pop_back();
      return;
    }
  }
}

TextFileCache::Entry& TextFileCache::PutEntry(Entry entry) {
  entry.lastUse = ++useClock_;
  if (Entry* same = FindEntry(entry.path)) {
    *same = std::move(entry);
    return *same;
  }
  if (entries_.size() >= capacity_) {
    auto oldest =
        std::min_element(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
    *oldest = std::move(entry);
    return *oldest;
  }
  entries_.push_back(std::move(entry));
  return entries_.back();
}

TextFileCache::Found TextFileCache::Load(const std::string& path) {
  auto fail = [&](int error) {
    DropEntry(path);
    const bool missing = error == ENOENT || error == ENOTDIR;
    return Found{missing ? Status::kMissing : Status::kError, error, nullptr};
  };
  auto found = [](Entry& entry) { return Found{Status::kOk, 0, &entry.content}; };
  struct stat st {};
  DrainChanges();
  Entry* cached = FindEntry(path);
  if (cached != nullptr && cached->trusted) {
    cached->lastUse = ++useClock_;
    return found(*cached);
  }
  // A racy entry is checked by reading the file, which tells its identity too; anything else
  // is stat()ed first, so that nothing but a regular file is ever opened.
  if (cached == nullptr || !cached->racy) {
    if (::stat(path.c_str(), &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (cached != nullptr && cached->identity == IdentityOf(st)) {
      cached->lastUse = ++useClock_;
      // Trusted only when the folder was watched before this stat, so that every change
      // after it is reported; a new watch waits for the next stat.
      if (Watched(*cached))
        cached->trusted = true;
      else
        Watch(*cached);
      return found(*cached);
    }
  }

  const std::int64_t taken = NowNs();
  std::optional<std::string> bytes = ReadWholeFile(path, maxFileSize_, &st);
  if (!bytes) return fail(errno);
  const Identity id = IdentityOf(st);
  const bool racy = IsRacy(id, taken);

  if (cached != nullptr && cached->racy && cached->identity == id && cached->bytes == *bytes) {
    cached->racy = racy;
    if (!racy) std::string().swap(cached->bytes);
    cached->lastUse = ++useClock_;
    if (!Watched(*cached))
      Watch(*cached);
    else
      cached->trusted = !racy;
    return found(*cached);
  }

  errno = 0;
  Content content = parse_(*bytes);
  if (!content) return fail(errno != 0 ? errno : EINVAL);
  Entry fresh;
  fresh.path = path;
  fresh.identity = id;
  fresh.content = std::move(content);
  fresh.racy = racy;
  if (racy) fresh.bytes = std::move(*bytes);
  Entry& entry = PutEntry(std::move(fresh));
  Watch(entry);
  return found(entry);
}

bool TextFileCache::Replace(const std::string& path, std::string bytes, Content content) {
  // A file this cache would refuse to read is never written.
  if (bytes.size() > maxFileSize_) {
    errno = EFBIG;
    return false;
  }
  const std::int64_t taken = NowNs();
  if (!ReplaceFileAtomically(path, bytes, writeOptions_))
    return false;  // the entry still tells the old file
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    DropEntry(path);  // written, and already gone again: nothing to remember
    return true;
  }
  Entry fresh;
  fresh.path = path;
  fresh.identity = IdentityOf(st);
  // Another program may have replaced the file between our rename and the stat; being racy,
  // the entry is checked against the bytes we wrote at its next use.
  fresh.racy = IsRacy(fresh.identity, taken);
  if (fresh.racy) fresh.bytes = std::move(bytes);
  fresh.content = std::move(content);
  Watch(PutEntry(std::move(fresh)));
  return true;
}

void TextFileCache::Forget(const std::string& path) {
  DropEntry(path);
}

void TextFileCache::Clear() {
  entries_.clear();
}

}  // namespace platform::storage
