// JPEG pictures, decoded by libjpeg-turbo.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/picture.h"

namespace platform {

// Decodes a whole JPEG file: baseline, progressive or arithmetic coded, 8-bit samples, with
// YCbCr, RGB, greyscale, CMYK or YCCK components. The pixels match libjpeg-turbo's own default
// decoding (accurate integer IDCT, fancy upsampling). Refused, with the reason in `why`: data
// that is not a whole, undamaged JPEG file (libjpeg's "corrupt data" and "premature end"
// warnings count as damage, so a truncated file fails here rather than showing grey), 12-bit
// samples, other component layouts, more than kMaxJpegScans scans, and sizes that do not fit
// the picture budget even at 1/8 scale (decided from the header, before any pixel memory is
// taken). A picture over the budget is decoded at the largest scale M/8 that fits; with
// `drawSize` at the smallest such scale that still covers that size. Reduced pixels keep the
// picture's own size (PixelImage::fullWidth, fullHeight).
std::optional<PixelImage> DecodeJpeg(std::string_view bytes, std::string* why = nullptr,
                                     DrawSize drawSize = {});

// Progressive files may hold any number of scans, each a pass over the whole picture; more
// than this is far beyond what encoders write and would only make decoding crawl.
inline constexpr int kMaxJpegScans = 256;

}  // namespace platform
