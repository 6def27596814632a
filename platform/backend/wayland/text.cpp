/*
 * Paints rectangles, discs and text into 32-bit pixels. TextRenderer asks fontconfig in its
 * constructor for the files of a regular and a bold sans face and opens them with FreeType; glyphs
 * are then rendered on first use and kept by weight, size and code point. Measure and Draw both go
 * through CodePoints and GlyphOf, so a measured width is the distance Draw's pen travels, and Wrap
 * relies on Measure. A face has one current size, which is why metrics are read only after FaceOf
 * has set it.
 */
#include "platform/backend/wayland/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace platform::wayland {

namespace {

// Mixes each channel by alpha out of 255; the 127 rounds to the nearest value. White over black at
// alpha 128 gives (255 * 128 + 127) / 255 = 128, so 0x808080.
std::uint32_t Blend(std::uint32_t under, std::uint32_t over, unsigned alpha) {
  if (alpha >= 255) return over;
  if (alpha == 0) return under;
  auto mix = [&](int shift) {
    const unsigned a = (under >> shift) & 0xff, b = (over >> shift) & 0xff;
    return ((a * (255 - alpha) + b * alpha + 127) / 255) << shift;
  };
  return mix(16) | mix(8) | mix(0);
}

// The file of the face fontconfig gives for sans, regular or bold.
std::string SansFile(FcConfig* config, bool bold) {
  std::string path;
  if (!config) return path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(bold ? "sans:bold" : "sans"));
  if (!pattern) return path;
  // Both substitutions have to come before FcFontMatch: they apply the configuration's rules and
  // fill in the defaults that matching expects.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
    FcChar8* file = nullptr;
    // The string belongs to the matched pattern, so it is copied into path before the pattern is
    // destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
      path = reinterpret_cast<const char*>(file);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return path;
}

}  // namespace

// Clips to the target itself, so callers may pass areas that lie partly or wholly outside. The
// stride counts pixels, not bytes.
void FillRect(const PixelTarget& target, const Rect& area, std::uint32_t xrgb) {
  const Rect r = area.Intersect(target.Bounds());
  if (r.Empty()) return;
  for (int y = r.top; y < r.bottom; ++y)
    std::fill_n(target.pixels + size_t(y) * size_t(target.stride) + size_t(r.left),
                size_t(r.Width()), xrgb);
}

void FrameRect(const PixelTarget& target, const Rect& area, std::uint32_t xrgb, int thickness) {
  FillRect(target, Rect{area.left, area.top, area.right, area.top + thickness}, xrgb);
  FillRect(target, Rect{area.left, area.bottom - thickness, area.right, area.bottom}, xrgb);
  FillRect(target, Rect{area.left, area.top, area.left + thickness, area.bottom}, xrgb);
  FillRect(target, Rect{area.right - thickness, area.top, area.right, area.bottom}, xrgb);
}

// Centre and radius come from the unclipped area, so repainting a part gives the same disc. Edge
// pixels blend with what is already there, so the background must be painted again first.
void FillDisc(const PixelTarget& target, const Rect& area, std::uint32_t xrgb, const Rect& clip) {
  const Rect r = area.Intersect(target.Bounds()).Intersect(clip);
  const double cx = (area.left + area.right) / 2.0, cy = (area.top + area.bottom) / 2.0;
  const double radius = std::min(area.Width(), area.Height()) / 2.0;
  for (int y = r.top; y < r.bottom; ++y) {
    std::uint32_t* row = target.pixels + size_t(y) * size_t(target.stride);
    for (int x = r.left; x < r.right; ++x) {
      // Measured from the pixel's centre. Coverage falls from 1 to 0 across one pixel at the rim:
      // with a radius of 22, a distance of 21.5 is full, 22 is half and 22.5 is none.
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      const double cover = std::clamp(radius - d + 0.5, 0.0, 1.0);
      row[x] = Blend(row[x], xrgb, unsigned(cover * 255 + 0.5));
    }
  }
}

