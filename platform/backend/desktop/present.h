// Putting a form's surface pixels (x8r8g8b8) into its X window: through a shared-memory image
// where the X server offers MIT-SHM and shares our memory, else through the toolkit's image
// drawing.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics/surface.h"

namespace platform::desktop {

class Presenter {
 public:
  // Sets itself up on the toolkit's open display.
  Presenter();
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Whether the shared-memory path is in use (for the documentation's claims and the tests).
  bool SharedMemory() const;

  // Puts the `area` of `pixels` (`width` x `height`, rows of `width`) at the same place in the
  // toolkit's current window (after make_current(), or inside draw()).
  void Put(const std::uint32_t* pixels, int width, int height, const Rect& area);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::desktop
