/*
 * Checks the numbers that stand for the display mode, the colour scheme and the delay. Each choice
 * is turned into its code and back, and the codes are gathered in a set to show that no two
 * choices share one. Numbers that belong to no choice must still give a valid one.
 */
#include "common/options.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using options::ColorScheme;
using options::Delay;
using options::DisplayMode;

// Every choice has a code of its own that reads back as that choice; the codes the design
// stores and the numbers next to them are checked by the scenario runs.
TEST(OptionCodes, EveryChoiceReadsBackFromItsOwnCode) {
  // A set drops duplicates, so its size equals the number of choices only if all codes differ. It
  // is cleared between the groups, which are counted apart.
  std::set<int> codes;
  for (DisplayMode mode :
       {DisplayMode::Stretch, DisplayMode::DefaultSize, DisplayMode::PictureInPicture,
        DisplayMode::Tiled, DisplayMode::CustomSize, DisplayMode::Overlap, DisplayMode::Slide}) {
    EXPECT_EQ(options::DisplayModeFromCode(options::Code(mode)), mode);
    codes.insert(options::Code(mode));
  }
  EXPECT_EQ(codes.size(), 7u);

  codes.clear();
  for (ColorScheme scheme : {ColorScheme::BlackGraySilverWhite, ColorScheme::NavyBlackPurpleMaroon,
                             ColorScheme::GreenAquaFuchsiaYellow, ColorScheme::BlackOnly}) {
    EXPECT_EQ(options::ColorSchemeFromCode(options::Code(scheme)), scheme);
    codes.insert(options::Code(scheme));
  }
  EXPECT_EQ(codes.size(), 4u);

  codes.clear();
  std::set<int> lengths;
  for (Delay delay : {Delay::Seconds8, Delay::Seconds15, Delay::Seconds30, Delay::Seconds45,
                      Delay::Minute1, Delay::Minutes2}) {
    EXPECT_EQ(options::DelayFromCode(options::Code(delay)), delay);
    codes.insert(options::Code(delay));
    // Two delays of equal length would be caught here even if their codes differ.
    lengths.insert(options::Milliseconds(delay));
  }
  EXPECT_EQ(codes.size(), 6u);
  EXPECT_EQ(lengths.size(), 6u);
}

TEST(OptionCodes, ANumberOutsideTheSetTakesTheLastChoice) {
  // Negative and huge numbers are included, since any integer must map to some choice.
  for (int code : {-1, 0, 9, 15, 30, 119, 121, 1 << 30}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(options::DisplayModeFromCode(code), DisplayMode::Slide);
    EXPECT_EQ(options::DelayFromCode(code), Delay::Minutes2);
  }
  for (int code : {-1, 0, 5, 7})
    EXPECT_EQ(options::ColorSchemeFromCode(code), ColorScheme::BlackOnly);
}

}  // namespace
