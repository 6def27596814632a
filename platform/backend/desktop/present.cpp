#include "platform/backend/desktop/present.h"

#include <FL/Fl.H>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "platform/backend/desktop/xlib.h"

namespace platform::desktop {

namespace {

int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

// The surface's x8r8g8b8 goes into images row by row, so the visual must store pixels the same
// way.
bool VisualTakesOurPixels() {
  const Visual* visual = fl_visual->visual;
  return fl_visual->depth == 24 && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
         visual->blue_mask == 0xff;
}

struct Shm {
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
};

void Destroy(Shm& shm, bool attached) {
  if (attached) {
    XShmDetach(fl_display, &shm.segment);
    XSync(fl_display, False);
  }
  if (shm.segment.shmaddr && shm.segment.shmaddr != reinterpret_cast<char*>(-1))
    shmdt(shm.segment.shmaddr);
  if (shm.image) {
    shm.image->data = nullptr;
    XDestroyImage(shm.image);
  }
  shm = Shm{};
}

// A shared-memory image the server has attached; `probe` reads through it once to be sure the
// server sees our memory (another machine or IPC namespace refuses with an error event only).
// The image keeps the address of `shm`'s segment: `shm` stays where it is while it is used.
bool MakeShm(int width, int height, bool probe, Shm& shm) {
  Display* display = fl_display;
  shm.image = XShmCreateImage(display, fl_visual->visual, 24, ZPixmap, nullptr, &shm.segment,
                              unsigned(width), unsigned(height));
  if (!shm.image) return false;
  if (shm.image->bits_per_pixel != 32 || shm.image->byte_order != LSBFirst ||
      shm.image->bytes_per_line != width * 4) {
    Destroy(shm, false);
    return false;
  }
  shm.segment.shmid = shmget(IPC_PRIVATE, size_t(width) * size_t(height) * 4, IPC_CREAT | 0600);
  if (shm.segment.shmid < 0) {
    Destroy(shm, false);
    return false;
  }
  shm.segment.shmaddr = static_cast<char*>(shmat(shm.segment.shmid, nullptr, 0));
  if (shm.segment.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(shm.segment.shmid, IPC_RMID, nullptr);
    Destroy(shm, false);
    return false;
  }
  shm.image->data = shm.segment.shmaddr;
  shm.segment.readOnly = False;
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  XlibStatus ok = XShmAttach(display, &shm.segment);
  XSync(display, False);
  if (ok && probe)
    ok = XShmGetImage(display, RootWindow(display, fl_screen), shm.image, 0, 0, AllPlanes);
  XSync(display, False);
  XSetErrorHandler(previous);
  // Marked for removal now: it goes when both sides have let go, a killed process included.
  shmctl(shm.segment.shmid, IPC_RMID, nullptr);
  if (!ok) {
    Destroy(shm, false);
    return false;
  }
  return true;
}

}  // namespace

SharedPixels::~SharedPixels() {
  auto* shm = static_cast<Shm*>(segment_);
  if (!shm) return;
  if (fl_display) Destroy(*shm, true);
  delete shm;
}

Presenter::Presenter() {
  Display* display = fl_display;
  if (!display || !XShmQueryExtension(display) || !VisualTakesOurPixels()) return;
  Shm probe;
  if (!MakeShm(1, 1, true, probe)) return;
  Destroy(probe, true);
  sharedMemory_ = true;
}

Presenter::~Presenter() = default;

std::unique_ptr<SharedPixels> Presenter::NewShared(int width, int height) const {
  if (!sharedMemory_ || width <= 0 || height <= 0) return nullptr;
  auto shm = std::make_unique<Shm>();
  if (!MakeShm(width, height, false, *shm)) return nullptr;
  std::unique_ptr<SharedPixels> out(new SharedPixels);
  out->pixels_ = reinterpret_cast<std::uint32_t*>(shm->segment.shmaddr);
  out->segment_ = shm.release();
  out->width_ = width;
  out->height_ = height;
  // A new segment reads as zeros: black.
  return out;
}

void Presenter::Put(const SharedPixels* shared, const std::uint32_t* pixels, int width, int height,
                    const Rect& area, int x, int y) {
  const Rect r = area.Intersect(Rect{0, 0, width, height});
  if (r.Empty() || !pixels) return;
  x += r.left - area.left;
  y += r.top - area.top;
  if (shared && shared->Pixels() == pixels && shared->Width() == width &&
      shared->Height() == height) {
    XShmPutImage(fl_display, fl_window, fl_gc, static_cast<Shm*>(shared->segment_)->image, r.left,
                 r.top, x, y, unsigned(r.Width()), unsigned(r.Height()), False);
    // The server has read the pixels before anything draws into them again.
    XSync(fl_display, False);
    return;
  }
  rgb_.resize(size_t(r.Width()) * size_t(r.Height()) * 3);
  unsigned char* out = rgb_.data();
  for (int row = r.top; row < r.bottom; ++row) {
    const std::uint32_t* line = pixels + size_t(row) * size_t(width);
    for (int col = r.left; col < r.right; ++col) {
      const std::uint32_t p = line[col];
      *out++ = static_cast<unsigned char>(p >> 16);
      *out++ = static_cast<unsigned char>(p >> 8);
      *out++ = static_cast<unsigned char>(p);
    }
  }
  fl_draw_image(rgb_.data(), x, y, r.Width(), r.Height(), 3, 0);
}

void Presenter::Move(const Rect& area, int x, int y) {
  if (area.Empty()) return;
  XCopyArea(fl_display, fl_window, fl_window, fl_gc, area.left, area.top, unsigned(area.Width()),
            unsigned(area.Height()), x, y);
}

std::int64_t RefreshPeriodNs(const Rect& area) {
  Display* d = fl_display;
  int eventBase = 0, errorBase = 0;
  if (!d || !XRRQueryExtension(d, &eventBase, &errorBase)) return FramePace::kDefaultPeriodNs;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, RootWindow(d, fl_screen));
  if (!resources) return FramePace::kDefaultPeriodNs;
  std::int64_t best = 0, period = FramePace::kDefaultPeriodNs;
  for (int c = 0; c < resources->ncrtc; ++c) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, resources, resources->crtcs[c]);
    if (!crtc) continue;
    const Rect shown =
        Rect{crtc->x, crtc->y, crtc->x + int(crtc->width), crtc->y + int(crtc->height)}.Intersect(
            area);
    const std::int64_t covered = std::int64_t(shown.Width()) * shown.Height();
    for (int m = 0; crtc->mode != None && covered > best && m < resources->nmode; ++m) {
      const XRRModeInfo& mode = resources->modes[m];
      if (mode.id != crtc->mode) continue;
      best = covered;
      // A virtual screen's mode (Xvfb's) has no timings: the default stands.
      const std::uint64_t dots = std::uint64_t(mode.hTotal) * mode.vTotal;
      period = dots > 0 && mode.dotClock > 0 ? std::int64_t(dots * 1000000000ull / mode.dotClock)
                                             : FramePace::kDefaultPeriodNs;
      // Doubled and interlaced modes show a frame in twice or half the time of their lines.
      if (mode.modeFlags & RR_DoubleScan) period *= 2;
      if (mode.modeFlags & RR_Interlace) period /= 2;
    }
    XRRFreeCrtcInfo(crtc);
  }
  XRRFreeScreenResources(resources);
  return period;
}

std::uint32_t* SharedSurfaceStore::Allocate(int width, int height) {
  auto pixels = presenter_.NewShared(width, height);
  if (!pixels) return nullptr;
  given_.push_back(std::move(pixels));
  return given_.back()->Pixels();
}

void SharedSurfaceStore::Free(std::uint32_t* pixels) {
  std::erase_if(given_, [&](const auto& p) { return p->Pixels() == pixels; });
}

const SharedPixels* SharedSurfaceStore::Find(const std::uint32_t* pixels) const {
  for (const auto& p : given_)
    if (p->Pixels() == pixels) return p.get();
  return nullptr;
}

}  // namespace platform::desktop
