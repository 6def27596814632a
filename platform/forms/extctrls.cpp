/*
 * Implements a picture control, a timer component and a panel on the form library's base classes.
 * A new picture passes through one private step that drops the cached shrunk copy, applies
 * AutoSize and reports the change; painting then reads the graphic's pixels, while two further
 * methods exchange those pixels and leave the picture itself as it is. The timer owns a message
 * handle: a change of its state restarts an application timer, whose WM_TIMER messages come back
 * through WndProc to the handler.
 */
#include "platform/forms/extctrls.h"

#include <algorithm>

#include "platform/base/trace.h"
#include "platform/forms/forms.h"
#include "platform/forms/ports.h"
#include "platform/machine/machine.h"
#include "platform/run/run.h"

using platform::JsonWriter;

namespace {

platform::Trace& TheTrace() {
  return platform::CurrentRun().GetTrace();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TImage

void TImage::AssignPicture(const TPicture& source) {
  picture_.Assign(source);
  PictureChanged();
}

void TImage::SetGraphic(std::shared_ptr<const TGraphic> graphic) {
  picture_.SetGraphic(std::move(graphic));
  PictureChanged();
}

void TImage::LoadPicture(const std::string& windowsPath, platform::DrawSize drawSize) {
  const platform::Machine& machine = platform::CurrentRun().GetMachine();
  // If the load throws, PictureChanged is not reached, so size, cache and released_ still match
  // the old picture.
  picture_.LoadFromFile(
      windowsPath, [&machine](std::string_view path) { return machine.ToLinuxPath(path); },
      drawSize, Application->PictureMemory());
  PictureChanged();
}

void TImage::ClearPicture() {
  // An empty picture has nothing to clear, so no change is reported for it.
  if (picture_.Empty()) return;
  picture_.Clear();
  PictureChanged();
}

void TImage::ReleasePixels() {
  const auto& graphic = picture_.Graphic();
  if (!graphic || graphic->Empty()) return;
  const auto& image = graphic->Image();
  std::shared_ptr<const platform::PixelImage> kept;
  // True when the pixels were decoded for a part at its own size but are now stretched: a
  // 4000x3000 picture in an 800x600 control qualifies, in a 4000x3000 control it does not.
  const bool stretchedPart =
      stretch_ && image->part && (Width() != graphic->Width() || Height() != graphic->Height());
  if (!Visible() || stretchedPart) {
    // One zero pixel takes the place of the real ones, while fullWidth and fullHeight carry on the
    // size of the whole picture.
    auto none = std::make_shared<platform::PixelImage>();
    none->width = none->height = 1;
    none->pixels.assign(1, 0);
    none->fullWidth = graphic->Width();
    none->fullHeight = graphic->Height();
    kept = std::move(none);
    // The placeholder is not a part, so this flag is what tells DecodeForStretch that the pixels
    // have to be made again.
    released_ = true;
  } else {
    return;
  }
  // Nothing shown changes: no trace record, nothing to paint again.
  picture_.SetGraphic(graphic->WithPixels(std::move(kept)));
  // The shrunk copy would keep memory in use. The address goes with it, since a later image could
  // be allocated at the same place and be taken for the old one.
  prefiltered_.reset();
  prefilteredFrom_ = nullptr;
}

void TImage::DecodeForStretch() {
  const auto graphic = picture_.Graphic();
  // Pixels of the whole picture can serve a stretched size as they are; only a part or the
  // placeholder needs the file again.
  if (!stretch_ || !graphic || graphic->Empty() || (!released_ && !graphic->Image()->part)) return;
  const platform::Machine& machine = platform::CurrentRun().GetMachine();
  platform::DrawSize size;
  size.width = Width();
  size.height = Height();
  // Decoding goes into a separate picture, so a failure leaves picture_ untouched.
  TPicture again;
  try {
    again.LoadFromFile(
        graphic->Source(), [&machine](std::string_view path) { return machine.ToLinuxPath(path); },
        size, Application->PictureMemory());
  } catch (const std::exception&) {
    return;  // gone, unreadable or too large now
  }
  const auto& made = again.Graphic();
  // The file may have been replaced since it was loaded: if it held 800x600 and now gives 640x480,
  // its pixels are not taken.
  if (!made || made->Empty() || made->Width() != graphic->Width() ||
      made->Height() != graphic->Height())
    return;
  // As ReleasePixels: the picture is the same, only its pixels are others.
  picture_.SetGraphic(graphic->WithPixels(made->Image()));
  released_ = false;
  prefiltered_.reset();
  prefilteredFrom_ = nullptr;
  // Different pixels can look different on screen, so a repaint is asked for, but without Changed,
  // as the picture is still the same one.
  InvalidateArea();
}

void TImage::PictureChanged() {
  released_ = false;
  prefiltered_.reset();
  prefilteredFrom_ = nullptr;
  // AutoSize takes the picture's pixel size, keeping left and top.
  if (AutoSize && picture_.Width() > 0 && picture_.Height() > 0 &&
      (picture_.Width() != Width() || picture_.Height() != Height())) {
    // Resizing comes before Changed, so that the change is reported with the final bounds.
    SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
  }
  Changed();
}

void TImage::SetStretch(bool v) {
  if (stretch_ == v) return;
  stretch_ = v;
  Changed();
}

void TImage::PaintOn(platform::Surface& surface, const platform::Rect& clip) const {
  const auto& graphic = picture_.Graphic();
  if (!graphic || graphic->Empty()) return;
  platform::Rect bounds{Left(), Top(), Left() + std::max(0, Width()),
                        Top() + std::max(0, Height())};
  platform::Rect area = bounds.Intersect(clip);
  if (area.Empty()) return;
  std::shared_ptr<const platform::PixelImage> image = graphic->Image();
  if (stretch_) {
    // Pixels of the part that shows at its own size, stretched as they lie (DecodeForStretch
    // makes pixels for the size drawn).
    if (image->part) {
      surface.DrawScaled(*image, platform::WherePixelsGo(*image, bounds), area);
      return;
    }
    // The cached copy is valid for one image at one size: a repaint at 200x150 reuses it, a change
    // to 201x150 makes it again.
    if (prefilteredFrom_ != image.get() || prefilteredWidth_ != Width() ||
        prefilteredHeight_ != Height()) {
      try {
        prefiltered_ = platform::PrefilterFor(image, Width(), Height());
      } catch (const std::bad_alloc&) {
        // The fallback is remembered under the same key, so the shrinking is not tried again at
        // each paint, only when the image or the size changes.
        prefiltered_ = image;  // without the memory to shrink it well, shrunk plainly
      }
      prefilteredFrom_ = image.get();
      prefilteredWidth_ = Width();
      prefilteredHeight_ = Height();
    }
    surface.DrawScaled(*prefiltered_, bounds, area);
    return;
  }
  // At the picture's own size, whatever the size of its pixels.
  const int width = graphic->Width(), height = graphic->Height();
  int x = Left(), y = Top();
  if (Center) {
    // A picture 40 wide in a control 100 wide starts 30 further right; one 140 wide starts 20 to
    // the left of the control, and area cuts off both overhanging sides.
    x += (Width() - width) / 2;
    y += (Height() - height) / 2;
  }
  // Reduced pixels are spread over the picture's full size; others are copied one to one, with
  // left and top placing them inside the picture.
  if (image->Reduced()) {
    surface.DrawScaled(*image, platform::Rect{x, y, x + width, y + height}, area);
  } else {
    surface.Copy(*image, platform::Rect{0, 0, image->width, image->height}, x + image->left,
                 y + image->top, area);
  }
}

void TImage::BringToFront() {
  TForm* form = OwningForm();
  if (!form) return;
  form->BringControlToFront(*this);
}

void TImage::DumpProperties(JsonWriter& w) const {
  TControl::DumpProperties(w);
  w.Field("stretch", stretch_);
  w.Key("picture");
  WritePictureJson(w, picture_);
}

// ---------------------------------------------------------------------------------------------
// TTimer

TTimer::TTimer(TComponent* owner, std::string name) : TComponent(owner, std::move(name)) {
  handle_ = Application->AllocateHandle(this);
}

TTimer::~TTimer() {
  // Releasing the handle also detaches messages still queued for it, so none can reach the
  // destroyed timer.
  Application->StopTimer(handle_);
  Application->ReleaseHandle(handle_);
}

void TTimer::SetEnabled(bool v) {
  if (enabled_ == v) return;
  enabled_ = v;
  UpdateTimer();
}

void TTimer::SetInterval(unsigned ms) {
  if (interval_ == ms) return;
  interval_ = ms;
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  // As the form library does: the system timer is made again on every change, so the
  // count-down starts afresh; it only exists while enabled with an interval and a handler.
  Application->StopTimer(handle_);
  if (enabled_ && interval_ > 0 && OnTimer) Application->StartTimer(handle_, interval_);
  TForm* form = OwningForm();
  // While the form loads, the system timer is already set as needed, but no record is written.
  if (form && form->Loading()) return;
  TheTrace().Record("timer", [&](JsonWriter& w) {
    w.Field("name", Name());
    w.Field("enabled", enabled_);
    w.Field("interval", interval_);
  });
}

void TTimer::WndProc(MSG& msg) {
  // The state is tested again on delivery, because the application's OnMessage hook runs between
  // the making of a tick and this call and may have disabled the timer.
  if (msg.message != WM_TIMER || !enabled_ || !OnTimer) return;
  // Recorded ahead of the handler, so that records the handler causes follow their tick.
  TheTrace().Record("tick", [&](JsonWriter& w) { w.Field("name", Name()); });
  OnTimer(this);
}

bool TTimer::Dump(JsonWriter& w) const {
  w.BeginObject();
  w.Field("name", Name());
  w.Field("kind", Kind());
  w.Field("enabled", enabled_);
  w.Field("interval", interval_);
  w.EndObject();
  return true;
}

// ---------------------------------------------------------------------------------------------
// TPanel

namespace {

const char* BevelName(TBevelCut cut) {
  switch (cut) {
    case bvNone:
      return "bvNone";
    case bvLowered:
      return "bvLowered";
    case bvRaised:
      return "bvRaised";
    case bvSpace:
      return "bvSpace";
  }
  // Reached for a value outside the enumeration; the dump then still gets a name.
  return "bvNone";
}

}  // namespace

void TPanel::SetCaption(const std::string& text) {
  if (caption_ == text) return;
  caption_ = text;
  Changed();
}

void TPanel::DumpProperties(JsonWriter& w) const {
  TControl::DumpProperties(w);
  w.Field("caption", caption_);
}

void TPanel::DumpContent(JsonWriter& w) const {
  TWinControl::DumpContent(w);
  w.Field("bevelInner", BevelName(BevelInner));
  w.Field("bevelOuter", BevelName(BevelOuter));
  w.Field("bevelWidth", BevelWidth);
}
