// Our own reader of Windows bitmap files (.bmp) and icons (.ico), and a writer of plain 24-bit
// bitmaps. Decoding never reads outside the bytes given, never allocates past the picture
// budget (budget.h) and refuses damaged data with a reason instead of guessing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Reads `count` bytes of a file at `offset` into `into`; false when they cannot be read.
using ByteReader = std::function<bool(std::uint64_t offset, std::size_t count, char* into)>;

// A bitmap file of `size` bytes read through `read` as it is decoded, for the way `drawSize`
// says it is drawn: an uncompressed bitmap (without alpha) a megabyte of rows at a time, shrunk
// as the rows come to the size it is drawn stretched at, or at its own size only the part that
// shows (the DrawSize rules of DecodeJpeg), so that neither the file nor more pixels than are
// drawn are held; any other bitmap file (up to `wholeLimit` bytes) read whole and decoded as
// DecodeBmp does. Refused as DecodeBmp refuses, and when the file is cut short while it is read.
// The pixels read in pieces take their memory from `recycler` where it has memory that fits.
std::optional<PixelImage> DecodeBmpFrom(const ByteReader& read, std::uint64_t size,
                                        DrawSize drawSize, std::string* why,
                                        std::uint64_t wholeLimit,
                                        PixelRecycler* recycler = nullptr);

// An icon (or cursor) file: the largest image, then the deepest, is decoded. Bitmap images
// are shown over black: pixels the AND mask makes transparent are black, and 32-bit images
// with an alpha channel are blended over black. PNG images inside the icon are decoded too.
std::optional<PixelImage> DecodeIco(std::string_view bytes, std::string* why = nullptr);

// The picture as an uncompressed, bottom-up, 24-bit Windows bitmap file (info header). Empty
// when the image has no pixels or its pixel vector does not match its size.
std::string EncodeBmp24(const PixelImage& image);

}  // namespace platform
