#include "platform/backend/wayland/screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/base/json.h"
#include "platform/base/trace.h"
#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"
#include "platform/graphics/monitors.h"
#include "platform/run/run.h"

namespace platform::wayland {

namespace {

constexpr std::uint32_t kBlack = 0x000000;

void FrameDone(void* data, wl_callback* callback, std::uint32_t) {
  auto* o = static_cast<Output*>(data);
  if (o->frame == callback) o->frame = nullptr;
  wl_callback_destroy(callback);
}

const wl_callback_listener kFrameListener = [] {
  wl_callback_listener l{};
  l.done = FrameDone;
  return l;
}();

constexpr std::int64_t kLockAnswerNs = 10'000'000'000;  // the compositor's answer to the lock

}  // namespace

struct LockListener {
  static void Locked(void* data, ext_session_lock_v1*) {
    static_cast<Screen*>(data)->lockAnswered_ = true;
  }
  static void Finished(void* data, ext_session_lock_v1*) {
    auto* screen = static_cast<Screen*>(data);
    screen->lockAnswered_ = true;
    screen->lockFinished_ = true;
  }
};

namespace {

const ext_session_lock_v1_listener kLockListener = [] {
  ext_session_lock_v1_listener l{};
  l.locked = LockListener::Locked;
  l.finished = LockListener::Finished;
  return l;
}();

}  // namespace

Screen::Screen(Connection& connection, Outputs& outputs, std::function<TForm*()> shownForm)
    : connection_(connection), outputs_(outputs), shownForm_(std::move(shownForm)) {}

Screen::~Screen() {
  // A lock still held stays with the compositor: its proxy is only let go of, no request sent.
  if (lock_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(lock_));
}

void Screen::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
  content_.clear();
  content_.shrink_to_fit();
  contentStale_.Clear();
  contentStale_.Add(Rect{0, 0, width_, height_});
  text_ = std::make_unique<TextRenderer>();
}

bool Screen::HoldInput(bool lock) {
  const Globals& g = connection_.Bound();
  if (lock && g.lockManager) {
    lock_ = ext_session_lock_manager_v1_lock(g.lockManager);
    ext_session_lock_v1_add_listener(lock_, &kLockListener, this);
    // The compositor answers once every output shows nothing of the session any more.
    const std::int64_t until = MonotonicNs() + kLockAnswerNs;
    while (!lockAnswered_ && !connection_.Lost() && MonotonicNs() < until) connection_.Pump(until);
    if (lockAnswered_ && !lockFinished_) {
      CurrentRun().GetTrace().Record("lock", [](JsonWriter& j) { j.Field("op", "locked"); });
      return true;
    }
    // Refused (another program has the lock), or no answer: the lock object goes unused.
    if (connection_.Lost()) {
      wl_proxy_destroy(reinterpret_cast<wl_proxy*>(lock_));
    } else {
      ext_session_lock_v1_destroy(lock_);
      Connection::SayRefused("the session lock");
    }
    lock_ = nullptr;
    return false;
  }
  if (g.inhibitManager) {
    // From here on no other client, and no key binding of the compositor, gets input; a
    // compositor that refuses ends the connection, which the round trip finds.
    inhibitor_ = zwlr_input_inhibit_manager_v1_get_inhibitor(g.inhibitManager);
    if (!connection_.Roundtrip()) {
      // The connection is gone: the proxy is only let go of.
      wl_proxy_destroy(reinterpret_cast<wl_proxy*>(inhibitor_));
      inhibitor_ = nullptr;
      return false;
    }
  }
  return true;
}

void Screen::Up(bool lock) {
  if (up_ || refused_ || connection_.Lost()) return;
  if (!HoldInput(lock)) {
    refused_ = true;
    return;
  }
  up_ = true;
  for (auto& o : outputs_.All()) outputs_.MakeSurface(*o, lock_);
  // Each surface gets its size in a configure event before it may show anything.
  for (int i = 0; i < 4; ++i) {
    bool all = true;
    for (auto& o : outputs_.All())
      if (o->surface && !o->configured) all = false;
    if (all) break;
    if (!connection_.Roundtrip()) return;
  }
  Damage(Rect{0, 0, width_, height_});
  Present();
  wl_display_flush(connection_.Display());
}

void Screen::Down() {
  if (!up_) return;
  // Only the right password unlocks: otherwise the lock and its surfaces stay as long as the
  // program runs, and the compositor keeps the session locked after it.
  if (lock_ && !unlockAllowed_ && !lockFinished_ && !connection_.Lost()) return;
  up_ = false;
  if (lock_ && connection_.Lost()) {
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(lock_));
  } else if (lock_ && lockFinished_) {
    ext_session_lock_v1_destroy(lock_);
  } else if (lock_) {
    ext_session_lock_v1_unlock_and_destroy(lock_);
    CurrentRun().GetTrace().Record("lock", [](JsonWriter& j) { j.Field("op", "unlocked"); });
  }
  lock_ = nullptr;
  if (inhibitor_) zwlr_input_inhibitor_v1_destroy(inhibitor_);
  inhibitor_ = nullptr;
  for (auto& o : outputs_.All()) {
    outputs_.DestroySurface(*o);
    o->closed = false;
  }
  if (!connection_.Lost()) wl_display_flush(connection_.Display());
}

