#include "platform/backend/desktop/present.h"

#include <FL/Fl.H>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <vector>

#include "platform/backend/desktop/xlib.h"

namespace platform::desktop {

namespace {

int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

struct Presenter::Impl {
  XImage* image = nullptr;  // screen-sized, in the shared segment
  XShmSegmentInfo segment{};
  std::vector<unsigned char> rgb;  // the other path's conversion buffer
};

Presenter::Presenter() : impl_(std::make_unique<Impl>()) {
  Display* display = fl_display;
  if (!display || !XShmQueryExtension(display)) return;
  // The surface's x8r8g8b8 goes into the image row by row, so the visual must store pixels the
  // same way.
  const Visual* visual = fl_visual->visual;
  if (fl_visual->depth != 24 || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
      visual->blue_mask != 0xff)
    return;
  const int width = DisplayWidth(display, fl_screen);
  const int height = DisplayHeight(display, fl_screen);
  XShmSegmentInfo& segment = impl_->segment;
  XImage* image = XShmCreateImage(display, fl_visual->visual, 24, ZPixmap, nullptr, &segment,
                                  unsigned(width), unsigned(height));
  if (!image) return;
  if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst) {
    XDestroyImage(image);
    return;
  }
  segment.shmid =
      shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
  if (segment.shmid < 0) {
    XDestroyImage(image);
    return;
  }
  segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(segment.shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    return;
  }
  image->data = segment.shmaddr;
  segment.readOnly = False;
  // A server that cannot see our memory (another machine, another IPC namespace) refuses the
  // attach with an error event, not a return value: a read through the segment tells.
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  XlibStatus ok = XShmAttach(display, &segment);
  XSync(display, False);
  if (ok) ok = XShmGetImage(display, RootWindow(display, fl_screen), image, 0, 0, AllPlanes);
  XSync(display, False);
  XSetErrorHandler(previous);
  // Marked for removal now: it goes when both sides have let go, a killed process included.
  shmctl(segment.shmid, IPC_RMID, nullptr);
  if (!ok) {
    shmdt(segment.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    return;
  }
  impl_->image = image;
}

Presenter::~Presenter() {
  if (!impl_->image) return;
  XShmDetach(fl_display, &impl_->segment);
  XSync(fl_display, False);
  shmdt(impl_->segment.shmaddr);
  impl_->image->data = nullptr;
  XDestroyImage(impl_->image);
}

bool Presenter::SharedMemory() const {
  return impl_->image != nullptr;
}

void Presenter::Put(const std::uint32_t* pixels, int width, int height, const Rect& area) {
  Rect r = area.Intersect(Rect{0, 0, width, height});
  if (r.Empty() || !pixels) return;
  XImage* image = impl_->image;
  if (image && r.right <= image->width && r.bottom <= image->height) {
    for (int y = r.top; y < r.bottom; ++y)
      std::memcpy(image->data + size_t(y) * size_t(image->bytes_per_line) + size_t(r.left) * 4,
                  pixels + size_t(y) * size_t(width) + size_t(r.left), size_t(r.Width()) * 4);
    XShmPutImage(fl_display, fl_window, fl_gc, image, r.left, r.top, r.left, r.top,
                 unsigned(r.Width()), unsigned(r.Height()), False);
    // The server has read the segment before the next put writes into it again.
    XSync(fl_display, False);
    return;
  }
  std::vector<unsigned char>& rgb = impl_->rgb;
  rgb.resize(size_t(r.Width()) * size_t(r.Height()) * 3);
  unsigned char* out = rgb.data();
  for (int y = r.top; y < r.bottom; ++y) {
    const std::uint32_t* row = pixels + size_t(y) * size_t(width);
    for (int x = r.left; x < r.right; ++x) {
      std::uint32_t p = row[x];
      *out++ = static_cast<unsigned char>(p >> 16);
      *out++ = static_cast<unsigned char>(p >> 8);
      *out++ = static_cast<unsigned char>(p);
    }
  }
  fl_draw_image(rgb.data(), r.left, r.top, r.Width(), r.Height(), 3, 0);
}

}  // namespace platform::desktop
