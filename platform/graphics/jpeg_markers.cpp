#include "platform/graphics/jpeg_markers.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>

namespace platform {

namespace {

unsigned Byte(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]);
}

unsigned BigEndian16(std::string_view b, std::size_t at) {
  return Byte(b, at) << 8 | Byte(b, at + 1);
}

struct Component {
  unsigned id = 0;
  unsigned h = 1;  // sampling factors, 1 to 4 where the file is sound
  unsigned v = 1;
};

struct Frame {
  bool seen = false;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::array<Component, 4> components{};  // libjpeg-turbo decodes no more than four
  std::size_t count = 0;
  unsigned hMax = 1;
  unsigned vMax = 1;
};

bool IsFrameMarker(unsigned m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

std::uint64_t Ceil(std::uint64_t a, std::uint64_t b) {
  return (a + b - 1) / b;
}

void ReadFrame(std::string_view body, Frame* frame) {
  if (frame->seen || body.size() < 6) return;
  frame->seen = true;
  frame->height = BigEndian16(body, 1);
  frame->width = BigEndian16(body, 3);
  const std::size_t listed = Byte(body, 5);
  for (std::size_t i = 0; i < listed && frame->count < frame->components.size(); ++i) {
    const std::size_t at = 6 + 3 * i;
    if (at + 3 > body.size()) break;
    Component c;
    c.id = Byte(body, at);
    // Factors out of range are the decoder's to refuse; here they only must not divide by 0.
    c.h = std::max(1u, Byte(body, at + 1) >> 4);
    c.v = std::max(1u, Byte(body, at + 1) & 0x0Fu);
    frame->hMax = std::max(frame->hMax, c.h);
    frame->vMax = std::max(frame->vMax, c.v);
    frame->components[frame->count++] = c;
  }
}

const Component* FindComponent(const Frame& frame, unsigned id) {
  for (std::size_t i = 0; i < frame.count; ++i)
    if (frame.components[i].id == id) return &frame.components[i];
  return nullptr;
}

// The blocks one scan covers: a scan of one component goes over that component's blocks, an
// interleaved one over whole MCUs of every component in it.
std::uint64_t ScanBlocks(std::string_view body, const Frame& frame) {
  if (!frame.seen || body.empty()) return 0;
  const std::size_t inScan = Byte(body, 0);
  std::uint64_t perMcu = 0;
  const Component* only = nullptr;
  for (std::size_t i = 0; i < inScan && 1 + 2 * i < body.size(); ++i) {
    const Component* c = FindComponent(frame, Byte(body, 1 + 2 * i));
    if (!c) continue;
    only = c;
    perMcu += std::uint64_t(c->h) * c->v;
  }
  if (!only) return 0;
  if (inScan == 1) {
    return Ceil(Ceil(frame.width * only->h, frame.hMax), 8) *
           Ceil(Ceil(frame.height * only->v, frame.vMax), 8);
  }
  return Ceil(frame.width, 8 * std::uint64_t(frame.hMax)) *
         Ceil(frame.height, 8 * std::uint64_t(frame.vMax)) * perMcu;
}

// The EXIF Orientation of an APP1 segment's body ("Exif\0\0" and a TIFF structure whose first
// directory holds the tag 0x0112, one SHORT); 1 when it holds none that is valid.
int ExifOrientation(std::string_view body) {
  static constexpr std::string_view kExif("Exif\0\0", 6);
  if (body.substr(0, kExif.size()) != kExif) return 1;
  const std::string_view tiff = body.substr(kExif.size());
  if (tiff.size() < 8) return 1;
  bool little = false;
  if (tiff.substr(0, 2) == "II")
    little = true;
  else if (tiff.substr(0, 2) != "MM")
    return 1;
  auto u16 = [&](std::uint64_t at) -> std::optional<unsigned> {
    if (at + 2 > tiff.size()) return std::nullopt;
    const unsigned a = Byte(tiff, at), b = Byte(tiff, at + 1);
    return little ? (b << 8 | a) : (a << 8 | b);
  };
  auto u32 = [&](std::uint64_t at) -> std::optional<std::uint64_t> {
    const auto first = u16(at), second = u16(at + 2);
    if (!first || !second) return std::nullopt;
    return little ? (std::uint64_t(*second) << 16 | *first)
                  : (std::uint64_t(*first) << 16 | *second);
  };
  if (u16(2) != 42u) return 1;
  const auto directory = u32(4);
  if (!directory) return 1;
  const auto entries = u16(*directory);
  if (!entries) return 1;
  for (unsigned i = 0; i < *entries; ++i) {
    const std::uint64_t entry = *directory + 2 + 12 * std::uint64_t(i);
    const auto tag = u16(entry);
    if (!tag) return 1;
    if (*tag != 0x0112) continue;
    const auto type = u16(entry + 2), value = u16(entry + 8);
    const auto count = u32(entry + 4);
    if (type != 3u || count != 1u || !value || *value < 1 || *value > 8) return 1;
    return int(*value);
  }
  return 1;
}

// Where the marker after the entropy-coded data from `pos` begins (a 0xFF followed by anything
// but a stuffed 0x00, a restart marker or another 0xFF); the end of `b` when there is none.
std::size_t NextMarker(std::string_view b, std::size_t pos) {
  while (pos < b.size()) {
    const void* found = std::memchr(b.data() + pos, 0xFF, b.size() - pos);
    if (!found) return b.size();
    const std::size_t at = std::size_t(static_cast<const char*>(found) - b.data());
    if (at + 1 >= b.size()) return b.size();
    const unsigned next = Byte(b, at + 1);
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
      pos = at + 2;
    } else if (next == 0xFF) {
      pos = at + 1;
    } else {
      return at;
    }
  }
  return b.size();
}

}  // namespace

JpegLayout ReadJpegLayout(std::string_view b) {
  JpegLayout layout;
  if (b.size() < 4 || Byte(b, 0) != 0xFF || Byte(b, 1) != 0xD8) return layout;
  Frame frame;
  bool exifSeen = false;
  std::size_t pos = 2;
  while (pos + 1 < b.size()) {
    if (Byte(b, pos) != 0xFF) {
      pos = NextMarker(b, pos);
      continue;
    }
    const unsigned m = Byte(b, pos + 1);
    if (m == 0xFF) {  // a fill byte before the marker
      ++pos;
      continue;
    }
    if (m == 0xD9) break;  // the end of the picture

    // Markers without a length.
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      pos += 2;
      continue;
    }
    if (pos + 4 > b.size()) break;
    const std::size_t length = BigEndian16(b, pos + 2);
    if (length < 2 || pos + 2 + length > b.size()) break;
    const std::string_view body = b.substr(pos + 4, length - 2);
    pos += 2 + length;
    if (IsFrameMarker(m)) {
      ReadFrame(body, &frame);
    } else if (m == 0xE1 && !exifSeen && body.substr(0, 4) == "Exif") {
      exifSeen = true;  // the first one counts, as for other readers
      layout.orientation = ExifOrientation(body);
    } else if (m == 0xDA) {
      ++layout.scans;
      layout.scanBlocks += ScanBlocks(body, frame);
      pos = NextMarker(b, pos);
    }
  }
  return layout;
}

}  // namespace platform
