// The names a manifest may give (a program of its own: the installer's code and the display's
// each have a TForm1).
#include "installer/manifest.h"

#include <gtest/gtest.h>

namespace {

// A name that leaves its folder, or that a directory search would take for a pattern, counts
// as a file missing from the installation.
TEST(ManifestNames, OnlyNamesThatStayInTheirFolderAreUsable) {
  const struct {
    const char* name;
    bool usable;
  } cases[] = {
      {"picture.bmp", true},
      {"sub\\picture.bmp", true},
      {"sub/picture.bmp", true},
      {".\\picture.bmp", true},  // one dot is the folder itself
      {". \\picture.bmp", true},
      {"a..b.bmp", true},  // dots inside a name
      {"..picture.bmp", true},
      {"picture.bmp..", true},
      {"..", false},
      {"..\\outside.bmp", false},
      {"../outside.bmp", false},
      {"sub\\..\\..\\outside.bmp", false},
      {"sub\\..\\inside.bmp", false},  // any climb, even one that comes back
      {"sub\\..", false},
      // Dots and blanks only, two dots or more: what a file system may take for "..".
      {".. \\outside.bmp", false},
      {" ..\\outside.bmp", false},
      {". .\\outside.bmp", false},
      {"...\\outside.bmp", false},
      {"sub\\ . . \\outside.bmp", false},
      {"sub/.. /outside.bmp", false},
      // Absolute and drive-qualified.
      {"\\outside.bmp", false},
      {"/outside.bmp", false},
      {"\\\\server\\share\\outside.bmp", false},
      {"C:\\outside.bmp", false},
      {"C:outside.bmp", false},
      {"sub\\a:b.bmp", false},
      // Patterns.
      {"*.bmp", false},
      {"picture?.bmp", false},
      {"sub\\*\\picture.bmp", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(manifest::IsUsableName(c.name), c.usable) << c.name;
    EXPECT_EQ(manifest::StaysInFolder(c.name), c.usable || manifest::HasWildcard(c.name)) << c.name;
  }
}

}  // namespace
