#include "platform/backend/wayland/screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/codepage.h"
#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"
#include "platform/graphics/monitors.h"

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

}  // namespace

Screen::Screen(Connection& connection, Outputs& outputs, std::function<TForm*()> shownForm)
    : connection_(connection), outputs_(outputs), shownForm_(std::move(shownForm)) {}

Screen::~Screen() = default;

void Screen::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
  content_.clear();
  content_.shrink_to_fit();
  contentStale_.Clear();
  contentStale_.Add(Rect{0, 0, width_, height_});
  text_ = std::make_unique<TextRenderer>();
}

void Screen::Up() {
  if (up_ || connection_.Lost()) return;
  up_ = true;
  for (auto& o : outputs_.All()) outputs_.MakeSurface(*o);
  // Each surface gets its size in a configure event before it may show anything.
  for (int i = 0; i < 4; ++i) {
    bool all = true;
    for (auto& o : outputs_.All())
      if (o->surface && !o->configured) all = false;
    if (all) break;
    if (wl_display_roundtrip(connection_.Display()) < 0) {
      connection_.CheckConnection();
      return;
    }
  }
  // From here on no other client, and no key binding of the compositor, gets input.
  if (!inhibitor_)
    inhibitor_ = zwlr_input_inhibit_manager_v1_get_inhibitor(connection_.Bound().inhibitManager);
  Damage(Rect{0, 0, width_, height_});
  Present();
  UpdateIdleInhibitors();
  wl_display_flush(connection_.Display());
}

void Screen::Down() {
  if (!up_) return;
  up_ = false;
  if (inhibitor_) zwlr_input_inhibitor_v1_destroy(inhibitor_);
  inhibitor_ = nullptr;
  for (auto& o : outputs_.All()) {
    outputs_.DestroySurface(*o);
    o->closed = false;
  }
  if (!connection_.Lost()) wl_display_flush(connection_.Display());
}

void Screen::SetScreenSaverRunning(bool running) {
  screenSaverRunning_ = running;
  UpdateIdleInhibitors();
}

void Screen::UpdateIdleInhibitors() {
  outputs_.UpdateIdleInhibitors(up_ && screenSaverRunning_);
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
  if (o.ackPending) {
    zwlr_layer_surface_v1_ack_configure(o.layer, o.serial);
    o.ackPending = false;
    // A size of 0 leaves it to us: the output's.
    const int w = o.configuredWidth > 0 ? o.configuredWidth : o.LogicalWidth();
    const int h = o.configuredHeight > 0 ? o.configuredHeight : o.LogicalHeight();
    if (w != o.buffers.Width() || h != o.buffers.Height()) {
      if (!o.buffers.Make(connection_.Bound().shm, w, h)) return;
      Place(o);
      o.pending.Add(Rect{0, 0, w, h});
    }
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

void Screen::Present() {
  if (!up_ || connection_.Lost()) return;
  for (auto& o : outputs_.All()) {
    if (o->closed && o->surface) outputs_.DestroySurface(*o);
    if (!o->surface && !o->closed) {
      // An output that came while the screen is up gets its surface, all of it to draw.
      outputs_.MakeSurface(*o);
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
      for (const Rect& r : rects) {
        const Rect d = FittedArea(r, width_, height_, o->placement)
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
