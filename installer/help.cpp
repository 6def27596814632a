/*
 * Supplies the installer's help record, which its main passes to AnswerInfoSwitch before the
 * program runs.
 */
#include "installer/help.h"

const ProgramHelp& VistasetupHelp() {
  // The last field, where vistaloop lists its switches, is empty: the installer has none of its
  // own.
  static const ProgramHelp help{
      "vistasetup", "vistasetup | --help | --version",
      "The installer of a vistaloop screensaver. Started from its installation folder (beside\n"
      "the program, the pictures and sounds and the manifest Quillora.ini), it shows a help\n"
      "text and, on \"I AGREE\", copies them into the machine folder's C:\\BrevmontCD and\n"
      "C:\\WINDOWS and writes the screensaver's configuration file. Arguments other than the\n"
      "two below are ignored.",
      ""};
  return help;
}
