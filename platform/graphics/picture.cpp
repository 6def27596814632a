/*
 * Turns picture files into shared graphics and passes large pixel buffers from one picture to the
 * next. TPicture::LoadFromFile maps the path, then either streams a bitmap through LoadBitmap or
 * reads the whole file for DecodeGraphic, which picks the decoder by extension. A decoder may take
 * its buffer from the PixelRecycler, and SharePixels gives the image a deleter that returns the
 * buffer there. Failures on the way surface as EInvalidGraphic, with the name or Windows path in
 * front of the reason.
 */
#include "platform/graphics/picture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/base/files.h"
#include "platform/base/strings.h"
#include "platform/graphics/bmp.h"
#include "platform/graphics/jpeg.h"

namespace platform {

namespace {

// The text after the last "." that follows the last path separator.
std::string Extension(const std::string& name) {
  size_t sep = name.find_last_of("\\/");
  size_t dot = name.find_last_of('.');
  // A dot in a folder name does not count: "a.b\c" has no extension, while "a.b\c.JPG" gives
  // "jpg".
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return "";
  return AsciiLowerCopy(name.substr(dot + 1));
}

}  // namespace

void PixelRecycler::Keep(PixelVector&& pixels) {
  // Returning early leaves both the caller's vector and the buffer already kept as they were.
  if (pixels.capacity() < kSmallest) return;
  // Clearing drops the elements but not the capacity, so Take hands out an empty vector that can
  // grow without allocating.
  pixels.clear();
  kept_ = std::move(pixels);
}

PixelVector PixelRecycler::Take(std::size_t count) {
  PixelVector out;
  // Reused only where it fits with at most a quarter to spare, whose pages stay taken.
  if (kept_.capacity() >= count && kept_.capacity() - count <= count / 4 && count >= kSmallest)
    out = std::move(kept_);
  // Lets go of a buffer that did not fit. For 1000000 pixels, a capacity from 1000000 to 1250000
  // is reused; anything else is freed here, before the caller allocates its own.
  kept_ = PixelVector();
  return out;
}

std::shared_ptr<const PixelImage> SharePixels(PixelImage&& image,
                                              const std::shared_ptr<PixelRecycler>& recycler) {
  if (!recycler) return std::make_shared<PixelImage>(std::move(image));
  // The deleter holds its own reference to the recycler, which therefore outlives the images made
  // with it. The image is created non-const, so casting const away to move its pixels out is
  // allowed.
  return std::shared_ptr<const PixelImage>(new PixelImage(std::move(image)),
                                           [recycler](const PixelImage* gone) {
                                             // The last holder let go: nothing reads the pixels
                                             // again.
                                             auto* owned = const_cast<PixelImage*>(gone);
                                             // A buffer that Keep turns down is still in the image
                                             // and is freed by the delete that follows.
                                             recycler->Keep(std::move(owned->pixels));
                                             delete owned;
                                           });
}

Rect ShownPart(std::int64_t width, std::int64_t height, const DrawSize& size) {
  auto span = [&size](std::int64_t side, std::int64_t screen) {
    if (side <= screen) return std::pair<std::int64_t, std::int64_t>(0, side);
    if (size.fromTopLeft) return std::pair<std::int64_t, std::int64_t>(0, screen);
    // For a side of 1000 on a screen of 800, centring starts at 100, so the span is 99 to 901. For
    // 801 on 800 both ends are held to the picture, giving 0 to 801.
    const std::int64_t first = std::max<std::int64_t>(0, (side - screen) / 2 - 1);
    return std::pair<std::int64_t, std::int64_t>(first, std::min(side, first + screen + 2));
  };
  const auto [left, right] = span(width, size.shownWidth);
  const auto [top, bottom] = span(height, size.shownHeight);
  return Rect{int(left), int(top), int(right), int(bottom)};
}

// Far more than any picture file people have; a bitmap this long is decoded at a reduced scale.
constexpr size_t kMaxPictureFileBytes_ = size_t(1) << 30;

std::shared_ptr<const TGraphic> DecodeGraphic(const std::string& name, std::string_view bytes,
                                              const std::string& source, DrawSize drawSize,
                                              const std::shared_ptr<PixelRecycler>& recycler) {
  // Each branch returns on success, so reaching the throw at the end means that `why` holds the
  // reason. `name` picks the decoder and labels the error; `source` is what the graphic remembers.
  std::string ext = Extension(name);
  std::string why;
  if (ext == "bmp") {
    auto image = DecodeBmp(bytes, &why);
    if (image)
      return std::make_shared<TBitmap>(std::make_shared<PixelImage>(std::move(*image)), source);
  } else if (ext == "jpg" || ext == "jpeg") {
    // Of the decoders here, only this one takes the draw size and the recycler; bitmaps and icons
    // are decoded from `bytes` without them.
    auto image = DecodeJpeg(bytes, &why, drawSize, recycler.get());
    if (image)
      return std::make_shared<TJPEGImage>(SharePixels(std::move(*image), recycler), source);
  } else if (ext == "ico") {
    auto image = DecodeIco(bytes, &why);
    if (image)
      return std::make_shared<TIcon>(std::make_shared<PixelImage>(std::move(*image)), source);
  } else if (ext == "wmf" || ext == "emf") {
    why = "metafiles are not supported";
  } else {
    why = "unknown picture file extension (." + ext + ")";
  }
  throw EInvalidGraphic(name + ": " + why);
}

namespace {

std::shared_ptr<const TGraphic> LoadBitmap(const std::string& windowsPath, const std::string& path,
                                           DrawSize drawSize,
                                           const std::shared_ptr<PixelRecycler>& recycler) {
  auto file = FileReader::Open(path, kMaxPictureFileBytes_);
  // errno is read straight after the failed call, before another call can overwrite it.
  if (!file) throw EInvalidGraphic(windowsPath + ": " + std::strerror(errno));
  // Holds `file` by reference, so it must not be used after this function returns.
  const ByteReader read = [&file](std::uint64_t offset, std::size_t count, char* into) {
    return file->ReadAt(offset, count, into);
  };
  std::string why;
  auto image =
      DecodeBmpFrom(read, file->Size(), drawSize, &why, kMaxPictureFileBytes_, recycler.get());
  if (!image) throw EInvalidGraphic(windowsPath + ": " + why);
  return std::make_shared<TBitmap>(SharePixels(std::move(*image), recycler), windowsPath);
}

}  // namespace

}  // namespace platform

void TPicture::LoadFromFile(const std::string& windowsPath,
                            const platform::PathMapping& toLinuxPath, platform::DrawSize drawSize,
                            const std::shared_ptr<platform::PixelRecycler>& recycler) {
  auto path = toLinuxPath(windowsPath);
  if (!path) throw EInvalidGraphic(windowsPath + ": no such file");
  // This test comes before the file is read, so bitmaps loaded by path do not reach the bmp branch
  // of DecodeGraphic.
  if (platform::Extension(windowsPath) == "bmp") {
    // Bitmaps are large and their rows need no decoding: read as they are used, never whole.
    graphic_ = platform::LoadBitmap(windowsPath, *path, drawSize, recycler);
    return;
  }
  auto bytes = platform::ReadWholeFile(*path, platform::kMaxPictureFileBytes_);
  if (!bytes) throw EInvalidGraphic(windowsPath + ": " + std::strerror(errno));
  // graphic_ is assigned only once decoding has succeeded, so a throw leaves the old picture in
  // place. The old pixels are thus still held during the decode, and their memory can be reused
  // for it only if the caller cleared the picture first.
  graphic_ = platform::DecodeGraphic(windowsPath, *bytes, windowsPath, drawSize, recycler);
}
