// The window a screensaver daemon names for the display: decimal or 0x-hexadecimal, as the
// usage text says, never octal.
#include "display/hosted.h"

#include <gtest/gtest.h>

namespace {

TEST(HostedStart, AWindowIdIsDecimalOrHexadecimal) {
  struct Case {
    const char* id;
    unsigned long window;
  };
  for (const Case& c : {Case{"4194305", 4194305}, Case{"0x2a00007", 0x2a00007},
                        Case{"0X2A00007", 0x2a00007}, Case{"010", 10}, Case{"0017", 17}}) {
    SCOPED_TRACE(c.id);
    auto fromArgument = HostedStartOf({"-window-id", c.id}, nullptr);
    ASSERT_TRUE(fromArgument);
    EXPECT_EQ(fromArgument->error, "");
    EXPECT_EQ(fromArgument->window, c.window);
    auto fromEnvironment = HostedStartOf({"-root"}, c.id);
    ASSERT_TRUE(fromEnvironment);
    EXPECT_EQ(fromEnvironment->error, "");
    EXPECT_EQ(fromEnvironment->window, c.window);
  }
  for (const char* bad : {"0x", "09z", "0x-1", "", "-3", "0"}) {
    SCOPED_TRACE(bad);
    auto start = HostedStartOf({"--window-id", bad}, nullptr);
    ASSERT_TRUE(start);
    EXPECT_NE(start->error, "");
  }
}

}  // namespace
