// JPEG pictures, decoded by libjpeg-turbo.
#pragma once

#include <cstdint>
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
// samples, other component layouts, more than kMaxJpegScans scans or scans whose work is over
// kMaxJpegScanBlocks, and sizes that do not fit the picture budget even at 1/8 scale (all
// decided from the markers, before any scan is decoded or pixel memory taken). A picture over
// the budget is decoded at the largest scale M/8 that fits; with `drawSize` at the smallest
// such scale that still covers that size. Reduced pixels keep the picture's own size
// (PixelImage::fullWidth, fullHeight).
//
// The picture comes out upright: the orientation its EXIF data gives (1 to 8) is applied, so
// its width and height (and fullWidth, fullHeight) are the upright ones, and `drawSize` is
// taken as an upright size too.
//
// The pixels take their memory from `recycler` where it has memory that fits.
std::optional<PixelImage> DecodeJpeg(std::string_view bytes, std::string* why = nullptr,
                                     DrawSize drawSize = {}, PixelRecycler* recycler = nullptr);

// Progressive files may hold any number of scans, each a pass over the whole picture; more
// than this is far beyond what encoders write and would only make decoding crawl.
inline constexpr int kMaxJpegScans = 256;

// The blocks that the scans of a file of several scans may cover, summed: what decoding them
// costs, however little data codes them (a progressive scan of end-of-band runs codes 32767
// blocks in a few bits). Sixteen passes over the largest coefficient store that libjpeg's
// working memory may hold (512 MB, 4 Mi blocks), where encoders write ten passes or fewer; at
// the limit a file decodes in about a second.
inline constexpr std::uint64_t kMaxJpegScanBlocks = std::uint64_t(64) << 20;

}  // namespace platform
