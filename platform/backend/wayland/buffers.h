// The pixels of a layer surface: two wl_shm buffers of x8r8g8b8 on one shared-memory mapping, so
// that one can be drawn while the compositor reads the other. A buffer that has been committed
// is busy until the compositor releases it; each buffer keeps what changed on the screen since
// it was drawn last (`stale`), so that drawing it again covers only that.
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

#include "platform/graphics/surface.h"

namespace platform::wayland {

// An anonymous shared-memory file of `size` bytes, mapped at *mapping; -1 when it cannot be had.
int SharedMemory(size_t size, void** mapping);

struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  std::uint32_t* pixels = nullptr;
  bool busy = false;
  Region stale;  // what changed since this buffer was last drawn
};

class BufferPair {
 public:
  BufferPair() = default;
  ~BufferPair() { Free(); }
  BufferPair(const BufferPair&) = delete;
  BufferPair& operator=(const BufferPair&) = delete;

  // Two buffers of `width` x `height` from `shm`, all of each stale, in place of what there was;
  // false (and none) when the memory cannot be had.
  bool Make(wl_shm* shm, int width, int height);
  void Free();
  bool Made() const { return buffers_[0].buffer != nullptr; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // A buffer the compositor does not hold; nullptr while it holds both.
  ShmBuffer* Idle();
  ShmBuffer* begin() { return buffers_; }
  ShmBuffer* end() { return buffers_ + 2; }

 private:
  ShmBuffer buffers_[2];
  void* mapping_ = nullptr;
  size_t mappingSize_ = 0;
  int width_ = 0, height_ = 0;
};

}  // namespace platform::wayland
