#include "platform/graphics/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
// After jpeglib.h: the warning codes.
#include <jerror.h>

#include "platform/base/rect.h"
#include "platform/graphics/budget.h"
#include "platform/graphics/jpeg_markers.h"
#include "platform/graphics/shrink.h"

namespace platform {

namespace {

// Rows handed to libjpeg per call: the pixel vector grows by this much (uninitialised) just
// before libjpeg fills it, so a file that fails early never touches the memory for the rows it
// did not reach.
constexpr int kBandRows = 16;

// libjpeg's own working memory: the coefficient store of progressive and multi-scan files,
// which is kept at the full scale whatever scale the pixels come out at (2 bytes a sample, so
// 450 MB for a 30000 x 5000 progressive panorama). It lives only while the file is decoded.
constexpr long kMaxWorkingBytes = long(512) << 20;

// Everything libjpeg touches, as one plain struct: libjpeg reports failures by longjmp back into
// ReadHeader or ReadPixels, which must not skip any destructor on the way.
struct Decoder {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

Decoder* DecoderOf(j_common_ptr cinfo) {
  return static_cast<Decoder*>(cinfo->client_data);
}

[[noreturn]] void Fail(Decoder* d, const char* text) {
  std::snprintf(d->message, sizeof d->message, "%s", text);
  std::longjmp(d->jump, 1);
}

// libjpeg's default ends the process.
[[noreturn]] void OnError(j_common_ptr cinfo) {
  Decoder* d = DecoderOf(cinfo);
  (*cinfo->err->format_message)(cinfo, d->message);
  std::longjmp(d->jump, 1);
}

// Never to stderr; the last text is kept for the caller.
void OnOutputMessage(j_common_ptr cinfo) {
  (*cinfo->err->format_message)(cinfo, DecoderOf(cinfo)->message);
}

// Trace messages are dropped. Warnings mean damaged data (libjpeg would go on and fill the
// rest with grey), except the two that only report an unknown revision or colour transform
// code: the picture fails now rather than showing damage later.
void OnEmitMessage(j_common_ptr cinfo, int msgLevel) {
  if (msgLevel >= 0) return;
  cinfo->err->num_warnings++;
  const int code = cinfo->err->msg_code;
  if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM) return;
  OnError(cinfo);
}

void OnProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
    Fail(DecoderOf(cinfo), "too many scans");
}

struct Header {
  std::int64_t width = 0;  // the picture's own size
  std::int64_t height = 0;
  int scale = 0;  // decoded at scale/8; 0 when no scale fits the budget
  std::int64_t outWidth = 0;
  std::int64_t outHeight = 0;
  bool cmyk = false;      // decoded as CMYK (CMYK or YCCK in the file)
  bool inverted = false;  // CMYK as Adobe writes it: 0 is full ink
  int orientation = 1;    // EXIF: how the stored pixels turn upright
  // What of the decoded rows is kept, in the stored orientation: all of them, shrunk to
  // shrinkWidth x shrinkHeight when those are smaller; or only the part `stored` (at its own
  // scale), whose columns libjpeg-turbo leaves out and whose rows above and below it skips.
  std::int64_t shrinkWidth = 0, shrinkHeight = 0;
  bool part = false;
  Rect stored;
  // For a slide (DrawSize::sliding): of the rows past the first slideRows only the first
  // slideColumns columns are kept; 0: all.
  std::int64_t slideRows = 0, slideColumns = 0;
};

// The scales libjpeg-turbo decodes fastest; the others (3/8, 5/8 ...) cost more than the
// whole picture.
constexpr int kFastScales[] = {1, 2, 4, 8};

// The scale M/8 to decode at: the largest whose pixels fit the budget; with a `drawSize`, the
// smallest of the fast scales below that which still covers it (the budget's scale where none
// does). Sets the output size in libjpeg and in `header`.
void ChooseScale(j_decompress_ptr cinfo, DrawSize drawSize, Header* header) {
  auto sizeAt = [cinfo](int m) {
    cinfo->scale_num = unsigned(m);
    cinfo->scale_denom = 8;
    jpeg_calc_output_dimensions(cinfo);
    return std::pair<std::int64_t, std::int64_t>(cinfo->output_width, cinfo->output_height);
  };
  header->scale = 0;
  for (int m = 8; m >= 1; --m) {
    auto [w, h] = sizeAt(m);
    if (w <= kMaxSide && h <= kMaxSide && PixelBytes(w, h) <= kPictureBudgetBytes) {
      header->scale = m;
      break;
    }
  }
  if (header->scale == 0 || header->width > kMaxSide || header->height > kMaxSide) {
    header->scale = 0;
    return;
  }
  if (drawSize.Any()) {
    for (int m : kFastScales) {
      if (m >= header->scale) break;
      auto [w, h] = sizeAt(m);
      if (w >= drawSize.width && h >= drawSize.height) {
        header->scale = m;
        break;
      }
    }
  }
  auto [w, h] = sizeAt(header->scale);
  header->outWidth = w;
  header->outHeight = h;
  // Detail beyond the size drawn is not kept: the rows are shrunk to it as they come.
  if (drawSize.Any()) {
    header->shrinkWidth = std::min<std::int64_t>(w, drawSize.width);
    header->shrinkHeight = std::min<std::int64_t>(h, drawSize.height);
  }
}

// The rectangle of the stored picture (`width` x `height` as stored) that turns into `upright`,
// and back: each orientation maps rectangles onto rectangles.
Rect StoredRect(const Rect& upright, int orientation, int width, int height) {
  const Rect& u = upright;
  switch (orientation) {
    case 2:
      return Rect{width - u.right, u.top, width - u.left, u.bottom};
    case 3:
      return Rect{width - u.right, height - u.bottom, width - u.left, height - u.top};
    case 4:
      return Rect{u.left, height - u.bottom, u.right, height - u.top};
    case 5:
      return Rect{u.top, u.left, u.bottom, u.right};
    case 6:
      return Rect{u.top, height - u.right, u.bottom, height - u.left};
    case 7:
      return Rect{width - u.bottom, height - u.right, width - u.top, height - u.left};
    case 8:
      return Rect{width - u.bottom, u.left, width - u.top, u.right};
    default:
      return u;
  }
}

Rect UprightRect(const Rect& stored, int orientation, int width, int height) {
  const Rect& s = stored;
  switch (orientation) {
    case 2:
    case 3:
    case 4:
      return StoredRect(s, orientation, width, height);  // each its own inverse
    case 5:
      return Rect{s.top, s.left, s.bottom, s.right};
    case 6:
      return Rect{height - s.bottom, s.left, height - s.top, s.right};
    case 7:
      return Rect{height - s.bottom, width - s.right, height - s.top, width - s.left};
    case 8:
      return Rect{s.top, width - s.right, s.bottom, width - s.left};
    default:
      return s;
  }
}

// Sizes in `header` are those stored in the file; the drawSize is upright.
bool ReadHeader(Decoder* d, std::string_view bytes, DrawSize drawSize, Header* header) {
  d->cinfo.err = jpeg_std_error(&d->errors);
  d->errors.error_exit = OnError;
  d->errors.output_message = OnOutputMessage;
  d->errors.emit_message = OnEmitMessage;
  d->cinfo.client_data = d;
  if (setjmp(d->jump)) return false;
  jpeg_create_decompress(&d->cinfo);
  d->cinfo.mem->max_memory_to_use = kMaxWorkingBytes;
  d->progress.progress_monitor = OnProgress;
  d->cinfo.progress = &d->progress;
  jpeg_mem_src(&d->cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d->cinfo, TRUE);
  header->width = d->cinfo.image_width;
  header->height = d->cinfo.image_height;
  header->cmyk = d->cinfo.jpeg_color_space == JCS_CMYK || d->cinfo.jpeg_color_space == JCS_YCCK;
  header->inverted = header->cmyk && d->cinfo.saw_Adobe_marker;
  // libjpeg-turbo converts YCbCr, RGB and greyscale straight to the compositor's byte order.
  d->cinfo.out_color_space = header->cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  // What libjpeg-turbo's own tools decode with by default.
  d->cinfo.dct_method = JDCT_ISLOW;
  d->cinfo.do_fancy_upsampling = TRUE;
  d->cinfo.do_block_smoothing = TRUE;
  const bool swap = SwapsSides(header->orientation);
  if (swap) std::swap(drawSize.width, drawSize.height);
  ChooseScale(&d->cinfo, drawSize, header);
  // At its own size only the part that shows is decoded: its columns from an iMCU's edge, as
  // libjpeg-turbo crops.
  if (drawSize.Shown() && drawSize.sliding) {
    // Stored as it shows (turned pictures are decoded whole).
    if (header->scale == 8 && header->orientation == 1 && header->width > drawSize.shownWidth &&
        header->height > drawSize.shownHeight) {
      header->slideRows = drawSize.shownHeight;
      header->slideColumns = drawSize.shownWidth;
    }
  } else if (drawSize.Shown() && header->scale == 8) {
    const std::int64_t w = header->width, h = header->height;
    const Rect upright = ShownPart(swap ? h : w, swap ? w : h, drawSize);
    Rect stored = StoredRect(upright, header->orientation, int(w), int(h));
    const int column = 8 * std::max(1, d->cinfo.max_h_samp_factor);
    stored.left -= stored.left % column;
    if (stored != Rect{0, 0, int(w), int(h)}) {
      header->part = true;
      header->stored = stored;
    }
  }
  return true;
}

inline std::uint32_t Multiply255(std::uint32_t a, std::uint32_t b) {
  return (a * b + 127) / 255;
}

// In place, over rows libjpeg has just written (still in cache). BGRX leaves the fourth byte
// to libjpeg's choice; our pixels keep it zero.
void FinishRows(std::uint32_t* p, std::size_t count, const Header& header) {
  if (!header.cmyk) {
    // Eight pixels a step: the compiler's default settings would do this one at a time.
    using Pixels4 = std::uint32_t __attribute__((vector_size(16)));
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
      Pixels4 a, b;
      std::memcpy(&a, p + i, sizeof a);
      std::memcpy(&b, p + i + 4, sizeof b);
      a &= 0x00FFFFFFu;
      b &= 0x00FFFFFFu;
      std::memcpy(p + i, &a, sizeof a);
      std::memcpy(p + i + 4, &b, sizeof b);
    }
    for (; i < count; ++i) p[i] &= 0x00FFFFFFu;
    return;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t c = bytes[4 * i], m = bytes[4 * i + 1], y = bytes[4 * i + 2],
                  k = bytes[4 * i + 3];
    if (!header.inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    p[i] = (Multiply255(c, k) << 16) | (Multiply255(m, k) << 8) | Multiply255(y, k);
  }
}

// Where the pixels of a stored picture go in the upright one: the pixel at (x, y) of the
// stored w x h lands at index base + x * dx + y * dy of the upright picture.
struct Turn {
  std::ptrdiff_t base, dx, dy;
};

Turn TurnFor(int orientation, std::ptrdiff_t w, std::ptrdiff_t h) {
  // The upright picture is w wide, or h wide when the turn swaps the sides.
  switch (orientation) {
    case 2:  // mirrored left to right
      return {w - 1, -1, w};
    case 3:  // turned half way
      return {(h - 1) * w + w - 1, -1, -w};
    case 4:  // mirrored top to bottom
      return {(h - 1) * w, 1, -w};
    case 5:  // mirrored along the diagonal: the stored rows are the upright columns
      return {0, h, 1};
    case 6:  // turned a quarter: the stored top row is the upright right column
      return {h - 1, h, -1};
    case 7:  // mirrored along the other diagonal
      return {(w - 1) * h + h - 1, -h, -1};
    case 8:  // turned a quarter the other way: the stored top row is the upright left column
      return {(w - 1) * h, -h, 1};
    default:
      return {0, 1, w};
  }
}

// Copies `rows` stored rows (from row `first`, `w` pixels each) to their upright places.
void PlaceRows(const std::uint32_t* band, std::size_t first, std::size_t rows, std::size_t w,
               const Turn& turn, std::uint32_t* upright) {
  const auto y0 = std::ptrdiff_t(first);
  if (turn.dx == 1 || turn.dx == -1) {
    for (std::size_t r = 0; r < rows; ++r) {
      std::uint32_t* out = upright + turn.base + (y0 + std::ptrdiff_t(r)) * turn.dy;
      const std::uint32_t* in = band + r * w;
      for (std::size_t x = 0; x < w; ++x) out[std::ptrdiff_t(x) * turn.dx] = in[x];
    }
    return;
  }
  // A quarter turn: the rows of a band land side by side in each upright row.
  for (std::size_t x = 0; x < w; ++x) {
    std::uint32_t* out = upright + turn.base + std::ptrdiff_t(x) * turn.dx + y0 * turn.dy;
    for (std::size_t r = 0; r < rows; ++r) out[std::ptrdiff_t(r) * turn.dy] = band[r * w + x];
  }
}

// Skips `rows` output rows (libjpeg-turbo may skip fewer at a time).
void SkipRows(Decoder* d, JDIMENSION rows) {
  while (rows > 0) {
    const JDIMENSION skipped = jpeg_skip_scanlines(&d->cinfo, rows);
    if (skipped == 0) Fail(d, "decoding stalled");
    rows -= std::min(rows, skipped);
  }
}

// Decodes the rows `header` keeps. Upright files decoded whole grow `pixels` band by band (a
// file that fails early never touches the memory of the rows it did not reach); the others are
// decoded a band at a time into `band` and each row placed where it belongs, or shrunk
// (`shrinker`, which places what it makes), into `pixels` sized for them already. A turned or
// shrunk picture so takes no more memory than its pixels.
bool ReadPixels(Decoder* d, const Header& header, PixelVector* pixels, PixelVector* band,
                RowShrinker* shrinker) {
  if (setjmp(d->jump)) return false;
  j_decompress_ptr cinfo = &d->cinfo;
  jpeg_start_decompress(cinfo);
  if (std::int64_t(cinfo->output_width) != header.outWidth ||
      std::int64_t(cinfo->output_height) != header.outHeight || cinfo->output_components != 4)
    Fail(d, "unexpected output layout");
  std::size_t width = cinfo->output_width, rows = cinfo->output_height;
  if (header.part) {
    JDIMENSION left = JDIMENSION(header.stored.left), columns = JDIMENSION(header.stored.Width());
    jpeg_crop_scanline(cinfo, &left, &columns);
    if (left != JDIMENSION(header.stored.left) || columns != JDIMENSION(header.stored.Width()))
      Fail(d, "unexpected crop");
    width = columns;
    rows = std::size_t(header.stored.Height());
    SkipRows(d, JDIMENSION(header.stored.top));
  }
  const bool direct = header.orientation == 1 && !shrinker;
  const std::size_t slideRows = header.slideRows > 0 ? std::size_t(header.slideRows) : rows;
  const Turn turn = TurnFor(header.orientation, std::ptrdiff_t(width), std::ptrdiff_t(rows));
  const bool banded = !direct || slideRows < rows;
  if (banded && kBandRows * width > band->capacity()) Fail(d, "out of memory");
  if (banded) band->resize(kBandRows * width);
  for (std::size_t row = 0; row < rows;) {
    std::size_t count = std::min<std::size_t>(kBandRows, rows - row);
    if (row < slideRows) count = std::min(count, slideRows - row);
    std::uint32_t* into = band->data();
    if (direct && row >= slideRows) {
      // A slide's rows that show only in part keep that part, one after the other.
      const std::size_t kept =
          slideRows * width + (row + count - slideRows) * std::size_t(header.slideColumns);
      if (kept > pixels->capacity()) Fail(d, "out of memory");
      if (pixels->size() < kept) pixels->resize(kept);
    } else if (direct) {
      if ((row + count) * width > pixels->capacity()) Fail(d, "out of memory");
      if (pixels->size() < (row + count) * width) pixels->resize((row + count) * width);
      into = pixels->data() + row * width;
    }
    JSAMPROW pointers[kBandRows];
    for (std::size_t i = 0; i < count; ++i)
      pointers[i] = reinterpret_cast<JSAMPROW>(into + i * width);
    const JDIMENSION got = jpeg_read_scanlines(cinfo, pointers, JDIMENSION(count));
    if (got == 0) Fail(d, "decoding stalled");
    // The shrinker makes its pixels' fourth byte zero itself.
    if (!shrinker || header.cmyk) FinishRows(into, got * width, header);
    if (direct && row >= slideRows) {
      const std::size_t kept = std::size_t(header.slideColumns);
      for (std::size_t i = 0; i < got; ++i)
        std::memcpy(pixels->data() + slideRows * width + (row + i - slideRows) * kept,
                    into + i * width, kept * 4);
    } else if (shrinker) {
      for (std::size_t i = 0; i < got; ++i) shrinker->AddRow(into + i * width);
    } else if (!direct) {
      PlaceRows(into, row, got, width, turn, pixels->data());
    }
    row += got;
  }
  if (shrinker) shrinker->Finish();
  if (cinfo->output_scanline < cinfo->output_height)
    SkipRows(d, cinfo->output_height - cinfo->output_scanline);
  jpeg_finish_decompress(cinfo);
  return true;
}

// jpeg_destroy_decompress is safe on a struct libjpeg never set up, as long as it is zeroed.
struct DestroyOnExit {
  jpeg_decompress_struct* cinfo;
  ~DestroyOnExit() { jpeg_destroy_decompress(cinfo); }
};

}  // namespace

