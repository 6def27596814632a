/*
 * Supplies the help record for the screensaver, which main passes to AnswerInfoSwitch before it
 * looks at any other kind of start.
 */
#include "display/help.h"

const ProgramHelp& VistaloopHelp() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Adjacent literals join into one string; only the commas separate the fields.
  static const ProgramHelp help{
      "vistaloop", "vistaloop /S | /C | /A | --root | --window-id ID | --help | --version",
      "A picture-and-sound screensaver: a slideshow of your pictures in seven display modes\n"
      "while wave and MIDI sounds play, until the first key or button press. Only the first\n"
      "argument counts, in upper or lower case; any other argument, and none, ends at once,\n"
      "as does every start while a display is on the screen.",
      "  /S            show the slideshow, full screen, with sound\n"
      "  /C            open the settings dialog\n"
      "  /A            change the screensaver password\n"
      "  --root, --window-id ID\n"
      "                as a program of another screensaver daemon (xscreensaver): the\n"
      "                slideshow in its window (XSCREENSAVER_WINDOW, or window ID), or on\n"
      "                the root window; no input, no password; a signal ends it\n"};
  return help;
}
