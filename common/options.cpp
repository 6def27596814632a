/*
 * Translates between the numbers in the configuration file, the enum choices and, for delays,
 * milliseconds. Each group has one constant table: ByCode searches it by number, ByChoice by
 * choice, and the public functions pick the table and the field. A new choice needs a row of its
 * own, and the order of rows matters, because both searches fall back to the last one.
 */
#include "common/options.h"

#include <cstddef>

namespace options {

namespace {

template <typename Choice>
struct Coded {
  Choice choice;
  int code;
};

// Each group in its order; the last row is the group's last choice.
constexpr Coded<DisplayMode> kDisplayModes[] = {
    {DisplayMode::Stretch, 1}, {DisplayMode::DefaultSize, 2}, {DisplayMode::PictureInPicture, 3},
    {DisplayMode::Tiled, 4},   {DisplayMode::CustomSize, 5},  {DisplayMode::Overlap, 6},
    {DisplayMode::Slide, 7},
};

constexpr Coded<ColorScheme> kColorSchemes[] = {
    {ColorScheme::BlackGraySilverWhite, 1},
    {ColorScheme::NavyBlackPurpleMaroon, 2},
    {ColorScheme::GreenAquaFuchsiaYellow, 3},
    {ColorScheme::BlackOnly, 4},
};

// ByCode and ByChoice need only members named code and choice, so they take this row as well as
// Coded.
struct DelayRow {
  Delay choice;
  int code;  // a number of seconds only for 8 and 120
  int milliseconds;
};

constexpr DelayRow kDelays[] = {
    {Delay::Seconds8, 8, 8000},   {Delay::Seconds15, 1, 15000}, {Delay::Seconds30, 2, 30000},
    {Delay::Seconds45, 3, 45000}, {Delay::Minute1, 4, 60000},   {Delay::Minutes2, 120, 120000},
};

template <typename Row, std::size_t N>
const Row& ByCode(const Row (&table)[N], int code) {
  // Among the delays, code 1 gives Seconds15, while 15 matches no row and so gives Minutes2.
  for (const Row& row : table)
    if (row.code == code) return row;
  return table[N - 1];
}

template <typename Row, std::size_t N, typename Choice>
const Row& ByChoice(const Row (&table)[N], Choice choice) {
  // Only a choice without a row gets past this loop; it would silently be given the last row's
  // values.
  for (const Row& row : table)
    if (row.choice == choice) return row;
  return table[N - 1];
}

}  // namespace

DisplayMode DisplayModeFromCode(int code) {
  return ByCode(kDisplayModes, code).choice;
}

ColorScheme ColorSchemeFromCode(int code) {
  return ByCode(kColorSchemes, code).choice;
}

Delay DelayFromCode(int code) {
  return ByCode(kDelays, code).choice;
}

int Code(DisplayMode mode) {
  return ByChoice(kDisplayModes, mode).code;
}

int Code(ColorScheme scheme) {
  return ByChoice(kColorSchemes, scheme).code;
}

int Code(Delay delay) {
  return ByChoice(kDelays, delay).code;
}

int Milliseconds(Delay delay) {
  return ByChoice(kDelays, delay).milliseconds;
}

}  // namespace options
