// A surface whose pixels a back end keeps (the desktop's shared-memory image): what it shows
// survives the move in and out, drawing lands in the store's memory, and a store without
// memory leaves the surface its own.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/graphics/surface.h"

namespace {

class TestStore : public platform::PixelStore {
 public:
  explicit TestStore(bool hasMemory) : hasMemory_(hasMemory) {}
  std::uint32_t* Allocate(int width, int height) override {
    ++allocations;
    memory.assign(size_t(width) * size_t(height), 0);
    return hasMemory_ ? memory.data() : nullptr;
  }
  std::vector<std::uint32_t> memory;
  int allocations = 0;

 private:
  bool hasMemory_;
};

TEST(SurfaceStore, PixelsMoveInAndOutAndDrawingLandsInTheStore) {
  platform::Surface surface;
  surface.Resize(4, 3);
  surface.Fill(platform::Rect{1, 1, 3, 2}, 0x123456);
  auto store = std::make_shared<TestStore>(true);
  surface.UseStore(store);
  ASSERT_EQ(surface.Pixels(), store->memory.data());
  EXPECT_EQ(store->memory[1 * 4 + 2], 0x123456u);  // what it showed came along
  EXPECT_EQ(store->memory[0], 0u);
  surface.Fill(platform::Rect{0, 0, 1, 1}, 0xabcdef);
  EXPECT_EQ(store->memory[0], 0xabcdefu);
  // A new size asks the store again.
  surface.Resize(2, 2);
  EXPECT_EQ(store->allocations, 2);
  EXPECT_EQ(surface.Pixels(), store->memory.data());
  surface.Fill(surface.Bounds(), 0x00ff00);
  // Back in the surface's own memory, still showing the same.
  surface.UseStore(nullptr);
  EXPECT_NE(surface.Pixels(), store->memory.data());
  EXPECT_EQ(surface.ToImage().pixels, std::vector<std::uint32_t>(4, 0x00ff00));
}

TEST(SurfaceStore, AStoreWithoutMemoryLeavesTheSurfaceItsOwn) {
  platform::Surface surface;
  surface.Resize(3, 1);
  surface.Fill(surface.Bounds(), 0x010203);
  auto store = std::make_shared<TestStore>(false);
  surface.UseStore(store);
  ASSERT_NE(surface.Pixels(), nullptr);
  EXPECT_EQ(surface.ToImage().pixels, std::vector<std::uint32_t>(3, 0x010203));
  surface.Fill(surface.Bounds(), 0x040506);
  EXPECT_EQ(surface.Pixels()[2], 0x040506u);
}

}  // namespace
