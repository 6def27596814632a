// Putting pixels (x8r8g8b8) into X windows: from shared-memory images that the X server reads
// where they lie, where it offers MIT-SHM and shares our memory; else through the toolkit's
// image drawing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/surface.h"

namespace platform::desktop {

// Pixels the X server can read directly: a shared-memory image.
class SharedPixels {
 public:
  ~SharedPixels();
  SharedPixels(const SharedPixels&) = delete;
  SharedPixels& operator=(const SharedPixels&) = delete;
  std::uint32_t* Pixels() const { return pixels_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  friend class Presenter;
  SharedPixels() = default;
  void* segment_ = nullptr;  // the XImage and its segment
  std::uint32_t* pixels_ = nullptr;
  int width_ = 0, height_ = 0;
};

class Presenter {
 public:
  // Sets itself up on the toolkit's open display.
  Presenter();
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Whether the shared-memory path is in use (for the documentation's claims and the tests).
  bool SharedMemory() const { return sharedMemory_; }

  // Black pixels of `width` x `height` in shared memory; nullptr where there is none.
  std::unique_ptr<SharedPixels> NewShared(int width, int height) const;

  // Puts the `area` of `pixels` (`width` x `height`, rows of `width`) with its top left at (x,
  // y) of the toolkit's current window (after make_current(), or inside draw()). When `shared`
  // holds these pixels they go straight from it.
  void Put(const SharedPixels* shared, const std::uint32_t* pixels, int width, int height,
           const Rect& area, int x, int y);
  // Moves what the toolkit's current window shows in `area` to have its top left at (x, y), in
  // the X server (a part it cannot copy, being covered, comes back as an expose).
  void Move(const Rect& area, int x, int y);

 private:
  bool sharedMemory_ = false;
  std::vector<unsigned char> rgb_;  // the other path's conversion buffer
};

// When a monitor may show the next frame: at most once a refresh, on the grid of its refresh
// period from the first frame on, so that however often the pixels change, the screen is sent
// only what a refresh can show. Nothing waits for a frame: what changed meanwhile is presented
// at the next one (NextNs), and the loop's wait ends there.
class FramePace {
 public:
  explicit FramePace(std::int64_t periodNs = kDefaultPeriodNs)
      : periodNs_(periodNs > 0 ? periodNs : kDefaultPeriodNs) {}
  // Where nothing says the refresh rate: 60 Hz.
  static constexpr std::int64_t kDefaultPeriodNs = 16666667;
  std::int64_t PeriodNs() const { return periodNs_; }
  // Whether a frame may be presented at `nowNs` (monotonic); when it may, it is taken.
  bool Take(std::int64_t nowNs) {
    if (nowNs < nextNs_) return false;
    // On the grid while frames keep coming; after a pause the grid starts again from now.
    nextNs_ = nowNs - nextNs_ < periodNs_ ? nextNs_ + periodNs_ : nowNs + periodNs_;
    return true;
  }
  // When the next frame may be presented.
  std::int64_t NextNs() const { return nextNs_; }

 private:
  std::int64_t periodNs_;
  std::int64_t nextNs_ = 0;
};

// The refresh period of the monitor at `area` (root window coordinates): the mode of the RandR
// output that shows the most of it, FramePace::kDefaultPeriodNs where no mode says.
std::int64_t RefreshPeriodNs(const Rect& area);

// A surface's memory in shared memory, so that the screen reads the surface itself.
class SharedSurfaceStore : public PixelStore {
 public:
  explicit SharedSurfaceStore(const Presenter& presenter) : presenter_(presenter) {}
  std::uint32_t* Allocate(int width, int height) override;
  void Free(std::uint32_t* pixels) override;
  // The shared pixels that start at `pixels`, if these are ours.
  const SharedPixels* Find(const std::uint32_t* pixels) const;

 private:
  const Presenter& presenter_;
  // What it gave and has not had back: one, but for the moment a surface moves to another.
  std::vector<std::unique_ptr<SharedPixels>> given_;
};

}  // namespace platform::desktop
