// The form library's colours, fonts and drawing: TColor, TFont, TRect, a window's or a
// bitmap's canvas (CopyRect), and the form in which the trace shows a picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/json.h"
#include "platform/graphics/picture.h"

class TForm;

using TColor = std::uint32_t;  // 0x00BBGGRR
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBtnFace = 0xC0C0C0;
inline constexpr TColor clWindowText = 0x000000;

inline constexpr TColor RGBColor(int r, int g, int b) {
  return TColor(r & 255) | (TColor(g & 255) << 8) | (TColor(b & 255) << 16);
}
inline int ColorRed(TColor c) {
  return int(c & 255);
}
inline int ColorGreen(TColor c) {
  return int((c >> 8) & 255);
}
inline int ColorBlue(TColor c) {
  return int((c >> 16) & 255);
}

inline constexpr std::uint8_t DEFAULT_CHARSET = 1;
inline constexpr std::uint8_t OEM_CHARSET = 255;

struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = -11;
  bool Bold = false;
  TColor Color = clWindowText;
  std::uint8_t Charset = DEFAULT_CHARSET;
};

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
inline TRect Rect(int left, int top, int right, int bottom) {
  return TRect{left, top, right, bottom};
}

enum TCopyMode { cmSrcCopy };

class TBitmapCanvas;

// A drawing surface: a window's (drawing is not kept by the window: a repaint of an area
// draws background and controls there again) or a bitmap's (a source to copy from; it belongs
// to its bitmap and is valid while the bitmap lives).
class TCanvas {
 public:
  explicit TCanvas(TForm* form) : form_(form) {}
  explicit TCanvas(const TBitmapCanvas* bitmap) : bitmap_(bitmap) {}
  TCopyMode CopyMode = cmSrcCopy;
  // Copies the `source` rectangle of `from` to the `dest` rectangle of this canvas (scaled
  // when the sizes differ), clipped to the window. Rectangles of a bitmap are in its picture's
  // own size, whatever the size of the pixels decoded for it. Each draw takes DrawMs to reach
  // the screen.
  void CopyRect(const TRect& dest, const TCanvas& from, const TRect& source);
  // A window's surface makes a copy when it is shown, and not at all when the next covers it
  // (platform/graphics/surface.h DrawLater): this makes the last one now, so that the picture
  // it copies from is no longer held.
  void Flush();

 private:
  TForm* form_ = nullptr;
  const TBitmapCanvas* bitmap_ = nullptr;
};

// A bitmap that can be filled from a picture's graphic (same size, pixels shared) and drawn
// from through its canvas.
class TBitmapCanvas {
 public:
  TBitmapCanvas() = default;
  TBitmapCanvas(const TBitmapCanvas&) = delete;
  TBitmapCanvas& operator=(const TBitmapCanvas&) = delete;
  // Throws EInvalidGraphic when the graphic has no pixels to convert.
  void Assign(const std::shared_ptr<const TGraphic>& graphic);
  // Lets the pixels go: the bitmap is empty again and its canvas draws nothing.
  void Release();
  int Width() const { return bitmap_ ? bitmap_->Width() : 0; }
  int Height() const { return bitmap_ ? bitmap_->Height() : 0; }
  TCanvas Canvas() const { return TCanvas(this); }
  const std::shared_ptr<const TGraphic>& Graphic() const { return bitmap_; }

 private:
  std::shared_ptr<const TGraphic> bitmap_;
};

// Writes a picture as the trace shows it: null, or {"source","width","height"}.
void WritePictureJson(platform::JsonWriter& w, const TPicture& picture);
