// JPEG pictures, decoded by libjpeg-turbo.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/picture.h"

namespace platform::graphics {

// Decodes a whole JPEG file: baseline, progressive or arithmetic coded, 8-bit samples, with
// YCbCr, RGB, greyscale, CMYK or YCCK components. The pixels match libjpeg-turbo's own default
// decoding (accurate integer IDCT, fancy upsampling). Refused, with the reason in `why`: data
// that is not a whole, undamaged JPEG file (libjpeg's "corrupt data" and "premature end"
// warnings count as damage, so a truncated file fails here rather than showing grey), 12-bit
// samples, other component layouts, more than kMaxJpegScans scans, and sizes outside the
// decoding budget (decided from the header, before any pixel memory is taken).
std::optional<PixelImage> DecodeJpeg(std::string_view bytes, std::string* why = nullptr);

// Progressive files may hold any number of scans, each a pass over the whole picture; more
// than this is far beyond what encoders write and would only make decoding crawl.
inline constexpr int kMaxJpegScans = 256;

}  // namespace platform::graphics
