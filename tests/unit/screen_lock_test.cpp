// When the display ends only on the screensaver password (the Wayland back end locks the session
// then, and only then), and the check of a typed password against the one kept.
#include <gtest/gtest.h>

#include <string>

#include "fresh_machine.h"
#include "platform/forms/registry.h"
#include "platform/system/libraries.h"
#include "platform/system/password_hash.h"

namespace {

class ScreenLock : public FreshMachine {
 protected:
  void Keep(const char* password) {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Control Panel\\desktop", true));
    registry.WriteString("ScreenSavePasswordHash", *platform::system::HashPassword(password));
    registry.CloseKey();
  }
  void Use(bool asNumber, int value) {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Control Panel\\desktop", true));
    if (asNumber)
      registry.WriteInteger("ScreenSaveUsePassword", value);
    else
      registry.WriteString("ScreenSaveUsePassword", "yes");  // no number: a password meant
    registry.CloseKey();
  }
};

TEST_F(ScreenLock, OnlyAPasswordKeptAndInUseOnA9xMachineEndsTheDisplay) {
  EXPECT_FALSE(platform::system::DisplayEndsOnPassword(M())) << "nothing set";
  Use(true, 1);
  EXPECT_FALSE(platform::system::DisplayEndsOnPassword(M())) << "in use, none kept";
  Keep("s3cret");
  EXPECT_TRUE(platform::system::DisplayEndsOnPassword(M()));
  Use(true, 0);
  EXPECT_FALSE(platform::system::DisplayEndsOnPassword(M())) << "kept, not in use";
  Use(false, 0);
  EXPECT_TRUE(platform::system::DisplayEndsOnPassword(M())) << "a value that is no number";
  Use(true, 1);
  // On an NT-family machine the first press ends the display: nothing to lock for.
  WriteMachineIni("[Machine]\nPlatform=2\n");
  EXPECT_FALSE(platform::system::DisplayEndsOnPassword(M()));
}

TEST_F(ScreenLock, OnlyThePasswordKeptIsRight) {
  EXPECT_FALSE(platform::system::IsScreenSaverPassword(M(), "")) << "none kept";
  Keep("s3cret");
  EXPECT_TRUE(platform::system::IsScreenSaverPassword(M(), "s3cret"));
  for (const char* wrong : {"", "S3cret", "s3cret ", "s3cre"})
    EXPECT_FALSE(platform::system::IsScreenSaverPassword(M(), wrong)) << wrong;
}

}  // namespace