// Decodes UTF-8 and does not fail: a byte that fits no sequence becomes a character by itself, and
// decoding goes on with the next byte. E2 82 AC gives 0x20AC, while a lone E9 gives 0xE9.
std::vector<char32_t> CodePoints(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    char32_t code = c;
    if (c >= 0xC2 && c < 0xE0) {
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c < 0xF0) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c < 0xF5) {
      extra = 3;
      code = c & 0x07;
    }
    // The length test comes first, so a sequence cut off by the end of the text is not read past
    // it.
    bool valid = c < 0x80 || (extra > 0 && i + extra < s.size());
    for (size_t k = 1; valid && k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(s[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      out.push_back(c);  // as Latin-1
      ++i;
      continue;
    }
    out.push_back(code);
    i += extra + 1;
  }
  return out;
}

// size is the pixel size last set on the face, 0 before the first. FT_Done_FreeType also closes
// the faces still open, so a Face must be destroyed before its Library.
struct TextRenderer::Face {
  FT_Face face = nullptr;
  int size = 0;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

struct TextRenderer::Library {
  FT_Library library = nullptr;
  Library() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  ~Library() {
    if (library) FT_Done_FreeType(library);
  }
};

TextRenderer::TextRenderer() : library_(std::make_unique<Library>()) {
  FT_Library library = library_->library;
  // Without FreeType no face is loaded; Ready is then false, and the methods below work without
  // glyphs.
  if (!library) return;
  // A configuration of our own, gone once the files are known: fontconfig's default one would
  // stay until the process ends.
  FcConfig* config = FcInitLoadConfigAndFonts();
  const std::string files[2] = {SansFile(config, false), SansFile(config, true)};
  if (config) FcConfigDestroy(config);
  for (bool bold : {false, true}) {
    const std::string& file = files[bold ? 1 : 0];
    if (file.empty()) continue;
    auto face = std::make_unique<Face>();
    if (FT_New_Face(library, file.c_str(), 0, &face->face) != 0) {
      // Left null so that the destructor does not close a face that was not opened.
      face->face = nullptr;
      continue;
    }
    (bold ? bold_ : regular_) = std::move(face);
  }
  if (!bold_ && regular_) {
    // Without a bold face the regular one stands in.
    auto face = std::make_unique<Face>();
    if (FT_New_Face(library, files[0].c_str(), 0, &face->face) == 0)
      bold_ = std::move(face);
    else
      face->face = nullptr;
  }
}

TextRenderer::~TextRenderer() = default;

bool TextRenderer::Ready() const {
  return regular_ != nullptr;
}

TextRenderer::Face* TextRenderer::FaceOf(bool bold, int size) {
  Face* face = bold && bold_ ? bold_.get() : regular_.get();
  if (!face) return nullptr;
  // Sets the size only when it changes. It stays on the face, so a pointer from an earlier call
  // may since have been switched to another size.
  if (face->size != size) {
    if (FT_Set_Pixel_Sizes(face->face, 0, FT_UInt(std::max(1, size))) != 0) return nullptr;
    face->size = size;
  }
  return face;
}

const TextRenderer::Glyph* TextRenderer::GlyphOf(char32_t code, int size, bool bold) {
  const auto key = std::make_tuple(bold, size, code);
  // A character that fails to load is stored as well, without coverage, so it is not tried again
  // at each drawing. Null is returned only when FaceOf gives no face.
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return &it->second;
  Face* face = FaceOf(bold, size);
  if (!face) return nullptr;
  Glyph glyph;
  if (FT_Load_Char(face->face, FT_ULong(code), FT_LOAD_RENDER) == 0) {
    const FT_GlyphSlot slot = face->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    // FreeType gives advances in 1/64 pixel; adding 32 rounds to the nearest: 500 becomes 532 >> 6
    // = 8.
    glyph.advance = int((slot->advance.x + 32) >> 6);
    // A bitmap in another pixel mode is not copied; such a glyph still moves the pen but paints
    // nothing.
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
      glyph.width = int(bitmap.width);
      glyph.height = int(bitmap.rows);
      glyph.coverage.resize(size_t(glyph.width) * size_t(glyph.height));
      // Copied row by row because FreeType's rows may be padded (pitch), while coverage is packed
      // at exactly width bytes a row.
      for (int y = 0; y < glyph.height; ++y)
        std::copy_n(bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch, glyph.width,
                    glyph.coverage.begin() + std::ptrdiff_t(y) * glyph.width);
    }
  }
  return &glyphs_.emplace(key, std::move(glyph)).first->second;
}

