#pragma once

#include <string>

#include "platform/graphics/picture.h"

namespace platform {

// Writes the image as an 8-bit RGB PNG, atomically. False when it cannot be written.
bool WritePng(const std::string& linuxPath, const PixelImage& image);

}  // namespace platform