void Screen::OpenDialog(DrawnDialog& dialog) {
  dialogs_.push_back(&dialog);
}

void Screen::CloseDialog(DrawnDialog& dialog) {
  dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), &dialog), dialogs_.end());
}

void Screen::Damage(const Rect& area) {
  const Rect r = area.Intersect(Rect{0, 0, width_, height_});
  if (!r.Empty()) contentDamage_.Add(r);
}

void Screen::DrawLabels(TForm& form, const PixelTarget& target, const Rect& area) {
  if (!text_ || !text_->Ready()) return;
  for (const TControl* control : form.Controls()) {
    const auto* label = dynamic_cast<const TLabel*>(control);
    if (!label || !label->Showing() || label->Caption().empty()) continue;
    std::string caption;
    const std::string& raw = label->Caption();
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '&' && i + 1 < raw.size()) ++i;
      caption += raw[i];
    }
    const std::string utf8 = Utf8FromAnsi(caption);
    const int size = std::max(1, std::abs(label->Font.Height));
    const bool bold = label->Font.Bold;
    int width = label->Width(), height = label->Height();
    std::vector<std::string> lines;
    if (label->WordWrap) {
      lines = text_->Wrap(utf8, width, size, bold);
    } else {
      lines = text_->Wrap(utf8, 1 << 28, size, bold);
      if (label->AutoSize) {
        int widest = 0;
        for (const auto& l : lines) widest = std::max(widest, text_->Measure(l, size, bold));
        width = std::max(width, widest);
        height = std::max(height, int(lines.size()) * text_->LineHeight(size, bold));
      }
    }
    const int left = label->FormLeft(), top = label->FormTop();
    const Rect clip = Rect{left, top, left + width, top + height}.Intersect(area);
    if (clip.Empty()) continue;
    const TColor c = label->Font.Color;
    const std::uint32_t rgb = (std::uint32_t(ColorRed(c)) << 16) |
                              (std::uint32_t(ColorGreen(c)) << 8) | std::uint32_t(ColorBlue(c));
    int y = top;
    for (const auto& l : lines) {
      text_->Draw(target, l, left, y, size, bold, rgb, clip);
      y += text_->LineHeight(size, bold);
    }
  }
}

void Screen::Compose(const PixelTarget& target, const Rect& area) {
  Rect covered;
  TForm* form = shownForm_();
  if (form) {
    const Surface& surface = form->Surface();
    covered = area.Intersect(surface.Bounds()).Intersect(target.Bounds());
    surface.CopyShown(covered, target.pixels, size_t(target.stride));
  }
  for (const Rect& r : Uncovered(area, {covered})) FillRect(target, r, kBlack);
  if (form) DrawLabels(*form, target, area);
  for (DrawnDialog* d : dialogs_) d->Draw(target, area);
}

bool Screen::ShowsOneToOne(const Output& o) const {
  return o.buffers.Width() == width_ && o.buffers.Height() == height_ &&
         o.placement == Rect{0, 0, width_, height_};
}

void Screen::Place(Output& o) {
  const int w = o.buffers.Width(), h = o.buffers.Height();
  o.placement = w > 0 && h > 0 ? FitInto(width_, height_, Rect{0, 0, w, h}) : Rect{};
}

void Screen::Render(Output& o, ShmBuffer& b, const Rect& area) {
  const PixelTarget target{b.pixels, o.buffers.Width(), o.buffers.Height(), o.buffers.Width()};
  const Rect r = area.Intersect(target.Bounds());
  if (r.Empty()) return;
  if (ShowsOneToOne(o)) {
    Compose(target, r);
    return;
  }
  // Scaled from the screen's own pixels, composed where they are stale.
  if (content_.empty()) content_.assign(size_t(width_) * size_t(height_), kBlack);
  if (!contentStale_.Empty()) {
    const PixelTarget content{content_.data(), width_, height_, width_};
    for (const Rect& stale : contentStale_.Rects()) Compose(content, stale);
    contentStale_.Clear();
  }
  const Rect inside = r.Intersect(o.placement);
  // The bars beside the screen's content.
  if (inside != r) {
    FillRect(target, Rect{r.left, r.top, r.right, std::min(r.bottom, o.placement.top)}, kBlack);
    FillRect(target, Rect{r.left, std::max(r.top, o.placement.bottom), r.right, r.bottom}, kBlack);
    FillRect(target, Rect{r.left, r.top, std::min(r.right, o.placement.left), r.bottom}, kBlack);
    FillRect(target, Rect{std::max(r.left, o.placement.right), r.top, r.right, r.bottom}, kBlack);
  }
  if (inside.Empty()) return;
  // The primary's copy, the others' bilinear scale: the same rules as every screen back end.
  const PixelView source{content_.data(), width_, height_, width_};
  const platform::PixelTarget into{b.pixels, o.buffers.Width(), o.buffers.Height(),
                                   o.buffers.Width()};
  DrawFitted(source, o.placement, into, inside);
}