int TextRenderer::Measure(std::string_view utf8, int size, bool bold) {
  int width = 0;
  for (char32_t c : CodePoints(utf8))
    if (const Glyph* g = GlyphOf(c, size, bold)) width += g->advance;
  return width;
}

int TextRenderer::LineHeight(int size, bool bold) {
  Face* face = FaceOf(bold, size);
  // Without a face the font size stands in, so layouts still get a usable height.
  if (!face) return size;
  return int((face->face->size->metrics.height + 32) >> 6);
}

int TextRenderer::Ascent(int size, bool bold) {
  Face* face = FaceOf(bold, size);
  if (!face) return size;
  return int((face->face->size->metrics.ascender + 32) >> 6);
}

void TextRenderer::Draw(const PixelTarget& target, std::string_view utf8, int x, int y, int size,
                        bool bold, std::uint32_t xrgb, const Rect& clip) {
  const Rect bounds = clip.Intersect(target.Bounds());
  if (bounds.Empty()) return;
  // y is the top of the line, while glyphs are placed from the baseline, one ascent further down.
  const int baseline = y + Ascent(size, bold);
  int pen = x;
  for (char32_t c : CodePoints(utf8)) {
    const Glyph* g = GlyphOf(c, size, bold);
    if (!g) continue;
    const int left = pen + g->left, top = baseline - g->top;
    const Rect area = Rect{left, top, left + g->width, top + g->height}.Intersect(bounds);
    for (int py = area.top; py < area.bottom; ++py) {
      std::uint32_t* row = target.pixels + size_t(py) * size_t(target.stride);
      // Rows count from the glyph's unclipped top: with top at 10 and a clip from 13, drawing
      // starts at coverage row 3.
      const std::uint8_t* cover = g->coverage.data() + size_t(py - top) * size_t(g->width);
      for (int px = area.left; px < area.right; ++px)
        row[px] = Blend(row[px], xrgb, cover[px - left]);
    }
    pen += g->advance;
  }
}

std::vector<std::string> TextRenderer::Wrap(std::string_view utf8, int width, int size, bool bold) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= utf8.size()) {
    size_t end = utf8.find('\n', start);
    if (end == std::string_view::npos) end = utf8.size();
    std::string_view paragraph = utf8.substr(start, end - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
    std::string line;
    size_t pos = 0;
    while (pos < paragraph.size()) {
      // The next word with the blanks before it.
      size_t wordStart = pos;
      while (wordStart < paragraph.size() && paragraph[wordStart] == ' ') ++wordStart;
      size_t wordEnd = paragraph.find(' ', wordStart);
      if (wordEnd == std::string_view::npos) wordEnd = paragraph.size();
      const std::string_view piece = paragraph.substr(pos, wordEnd - pos);
      const std::string_view word = paragraph.substr(wordStart, wordEnd - wordStart);
      // A word that starts a line loses the blanks before it and is not measured, so one wider
      // than the limit gets a line to itself, unbroken.
      if (line.empty()) {
        line = std::string(word);
      } else if (Measure(line + std::string(piece), size, bold) <= width) {
        line += piece;
      } else {
        lines.push_back(line);
        line = std::string(word);
      }
      pos = wordEnd;
    }
    // Pushed even when empty, which keeps blank lines; an empty text gives one empty line, and
    // "a\n" gives two lines.
    lines.push_back(line);
    if (end == utf8.size()) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace platform::wayland
