// The fallback picture: stands in for any picture that cannot be loaded. A 72 x 65 picture of
// the word BAD above PIC! in black block letters on white, drawn from a small pixel font.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/picture.h"

namespace platform {

inline constexpr int kFallbackWidth = 72;
inline constexpr int kFallbackHeight = 65;

// The picture's pixels, drawn on first use and never changed afterwards.
const std::shared_ptr<const PixelImage>& FallbackPixels();

// The same picture as the bytes of a 24-bit Windows bitmap file, the form the display window
// carries it in.
std::string FallbackBitmapFile();

}  // namespace platform
