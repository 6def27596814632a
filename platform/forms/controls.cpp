#include "platform/forms/controls.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "platform/base/trace.h"
#include "platform/forms/application.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/ports.h"
#include "platform/forms/stdctrls.h"
#include "platform/run/run.h"

using platform::JsonWriter;

namespace {

platform::Trace& TheTrace() {
  return platform::CurrentRun().GetTrace();
}

platform::forms::WindowHost& Windows() {
  return platform::CurrentRun().Windows();
}

void WriteColor(JsonWriter& w, TColor c) {
  w.BeginArray().Int(ColorRed(c)).Int(ColorGreen(c)).Int(ColorBlue(c)).EndArray();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TComponent

TComponent::TComponent(TComponent* owner, std::string name)
    : name_(std::move(name)), owner_(owner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  if (owner_) {
    auto& list = owner_->components_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  for (TComponent* c : components_)
    if (c->Name() == name) return c;
  return nullptr;
}

TForm* TComponent::OwningForm() const {
  const TComponent* c = this;
  while (c) {
    if (auto* f = dynamic_cast<const TForm*>(c)) return const_cast<TForm*>(f);
    c = c->Owner();
  }
  return nullptr;
}

bool TComponent::Dump(JsonWriter&) const {
  return false;
}

// ---------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* owner, std::string name) : TComponent(owner, std::move(name)) {
  if (auto* form = dynamic_cast<TForm*>(owner)) form->controls_.push_back(this);
}

TControl::~TControl() {
  if (auto* form = dynamic_cast<TForm*>(Owner())) {
    if (form->focused_ && static_cast<TControl*>(form->focused_) == this) form->focused_ = nullptr;
    auto& list = form->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  SetParent(nullptr);
  for (TControl* child : children_) child->parent_ = nullptr;
}

void TControl::SetParent(TControl* parent) {
  if (parent == parent_ || parent == this) return;
  InvalidateArea();
  if (parent_) {
    auto& list = parent_->children_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  InvalidateArea();
}

bool TControl::Showing() const {
  for (const TControl* c = this; c; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

int TControl::FormLeft() const {
  int x = 0;
  for (const TControl* c = this; c; c = c->parent_) x += c->left_;
  return x;
}

int TControl::FormTop() const {
  int y = 0;
  for (const TControl* c = this; c; c = c->parent_) y += c->top_;
  return y;
}

void TControl::SetVisible(bool v) {
  if (visible_ == v) return;
  InvalidateArea();  // what it covered (nothing while hidden)
  visible_ = v;
  InvalidateArea();  // what it now covers
  Changed(false);
}

void TControl::SetEnabled(bool v) {
  if (enabled_ == v) return;
  enabled_ = v;
  Changed();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  InvalidateArea();
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Changed();
}

void TControl::InvalidateArea() {
  TForm* form = OwningForm();
  if (!form || form == this || !Showing()) return;
  const int left = FormLeft(), top = FormTop();
  form->InvalidateRect(
      platform::Rect{left, top, left + std::max(0, width_), top + std::max(0, height_)});
}

void TControl::Changed(bool repaint) {
  TForm* form = OwningForm();
  if (!form || form == this) return;
  if (repaint) InvalidateArea();
  if (form->Loading()) return;
  TheTrace().Record("control", [&](JsonWriter& w) {
    w.Field("form", form->Name());
    w.Field("name", Name());
    DumpProperties(w);
    w.Field("enabled", enabled_);
  });
}

void TControl::DumpContent(JsonWriter&) const {}

void TControl::DumpProperties(JsonWriter& w) const {
  w.Field("visible", visible_);
  w.Field("left", left_);
  w.Field("top", top_);
  w.Field("width", width_);
  w.Field("height", height_);
}

bool TControl::Dump(JsonWriter& w) const {
  w.BeginObject();
  w.Field("name", Name());
  w.Field("kind", Kind());
  w.Field("enabled", enabled_);
  DumpProperties(w);
  if (parent_) w.Field("parent", parent_->Name());
  DumpContent(w);
  w.EndObject();
  return true;
}

// ---------------------------------------------------------------------------------------------
// TLabel

void TLabel::SetCaption(const std::string& text) {
  if (caption_ == text) return;
  caption_ = text;
  Changed();
}

void TLabel::DumpProperties(JsonWriter& w) const {
  TControl::DumpProperties(w);
  w.Field("caption", caption_);
}

// ---------------------------------------------------------------------------------------------
// TImage

void WritePictureJson(JsonWriter& w, const TPicture& picture) {
  if (picture.Empty()) {
    w.Null();
    return;
  }
  w.BeginObject();
  w.Field("source", picture.Graphic()->Source());
  w.Field("width", picture.Width());
  w.Field("height", picture.Height());
  w.EndObject();
}

void TImage::AssignPicture(const TPicture& source) {
  picture_.Assign(source);
  PictureChanged();
}

void TImage::SetGraphic(std::shared_ptr<const TGraphic> graphic) {
  picture_.SetGraphic(std::move(graphic));
  PictureChanged();
}

void TImage::LoadPicture(const std::string& windowsPath, platform::DrawSize drawSize) {
  picture_.LoadFromFile(windowsPath, drawSize);
  PictureChanged();
}

void TImage::ClearPicture() {
  if (picture_.Empty()) return;
  picture_.Clear();
  PictureChanged();
}

void TImage::PictureChanged() {
  prefiltered_.reset();
  prefilteredFrom_ = nullptr;
  // AutoSize takes the picture's pixel size, keeping left and top.
  if (AutoSize && picture_.Width() > 0 && picture_.Height() > 0 &&
      (picture_.Width() != Width() || picture_.Height() != Height())) {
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
  const auto& image = graphic->Image();
  if (stretch_) {
    if (prefilteredFrom_ != image.get() || prefilteredWidth_ != Width() ||
        prefilteredHeight_ != Height()) {
      try {
        prefiltered_ = platform::PrefilterFor(image, Width(), Height());
      } catch (const std::bad_alloc&) {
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
    x += (Width() - width) / 2;
    y += (Height() - height) / 2;
  }
  if (image->Reduced()) {
    surface.DrawScaled(*image, platform::Rect{x, y, x + width, y + height}, area);
  } else {
    surface.Copy(*image, platform::Rect{0, 0, image->width, image->height}, x, y, area);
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
  if (form && form->Loading()) return;
  TheTrace().Record("timer", [&](JsonWriter& w) {
    w.Field("name", Name());
    w.Field("enabled", enabled_);
    w.Field("interval", interval_);
  });
}

void TTimer::WndProc(MSG& msg) {
  if (msg.message != WM_TIMER || !enabled_ || !OnTimer) return;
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
// TForm

TForm::TForm(TComponent* owner, std::string name, std::string className)
    : TControl(owner, std::move(name)), className_(std::move(className)) {
  handle_ = Application->AllocateHandle(this);
}

TForm::~TForm() {
  if (handle_) Application->ReleaseHandle(handle_);
  // Components are destroyed by their owning form in reverse order of creation.
  while (!Components().empty()) delete Components().back();
}

void TForm::FinishCreation() {
  Windows().WindowCreated(*this);
  TheTrace().Record("window", [&](JsonWriter& w) {
    w.Field("form", Name());
    w.Field("class", className_);
    w.Field("title", caption_);
    w.Field("op", "create");
    w.Field("modal", false);
  });
  loading_ = false;
  if (OnCreate) OnCreate(this);
  if (designVisible_ && !closing_) SetVisible(true);
}

void TForm::SetCaption(const std::string& text) {
  caption_ = text;
}

void TForm::SetColor(TColor c) {
  if (color_ == c) return;
  color_ = c;
  if (loading_) return;
  InvalidateRect(platform::Rect{0, 0, Width(), Height()});
  TheTrace().Record("color", [&](JsonWriter& w) {
    w.Field("form", Name());
    w.Key("rgb");
    WriteColor(w, color_);
  });
}

void TForm::SetVisible(bool v) {
  if (Visible() == v || closing_) return;
  if (loading_) {
    designVisible_ = v;  // a window designed visible shows once it has been created
    return;
  }
  // The window record stands for the change; no control record for the form itself.
  loading_ = true;
  if (v && Position == poScreenCenter) {
    SetBounds((Application->ScreenWidth() - Width()) / 2,
              (Application->ScreenHeight() - Height()) / 2, Width(), Height());
  }
  TControl::SetVisible(v);
  loading_ = false;
  if (v) {
    InvalidateRect(platform::Rect{0, 0, Width(), Height()});
    Windows().WindowShown(*this);
    Application->FormShown(*this);
  } else {
    Windows().WindowHidden(*this);
  }
  TheTrace().Record("window", [&](JsonWriter& w) {
    w.Field("form", Name());
    w.Field("class", className_);
    w.Field("title", caption_);
    w.Field("op", v ? "show" : "hide");
    w.Field("modal", modal_);
  });
  if (v && OnShow) OnShow(this);
}

void TForm::Close() {
  if (closing_) return;
  if (modal_) {
    // The modal loop asks OnClose when it sees the result.
    modalResult_ = mrCancel;
    return;
  }
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) OnClose(this, action);
  if (action == TCloseAction::caNone) return;
  if (this != Application->MainForm() && action == TCloseAction::caHide) {
    Hide();
    return;
  }
  closing_ = true;
  Windows().WindowDestroyed(*this);
  TheTrace().Record("window", [&](JsonWriter& w) {
    w.Field("form", Name());
    w.Field("class", className_);
    w.Field("title", caption_);
    w.Field("op", "close");
    w.Field("modal", false);
  });
  Application->FormClosed(*this);
}

int TForm::ShowModal() {
  if (modal_ || closing_) return mrCancel;
  modal_ = true;
  modalResult_ = mrNone;
  Show();
  for (;;) {
    if (Application->Terminated() || closing_) {
      modalResult_ = mrCancel;
      break;
    }
    Application->HandleMessage();
    if (modalResult_ == mrNone) continue;
    TCloseAction action = TCloseAction::caHide;
    if (OnClose) OnClose(this, action);
    if (action != TCloseAction::caNone) break;
    modalResult_ = mrNone;  // the form refused: it stays
  }
  Hide();
  modal_ = false;
  return modalResult_;
}

bool TForm::DialogKey(WPARAM vk) {
  for (TControl* c : controls_) {
    if (c->Showing() && c->Enabled() && c->TakesDialogKey(vk)) {
      c->Click();
      return true;
    }
  }
  return false;
}

void TForm::BringControlToFront(TControl& control) {
  auto it = std::find(controls_.begin(), controls_.end(), &control);
  if (it == controls_.end()) return;
  controls_.erase(it);
  controls_.push_back(&control);
  if (loading_) return;
  control.InvalidateArea();
  TheTrace().Record("front", [&](JsonWriter& w) {
    w.Field("form", Name());
    w.Field("name", control.Name());
  });
}

void TForm::WndProc(MSG& msg) {
  if (msg.message == WM_CLOSE) Close();
  if (msg.message == WM_PAINT) Paint();
  if (msg.message == WM_KEYDOWN) KeyDown(msg.wParam, (msg.lParam >> 30) & 1);
}

platform::Surface& TForm::Surface() {
  if (surface_.Width() != Width() || surface_.Height() != Height()) {
    surface_.Resize(Width(), Height());
    invalid_.Add(surface_.Bounds());
  }
  return surface_;
}

void TForm::InvalidateRect(const platform::Rect& area) {
  platform::Rect r = area.Intersect(platform::Rect{0, 0, Width(), Height()});
  if (!r.Empty()) invalid_.Add(r);
}

namespace {

// Where an image control's picture lands on its form (what PaintOn draws into).
platform::Rect PaintedArea(const TImage& image) {
  const auto& graphic = image.Picture().Graphic();
  if (!graphic || graphic->Empty()) return platform::Rect{};
  const platform::Rect bounds{image.Left(), image.Top(), image.Left() + std::max(0, image.Width()),
                              image.Top() + std::max(0, image.Height())};
  if (image.Stretch()) return bounds;
  const int w = graphic->Width(), h = graphic->Height();  // its own size, as PaintOn draws it
  int x = image.Left(), y = image.Top();
  if (image.Center) {
    x += (image.Width() - w) / 2;
    y += (image.Height() - h) / 2;
  }
  return platform::Rect{x, y, x + w, y + h}.Intersect(bounds);
}

bool Covers(const platform::Rect& outer, const platform::Rect& inner) {
  return !outer.Empty() && outer.left <= inner.left && outer.top <= inner.top &&
         outer.right >= inner.right && outer.bottom >= inner.bottom;
}

}  // namespace

void TForm::Paint() {
  platform::Surface& surface = Surface();
  if (invalid_.Empty()) return;
  std::uint32_t ground = (std::uint32_t(ColorRed(color_)) << 16) |
                         (std::uint32_t(ColorGreen(color_)) << 8) |
                         std::uint32_t(ColorBlue(color_));
  for (const platform::Rect& r : invalid_.Rects()) {
    // Pictures are opaque: under the frontmost one that covers the area nothing shows, so the
    // ground and the pictures behind it are not drawn.
    size_t first = 0;
    for (size_t i = controls_.size(); i-- > 0;) {
      const auto* image = dynamic_cast<const TImage*>(controls_[i]);
      if (image && image->Visible() && Covers(PaintedArea(*image), r)) {
        first = i;
        break;
      }
    }
    if (first == 0) surface.Fill(r, ground);
    for (size_t i = first; i < controls_.size(); ++i)
      if (controls_[i]->Visible())
        if (auto* image = dynamic_cast<const TImage*>(controls_[i])) image->PaintOn(surface, r);
  }
  platform::Rect bounds = invalid_.Bounds();
  invalid_.Clear();
  SurfaceDrawn(bounds);
}

void TForm::SurfaceDrawn(const platform::Rect& area) {
  if (area.Empty() || loading_) return;
  Windows().WindowInvalidated(*this, area.left, area.top, area.right, area.bottom);
}

void TForm::DumpProperties(JsonWriter& w) const {
  TControl::DumpProperties(w);
}

bool TForm::Dump(JsonWriter& w) const {
  w.BeginObject();
  w.Field("name", Name());
  w.Field("class", className_);
  w.Field("title", caption_);
  w.Field("visible", Visible());
  w.Field("modal", modal_);
  w.Field("left", Left());
  w.Field("top", Top());
  w.Field("width", Width());
  w.Field("height", Height());
  w.Key("color");
  WriteColor(w, color_);
  if (TWinControl* focus = const_cast<TForm*>(this)->FocusedControl())
    w.Field("focus", focus->Name());
  else
    w.Key("focus").Null();
  w.Key("controls").BeginArray();
  for (TComponent* c : Components()) c->Dump(w);
  w.EndArray();
  w.EndObject();
  return true;
}

bool TForm::DumpState(JsonWriter&) const {
  return false;
}

// ---------------------------------------------------------------------------------------------
// TCanvas

void TBitmapCanvas::Assign(const std::shared_ptr<const TGraphic>& graphic) {
  if (!graphic || graphic->Empty()) throw EInvalidGraphic("no picture to make a bitmap of");
  bitmap_ = graphic;
}

void TBitmapCanvas::Release() {
  bitmap_.reset();
}

namespace {

// The pixels under `r`, a rectangle of the picture at its own size, rounded outwards.
platform::Rect PixelsUnder(const platform::Rect& r, const TGraphic& picture) {
  const platform::PixelImage& image = *picture.Image();
  if (!image.Reduced()) return r;
  auto scale = [](int v, int pixels, int own, bool up) {
    const std::int64_t n = std::int64_t(v) * pixels;
    return int(up ? (n + own - 1) / own : n / own);
  };
  const int w = picture.Width(), h = picture.Height();
  return platform::Rect{scale(r.left, image.width, w, false), scale(r.top, image.height, h, false),
                        scale(r.right, image.width, w, true),
                        scale(r.bottom, image.height, h, true)};
}

}  // namespace

void TCanvas::CopyRect(const TRect& dest, const TCanvas& from, const TRect& source) {
  // Only window canvases are drawn on; a released bitmap has nothing to draw.
  if (!form_ || !from.bitmap_ || !from.bitmap_->Graphic()) return;
  const TGraphic& picture = *from.bitmap_->Graphic();
  const auto& image = picture.Image();
  platform::Surface& surface = form_->Surface();
  platform::Rect dst{dest.Left, dest.Top, dest.Right, dest.Bottom};
  platform::Rect src{source.Left, source.Top, source.Right, source.Bottom};
  platform::Rect clip = surface.Bounds();
  if (!image->Reduced() && dst.Width() == src.Width() && dst.Height() == src.Height()) {
    surface.Copy(*image, src, dst.left, dst.top, clip);
  } else if (!src.Empty() && !dst.Empty()) {
    // A scaled copy (or one from pixels decoded smaller than the picture): the part of the
    // source rectangle that lies on the picture, drawn over the whole destination.
    platform::Rect s = src.Intersect(platform::Rect{0, 0, picture.Width(), picture.Height()});
    if (!s.Empty()) surface.DrawScaled(*image, PixelsUnder(s, picture), dst, clip);
  }
  TheTrace().Record("copyrect", [&](JsonWriter& w) {
    w.Field("form", form_->Name());
    w.Key("src").BeginArray().Int(src.left).Int(src.top).Int(src.right).Int(src.bottom).EndArray();
    w.Key("dst").BeginArray().Int(dst.left).Int(dst.top).Int(dst.right).Int(dst.bottom).EndArray();
    w.Key("picture").BeginObject();
    w.Field("source", picture.Source());
    w.Field("width", picture.Width());
    w.Field("height", picture.Height());
    w.EndObject();
  });
  form_->SurfaceDrawn(dst.Intersect(clip));
  Windows().CanvasDrawn(*form_);
}
