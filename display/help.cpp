#include "display/help.h"

const ProgramHelp& VistaloopHelp() {
  static const ProgramHelp help{
      "vistaloop", "vistaloop /S | /C | /A | --help | --version",
      "A picture-and-sound screensaver: a slideshow of your pictures in seven display modes\n"
      "while wave and MIDI sounds play, until the first key or button press. Only the first\n"
      "argument counts, in upper or lower case; any other argument, and none, ends at once,\n"
      "as does every start while a display is on the screen.",
      "  /S            show the slideshow, full screen, with sound\n"
      "  /C            open the settings dialog\n"
      "  /A            change the screensaver password\n"};
  return help;
}