void Screen::Commit(Output& o) {
  if (!o.surface || !o.configured || o.frame || connection_.Lost()) return;
  outputs_.AckConfigure(o);
  // A size of 0 leaves it to us: the output's. The buffers follow the size and the output's
  // pixels (a mode or scale that changed): all of it drawn anew.
  const int w = o.configuredWidth > 0 ? o.configuredWidth : o.LogicalWidth();
  const int h = o.configuredHeight > 0 ? o.configuredHeight : o.LogicalHeight();
  int bw = 0, bh = 0;
  o.BufferSize(w, h, o.viewport != nullptr, &bw, &bh);
  if (w != o.surfaceWidth || h != o.surfaceHeight || bw != o.buffers.Width() ||
      bh != o.buffers.Height()) {
    // Without the memory the compositor keeps showing the surface's last frame, and the next
    // present tries again.
    if (!o.buffers.Make(connection_.Bound().shm, bw, bh)) return;
    o.surfaceWidth = w;
    o.surfaceHeight = h;
    outputs_.SizeBuffers(o);
    Place(o);
    o.pending.Add(Rect{0, 0, bw, bh});
    CurrentRun().GetTrace().Record("surface", [&](JsonWriter& j) {
      j.Field("output", o.name);
      j.Field("role", o.lockSurface ? "lock" : "layer");
      j.Key("size").BeginArray().Int(w).Int(h).EndArray();
      j.Key("pixels").BeginArray().Int(bw).Int(bh).EndArray();
      j.Key("content")
          .BeginArray()
          .Int(o.placement.left)
          .Int(o.placement.top)
          .Int(o.placement.right)
          .Int(o.placement.bottom)
          .EndArray();
    });
  }
  if (o.pending.Empty() || !o.buffers.Made()) return;
  ShmBuffer* b = o.buffers.Idle();
  if (!b) return;  // both with the compositor: the next release brings one back
  for (const Rect& r : b->stale.Rects()) Render(o, *b, r);
  b->stale.Clear();
  wl_surface_attach(o.surface, b->buffer, 0, 0);
  for (const Rect& r : o.pending.Rects())
    wl_surface_damage_buffer(o.surface, r.left, r.top, r.Width(), r.Height());
  o.pending.Clear();
  o.frame = wl_surface_frame(o.surface);
  wl_callback_add_listener(o.frame, &kFrameListener, &o);
  wl_surface_commit(o.surface);
  b->busy = true;
}

bool Screen::AwaitingFrames() const {
  bool any = false;
  for (const auto& o : outputs_.All()) {
    if (!o->surface) continue;
    if (!o->frame) return false;
    any = true;
  }
  return any;
}

void Screen::Present() {
  if (!up_ || connection_.Lost()) return;
  for (auto& o : outputs_.All()) {
    if (o->closed && o->surface) outputs_.DestroySurface(*o);
    if (!o->surface && !o->closed) {
      // An output that came while the screen is up gets its surface, all of it to draw.
      outputs_.MakeSurface(*o, lock_);
      continue;
    }
  }
  if (!contentDamage_.Empty()) {
    // Composed when an output's buffer is drawn (Render), once for all the changes until then.
    const std::vector<Rect> rects = contentDamage_.Rects();
    contentDamage_.Clear();
    for (const Rect& r : rects) contentStale_.Add(r);
    for (auto& o : outputs_.All()) {
      if (!o->surface || o->buffers.Width() == 0) continue;
      // A scaled output's change reaches a pixel further for its filter; a 1:1 one's does not.
      const bool oneToOne = ShowsOneToOne(*o);
      for (const Rect& r : rects) {
        const Rect d = (oneToOne ? r : FittedArea(r, width_, height_, o->placement))
                           .Intersect(Rect{0, 0, o->buffers.Width(), o->buffers.Height()});
        if (d.Empty()) continue;
        o->pending.Add(d);
        for (ShmBuffer& b : o->buffers) b.stale.Add(d);
      }
    }
  }
  for (auto& o : outputs_.All()) Commit(*o);
  wl_display_flush(connection_.Display());
}

}  // namespace platform::wayland
