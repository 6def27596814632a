#include "platform/backend/desktop/text.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <cstdlib>

namespace platform::desktop {

namespace {

// Our four faces, after the toolkit's own.
constexpr int kSans = FL_FREE_FONT, kSansBold = FL_FREE_FONT + 1;
constexpr int kMono = FL_FREE_FONT + 2, kMonoBold = FL_FREE_FONT + 3;

void RegisterFaces() {
  // The toolkit's names: the first character is the style (' ' regular, 'B' bold). Naming a
  // face again with the same name changes nothing.
  Fl::set_font(Fl_Font(kSans), " FreeSans");
  Fl::set_font(Fl_Font(kSansBold), "BFreeSans");
  Fl::set_font(Fl_Font(kMono), " FreeMono");
  Fl::set_font(Fl_Font(kMonoBold), "BFreeMono");
}

}  // namespace

int DesignFace(const std::string& name, bool bold) {
  RegisterFaces();
  if (name == "Terminal") return bold ? kMonoBold : kMono;
  return bold ? kSansBold : kSans;
}

int DesignSize(int height) {
  return height == 0 ? 11 : std::abs(height);
}

std::string WithoutAccessMarks(std::string_view caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&') {
      out.push_back(caption[i]);
    } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
      out.push_back('&');
      ++i;
    }
  }
  return out;
}

}  // namespace platform::desktop
