#include "platform/graphics/picture.h"

#include <cerrno>
#include <cstring>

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
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return "";
  return AsciiLowerCopy(name.substr(dot + 1));
}

}  // namespace

// Far more than any picture file people have; a bitmap this long is decoded at a reduced scale.
constexpr size_t kMaxPictureFileBytes_ = size_t(1) << 30;

std::shared_ptr<const TGraphic> DecodeGraphic(const std::string& name, std::string_view bytes,
                                              const std::string& source, DrawSize drawSize) {
  std::string ext = Extension(name);
  std::string why;
  if (ext == "bmp") {
    auto image = DecodeBmp(bytes, &why);
    if (image)
      return std::make_shared<TBitmap>(std::make_shared<PixelImage>(std::move(*image)), source);
  } else if (ext == "jpg" || ext == "jpeg") {
    auto image = DecodeJpeg(bytes, &why, drawSize);
    if (image)
      return std::make_shared<TJPEGImage>(std::make_shared<PixelImage>(std::move(*image)), source);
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

}  // namespace platform

void TPicture::LoadFromFile(const std::string& windowsPath,
                            const platform::PathMapping& toLinuxPath, platform::DrawSize drawSize) {
  auto path = toLinuxPath(windowsPath);
  if (!path) throw EInvalidGraphic(windowsPath + ": no such file");
  auto bytes = platform::ReadWholeFile(*path, platform::kMaxPictureFileBytes_);
  if (!bytes) throw EInvalidGraphic(windowsPath + ": " + std::strerror(errno));
  graphic_ = platform::DecodeGraphic(windowsPath, *bytes, windowsPath, drawSize);
}
