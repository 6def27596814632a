/*
 * Converts between a list of monitor rectangles and its text form, and picks monitors out of such
 * a list. Parsing cuts the text at commas and runs one strict reader over each piece, so a single
 * bad piece rejects the whole text. The list keeps the primary monitor in front, and Primary()
 * depends on that order. The functions share no state and work on their arguments alone.
 */
#include "platform/base/monitor_list.h"

#include <algorithm>

#include "platform/base/strings.h"

namespace platform {

namespace {

// A pixel count or offset: large enough for any desktop, small enough that sums stay in an int.
constexpr long long kLimit = 1 << 20;

// Takes a decimal number off the front of `s`. On failure both `s` and `*out` stay as they were.
bool ReadNumber(std::string_view& s, bool allowSign, long long* out) {
  size_t i = 0;
  bool negative = false;
  if (allowSign && i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  size_t start = i;
  long long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    // Checked after each digit, so a long run of digits stops here before `v` can overflow:
    // 1048576 passes, 1048577 does not.
    if (v > kLimit) return false;
    ++i;
  }
  if (i == start) return false;
  *out = negative ? -v : v;
  s.remove_prefix(i);
  return true;
}

// "1280x1024+1920+0" becomes left 1920, top 0, right 3200, bottom 1024.
bool ParseOne(std::string_view s, Rect* out) {
  long long w = 0, h = 0, x = 0, y = 0;
  if (!ReadNumber(s, false, &w) || s.empty() || (s[0] != 'x' && s[0] != 'X')) return false;
  s.remove_prefix(1);
  if (!ReadNumber(s, false, &h)) return false;
  // "+X+Y", "-X+Y", "+-X": each offset is introduced by a sign of its own.
  for (long long* v : {&x, &y}) {
    if (s.empty() || (s[0] != '+' && s[0] != '-')) return false;
    const bool minus = s[0] == '-';
    s.remove_prefix(1);
    // A second sign may follow a plus but not a minus: "+-5" gives -5, "-5" is read as 5 and
    // negated below, "--5" fails.
    if (!ReadNumber(s, !minus, v)) return false;
    if (minus) *v = -*v;
  }
  // Text left over after the second offset fails the piece, and so does a size of 0, which
  // ReadNumber accepts.
  if (!s.empty() || w < 1 || h < 1) return false;
  *out = Rect{int(x), int(y), int(x + w), int(y + h)};
  return true;
}

}  // namespace

Rect MonitorLayout::Bounds() const {
  // Starts from a real monitor, since an empty Rect would pull 0,0 into the bounds of a desktop
  // that lies elsewhere.
  Rect b = monitors.empty() ? Rect{} : monitors.front();
  for (const Rect& m : monitors) {
    b.left = std::min(b.left, m.left);
    b.top = std::min(b.top, m.top);
    b.right = std::max(b.right, m.right);
    b.bottom = std::max(b.bottom, m.bottom);
  }
  return b;
}

MonitorLayout SingleMonitor(int width, int height) {
  return MonitorLayout{{Rect{0, 0, std::max(1, width), std::max(1, height)}}};
}

std::optional<MonitorLayout> LayoutFromList(const std::vector<Rect>& monitors, int primary) {
  MonitorLayout layout;
  // The primary goes in first and the loop below skips it: primary 2 of A, B, C gives C, A, B. An
  // index out of range or an empty primary adds nothing here, so the first non-empty rectangle
  // leads.
  if (primary >= 0 && size_t(primary) < monitors.size() && !monitors[size_t(primary)].Empty())
    layout.monitors.push_back(monitors[size_t(primary)]);
  for (size_t i = 0; i < monitors.size(); ++i)
    if (int(i) != primary && !monitors[i].Empty()) layout.monitors.push_back(monitors[i]);
  if (layout.monitors.empty()) return std::nullopt;
  return layout;
}

std::optional<MonitorLayout> ParseMonitors(std::string_view text, std::string* why) {
  MonitorLayout layout;
  // SplitAny keeps empty pieces, so a doubled or trailing comma fails in ParseOne.
  for (std::string_view piece : SplitAny(text, ",")) {
    piece = TrimBlanks(piece);
    Rect r;
    if (!ParseOne(piece, &r)) {
      if (why) *why = "not a monitor (WIDTHxHEIGHT+X+Y): '" + std::string(piece) + "'";
      return std::nullopt;
    }
    layout.monitors.push_back(r);
  }
  return layout;
}

std::string FormatMonitors(const MonitorLayout& layout) {
  std::string out;
  for (const Rect& m : layout.monitors) {
    if (!out.empty()) out += ',';
    out += std::to_string(m.Width()) + "x" + std::to_string(m.Height());
    // A negative offset brings its own minus, which ParseOne reads back as the introducing sign.
    out += (m.left < 0 ? "" : "+") + std::to_string(m.left);
    out += (m.top < 0 ? "" : "+") + std::to_string(m.top);
  }
  return out;
}

std::optional<std::array<int, 4>> EdgeMonitors(const MonitorLayout& layout,
                                               const std::vector<Rect>& heads) {
  if (layout.monitors.empty()) return std::nullopt;
  std::vector<int> index;
  for (const Rect& m : layout.monitors) {
    const auto at = std::find(heads.begin(), heads.end(), m);
    if (at == heads.end()) return std::nullopt;
    index.push_back(int(at - heads.begin()));
  }
  // Strict comparisons let the earlier monitor win a tie. For 1920x1080+0+0,1280x1024+1920+0 the
  // edges are 0, 0, 0, 1; if `heads` lists the two in reverse, the result is 1, 1, 1, 0.
  std::array<size_t, 4> edge{};  // into layout.monitors: top, bottom, left, right
  for (size_t i = 1; i < layout.monitors.size(); ++i) {
    const Rect& m = layout.monitors[i];
    if (m.top < layout.monitors[edge[0]].top) edge[0] = i;
    if (m.bottom > layout.monitors[edge[1]].bottom) edge[1] = i;
    if (m.left < layout.monitors[edge[2]].left) edge[2] = i;
    if (m.right > layout.monitors[edge[3]].right) edge[3] = i;
  }
  return std::array<int, 4>{index[edge[0]], index[edge[1]], index[edge[2]], index[edge[3]]};
}

}  // namespace platform
