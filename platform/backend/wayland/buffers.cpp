/*
 * Allocates a surface's two pixel buffers from one memfd mapping and tracks which of them the
 * compositor may still read. Make lays them end to end and gives each a listener; the compositor's
 * release event clears `busy` during dispatch, after which Idle can offer that buffer again. Make
 * and Free replace or drop the pair as a whole.
 */
#include "platform/backend/wayland/buffers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::wayland {

namespace {

void BufferRelease(void* data, wl_buffer*) {
  static_cast<ShmBuffer*>(data)->busy = false;
}

const wl_buffer_listener kBufferListener = [] {
  wl_buffer_listener l{};
  l.release = BufferRelease;
  return l;
}();

}  // namespace

int SharedMemory(size_t size, void** mapping) {
  const int fd = memfd_create("vistaloop-shm", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (ftruncate(fd, off_t(size)) != 0) {
    close(fd);
    return -1;
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return -1;
  }
  *mapping = p;
  return fd;
}

void BufferPair::Free() {
  for (ShmBuffer& b : buffers_) {
    if (b.buffer) wl_buffer_destroy(b.buffer);
    b.buffer = nullptr;
    b.pixels = nullptr;
    b.busy = false;
    b.stale.Clear();
  }
  if (mapping_) munmap(mapping_, mappingSize_);
  mapping_ = nullptr;
  mappingSize_ = 0;
  width_ = height_ = 0;
}

bool BufferPair::Make(wl_shm* shm, int width, int height) {
  Free();
  // At 1920 x 1080 a row takes 7680 bytes and a buffer 8294400, so the second starts at byte
  // 8294400 of a mapping of 16588800.
  const size_t stride = size_t(width) * 4;
  const size_t one = stride * size_t(height);
  void* mapping = nullptr;
  const int fd = SharedMemory(one * 2, &mapping);
  if (fd < 0) return false;
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, std::int32_t(one * 2));
  for (int i = 0; i < 2; ++i) {
    ShmBuffer& b = buffers_[i];
    b.buffer = wl_shm_pool_create_buffer(pool, std::int32_t(one * size_t(i)), width, height,
                                         std::int32_t(stride), WL_SHM_FORMAT_XRGB8888);
    // The listener keeps the address of this array element, so the pair must stay where it is
    // while its buffers exist.
    wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
    b.pixels = reinterpret_cast<std::uint32_t*>(static_cast<char*>(mapping) + one * size_t(i));
    b.stale.Add(Rect{0, 0, width, height});
  }
  // The buffers keep the pool's memory alive and the mapping outlives the descriptor, so both can
  // go here.
  wl_shm_pool_destroy(pool);
  close(fd);
  mapping_ = mapping;
  mappingSize_ = one * 2;
  width_ = width;
  height_ = height;
  return true;
}

ShmBuffer* BufferPair::Idle() {
  for (ShmBuffer& candidate : buffers_)
    if (!candidate.busy) return &candidate;
  return nullptr;
}

}  // namespace platform::wayland
