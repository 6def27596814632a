// A surface whose pixels a back end keeps (the desktop's shared-memory image): what it shows
// survives the move in and out, drawing lands in the store's memory, memory it is done with goes
// back to the store, and a store without memory leaves the surface its own.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "platform/graphics/surface.h"

namespace {

std::vector<std::uint32_t> PixelsOf(const platform::Surface& surface) {
  const auto image = surface.ToImage();
  return std::vector<std::uint32_t>(image.pixels.begin(), image.pixels.end());
}

class TestStore : public platform::PixelStore {
 public:
  explicit TestStore(bool hasMemory) : hasMemory_(hasMemory) {}
  std::uint32_t* Allocate(int width, int height) override {
    if (!hasMemory_) return nullptr;
    auto block = std::make_unique<std::vector<std::uint32_t>>(size_t(width) * size_t(height), 0);
    std::uint32_t* p = block->data();
    given[p] = std::move(block);
    return p;
  }
  void Free(std::uint32_t* pixels) override {
    ASSERT_EQ(given.erase(pixels), 1u) << "freed what it did not give";
  }
  std::map<std::uint32_t*, std::unique_ptr<std::vector<std::uint32_t>>> given;

 private:
  bool hasMemory_;
};

TEST(SurfaceStore, PixelsMoveInAndOutAndDrawingLandsInTheStore) {
  auto store = std::make_shared<TestStore>(true);
  {
    platform::Surface surface;
    surface.Resize(4, 3);
    surface.Fill(platform::Rect{1, 1, 3, 2}, 0x123456);
    surface.UseStore(store);
    ASSERT_EQ(store->given.size(), 1u);
    std::uint32_t* held = store->given.begin()->first;
    ASSERT_EQ(surface.Pixels(), held);
    EXPECT_EQ(held[1 * 4 + 2], 0x123456u);  // what it showed came along
    EXPECT_EQ(held[0], 0u);
    surface.Fill(platform::Rect{0, 0, 1, 1}, 0xabcdef);
    EXPECT_EQ(held[0], 0xabcdefu);
    // A new size takes new memory of the store and gives the old back.
    surface.Resize(2, 2);
    ASSERT_EQ(store->given.size(), 1u);
    EXPECT_EQ(surface.Pixels(), store->given.begin()->first);
    surface.Fill(surface.Bounds(), 0x00ff00);
    // Back in the surface's own memory, still showing the same; the store has it all back.
    surface.UseStore(nullptr);
    EXPECT_TRUE(store->given.empty());
    EXPECT_EQ(PixelsOf(surface), std::vector<std::uint32_t>(4, 0x00ff00));
    surface.UseStore(store);
    EXPECT_EQ(store->given.size(), 1u);
  }
  EXPECT_TRUE(store->given.empty());  // a surface that goes gives its memory back
}

TEST(SurfaceStore, AStoreWithoutMemoryLeavesTheSurfaceItsOwn) {
  platform::Surface surface;
  surface.Resize(3, 1);
  surface.Fill(surface.Bounds(), 0x010203);
  auto store = std::make_shared<TestStore>(false);
  surface.UseStore(store);
  ASSERT_NE(surface.Pixels(), nullptr);
  EXPECT_EQ(PixelsOf(surface), std::vector<std::uint32_t>(3, 0x010203));
  surface.Fill(surface.Bounds(), 0x040506);
  EXPECT_EQ(surface.Pixels()[2], 0x040506u);
  surface.Resize(5, 5);  // and asks again, in vain
  EXPECT_EQ(surface.Pixels()[24], 0u);
}

}  // namespace
