// Our own reader of Windows bitmap files (.bmp) and icons (.ico), and a writer of plain 24-bit
// bitmaps. Decoding never reads outside the bytes given, never allocates past the picture
// budget (budget.h) and refuses damaged data with a reason instead of guessing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/picture.h"

namespace platform {

// A Windows bitmap file: core (OS/2 1.x), OS/2 2.x and info headers up to V5; 1, 2, 4, 8, 16,
// 24 and 32 bits per pixel; uncompressed, RLE8, RLE4, OS/2 RLE24 and bit fields; bottom-up or
// top-down; also the first bitmap of an OS/2 bitmap array ("BA"). Alpha is ignored: pictures
// are drawn opaque. Pixels that RLE data skips and palette indices past the palette are black;
// an RLE run past the end of its row is cut there. A bitmap over the picture budget keeps every
// k-th row and column (the smallest k up to 8 that fits) and its own size in fullWidth and
// fullHeight. Embedded JPEG/PNG data, Huffman coding and 64-bit pixels are refused. On failure
// returns nullopt and, when `why` is given, a short reason.
std::optional<PixelImage> DecodeBmp(std::string_view bytes, std::string* why = nullptr);

// An icon (or cursor) file: the largest image, then the deepest, is decoded. Bitmap images
// are shown over black: pixels the AND mask makes transparent are black, and 32-bit images
// with an alpha channel are blended over black. PNG images inside the icon are decoded too.
std::optional<PixelImage> DecodeIco(std::string_view bytes, std::string* why = nullptr);

// The picture as an uncompressed, bottom-up, 24-bit Windows bitmap file (info header). Empty
// when the image has no pixels or its pixel vector does not match its size.
std::string EncodeBmp24(const PixelImage& image);

}  // namespace platform
