#include "platform/forms/graphics.h"

#include <algorithm>

#include "platform/base/trace.h"
#include "platform/forms/extctrls.h"
#include "platform/forms/forms.h"
#include "platform/forms/ports.h"
#include "platform/run/run.h"

using platform::JsonWriter;

namespace {

platform::Trace& TheTrace() {
  return platform::CurrentRun().GetTrace();
}

platform::forms::WindowHost& Windows() {
  return platform::CurrentRun().Windows();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// A picture in the trace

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
  // The surface makes a draw when it is shown, and not at all when the next draw covers it
  // first: of a slide's steps, only those a frame shows.
  if (image->part && !src.Empty() && !dst.Empty()) {
    // Only the part of the picture decoded can be drawn: the source rectangle's share of it,
    // where it lands in the destination.
    const platform::Rect part{image->left, image->top, image->left + image->width,
                              image->top + image->height};
    const platform::Rect s = src.Intersect(part);
    if (!s.Empty()) {
      auto across = [&](int v) {
        return dst.left + int(std::int64_t(v - src.left) * dst.Width() / src.Width());
      };
      auto down = [&](int v) {
        return dst.top + int(std::int64_t(v - src.top) * dst.Height() / src.Height());
      };
      surface.DrawLater(
          image,
          platform::Rect{s.left - part.left, s.top - part.top, s.right - part.left,
                         s.bottom - part.top},
          platform::Rect{across(s.left), down(s.top), across(s.right), down(s.bottom)}, clip);
    }
  } else if (!image->Reduced() && dst.Width() == src.Width() && dst.Height() == src.Height()) {
    if (src.Intersect(platform::Rect{0, 0, image->width, image->height}) == src)
      surface.DrawLater(image, src, dst, clip);
    else
      surface.Copy(*image, src, dst.left, dst.top, clip);
  } else if (!src.Empty() && !dst.Empty()) {
    // A scaled copy (or one from pixels decoded smaller than the picture): the part of the
    // source rectangle that lies on the picture, drawn over the whole destination.
    platform::Rect s = src.Intersect(platform::Rect{0, 0, picture.Width(), picture.Height()});
    if (!s.Empty()) surface.DrawLater(image, PixelsUnder(s, picture), dst, clip);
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

void TCanvas::Flush() {
  if (form_) form_->Surface().Flush();
}
