// The choices of the configuration file's options: the display modes, the delays between
// pictures and the background colour schemes, with the numbers that stand for them in the file.
// These conversions are the one place where those numbers appear.
#pragma once

namespace options {

// How each picture is shown (the option "Picdis").
enum class DisplayMode {
  Stretch,           // the whole screen
  DefaultSize,       // the picture's own size, centred
  PictureInPicture,  // the new picture over the previous one, stretched
  Tiled,             // the four quarters of the screen in turn
  CustomSize,        // the custom width and height, centred
  Overlap,           // at its own size at a random place, over the ones before
  Slide,             // moving in from a random edge
};

// The cycle of background colours (the option "Color").
enum class ColorScheme {
  BlackGraySilverWhite,
  NavyBlackPurpleMaroon,
  GreenAquaFuchsiaYellow,
  BlackOnly,
};

// The time between two pictures (the option "Time").
enum class Delay { Seconds8, Seconds15, Seconds30, Seconds45, Minute1, Minutes2 };

// From the number stored in the file. A number outside the set, which is also what a missing
// key or a value that is no integer gives, takes the last choice of its group: Slide, black
// only, two minutes.
DisplayMode DisplayModeFromCode(int code);
ColorScheme ColorSchemeFromCode(int code);
Delay DelayFromCode(int code);

// The number stored in the file for a choice.
int Code(DisplayMode mode);
int Code(ColorScheme scheme);
int Code(Delay delay);

// The delay's length.
int Milliseconds(Delay delay);

}  // namespace options