namespace {

std::optional<PixelImage> DecodeOnce(std::string_view bytes, const JpegLayout& layout,
                                     std::string* why, const DrawSize& drawSize,
                                     PixelRecycler* recycler) {
  Decoder d{};
  DestroyOnExit destroy{&d.cinfo};
  auto refuse = [why](std::string_view reason) -> std::optional<PixelImage> {
    if (why) *why = reason.empty() ? std::string_view("damaged JPEG data") : reason;
    return std::nullopt;
  };
  static_assert(sizeof(unsigned long) >= sizeof(std::size_t));

  Header header;
  header.orientation = layout.orientation;
  if (!ReadHeader(&d, bytes, drawSize, &header)) return refuse(d.message);
  if (header.scale == 0) {
    return refuse("picture too large (" + std::to_string(header.width) + " x " +
                  std::to_string(header.height) + ")");
  }
  // The work of a file of several scans, known before any of them is decoded.
  if (layout.scans > kMaxJpegScans) return refuse("too many scans");
  if (layout.scans > 1 && layout.scanBlocks > kMaxJpegScanBlocks) {
    return refuse("too much decoding work (" + std::to_string(layout.scans) + " scans over " +
                  std::to_string(layout.scanBlocks) + " blocks)");
  }
  const bool shrink = header.shrinkWidth > 0 && (header.shrinkWidth != header.outWidth ||
                                                 header.shrinkHeight != header.outHeight);
  // The pixels kept, as stored, and upright.
  std::int64_t keptWidth = header.outWidth, keptHeight = header.outHeight;
  if (shrink) {
    keptWidth = header.shrinkWidth;
    keptHeight = header.shrinkHeight;
  } else if (header.part) {
    keptWidth = header.stored.Width();
    keptHeight = header.stored.Height();
  }
  const bool swap = SwapsSides(header.orientation);
  PixelImage image;
  image.width = int(swap ? keptHeight : keptWidth);
  image.height = int(swap ? keptWidth : keptHeight);
  if (header.scale != 8 || shrink || header.part) {
    image.fullWidth = int(swap ? header.height : header.width);
    image.fullHeight = int(swap ? header.width : header.height);
  }
  if (header.part) {
    image.part = true;
    const Rect upright =
        UprightRect(header.stored, header.orientation, int(header.width), int(header.height));
    image.left = upright.left;
    image.top = upright.top;
  }
  std::size_t count = std::size_t(keptWidth) * std::size_t(keptHeight);
  if (header.slideRows > 0)
    count = std::size_t(header.slideRows) * std::size_t(keptWidth) +
            std::size_t(keptHeight - header.slideRows) * std::size_t(header.slideColumns);
  PixelVector band;
  std::optional<RowShrinker> shrinker;
  try {
    if (recycler) image.pixels = recycler->Take(count);
    image.pixels.reserve(count);
    if (header.orientation != 1 || shrink) image.pixels.resize(count);
    if (header.orientation != 1 || shrink || header.slideRows > 0)
      band.reserve(std::size_t(kBandRows) * std::size_t(header.part ? keptWidth : header.outWidth));
    image.slideRows = int(header.slideRows);
    image.slideColumns = int(header.slideColumns);
    if (shrink) {
      const Turn turn =
          TurnFor(header.orientation, std::ptrdiff_t(keptWidth), std::ptrdiff_t(keptHeight));
      std::uint32_t* pixels = image.pixels.data();
      const std::size_t w = std::size_t(keptWidth);
      const bool upright = header.orientation == 1;
      shrinker.emplace(int(header.outWidth), int(header.outHeight), int(keptWidth), int(keptHeight),
                       false, [=](int y, const std::uint32_t* row) {
                         if (upright)
                           std::memcpy(pixels + std::size_t(y) * w, row, w * 4);
                         else
                           PlaceRows(row, std::size_t(y), 1, w, turn, pixels);
                       });
    }
  } catch (const std::bad_alloc&) {
    return refuse("out of memory");
  }
  if (!ReadPixels(&d, header, &image.pixels, &band, shrinker ? &*shrinker : nullptr))
    return refuse(d.message);
  return image;
}

}  // namespace

std::optional<PixelImage> DecodeJpeg(std::string_view bytes, std::string* why, DrawSize drawSize,
                                     PixelRecycler* recycler) {
  return DecodeOnce(bytes, ReadJpegLayout(bytes), why, drawSize, recycler);
}

}  // namespace platform
