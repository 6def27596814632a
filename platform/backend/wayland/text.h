// Text on our own Wayland surfaces: the sans face that fontconfig chooses (regular and bold),
// drawn with FreeType, anti-aliased, into x8r8g8b8 pixels. The same face the X11 desktop's
// toolkit uses for its sans text. Without a font it measures and draws nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/graphics/surface.h"

namespace platform::wayland {

// Pixels to draw into: rows of `stride` pixels.
struct PixelTarget {
  std::uint32_t* pixels = nullptr;
  int width = 0, height = 0, stride = 0;
  Rect Bounds() const { return Rect{0, 0, width, height}; }
};

// Fills `area` (clipped to the target) with one colour.
void FillRect(const PixelTarget& target, const Rect& area, std::uint32_t xrgb);
// A frame `thickness` pixels wide just inside `area`.
void FrameRect(const PixelTarget& target, const Rect& area, std::uint32_t xrgb, int thickness = 1);
// A filled disc in the square `area`, its edge anti-aliased, over what is there.
void FillDisc(const PixelTarget& target, const Rect& area, std::uint32_t xrgb, const Rect& clip);

class TextRenderer {
 public:
  TextRenderer();
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  bool Ready() const;
  // The advance of `utf8` at `size` pixels.
  int Measure(std::string_view utf8, int size, bool bold);
  // The height of one line and the ascent (from a line's top to its base line).
  int LineHeight(int size, bool bold);
  int Ascent(int size, bool bold);
  // Draws one line with its top left at (x, y), inside `clip`.
  void Draw(const PixelTarget& target, std::string_view utf8, int x, int y, int size, bool bold,
            std::uint32_t xrgb, const Rect& clip);
  // The lines of `utf8` broken at blanks (and at line breaks) to fit `width`; a word longer
  // than the width stands on its own line.
  std::vector<std::string> Wrap(std::string_view utf8, int width, int size, bool bold);

 private:
  struct Glyph {
    int left = 0, top = 0, width = 0, height = 0, advance = 0;
    std::vector<std::uint8_t> coverage;
  };
  struct Library;
  struct Face;
  const Glyph* GlyphOf(char32_t code, int size, bool bold);
  Face* FaceOf(bool bold, int size);

  std::unique_ptr<Library> library_;  // first made, last gone: the faces are its
  std::unique_ptr<Face> regular_, bold_;
  std::map<std::tuple<bool, int, char32_t>, Glyph> glyphs_;
};

// The code points of UTF-8 text; a byte that is not part of a valid sequence stands for itself
// (as Latin-1).
std::vector<char32_t> CodePoints(std::string_view utf8);

}  // namespace platform::wayland
