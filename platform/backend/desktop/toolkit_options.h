// The toolkit's options, read without leaving a preferences file behind.
#pragma once

namespace platform::desktop {

// Reads FLTK's options (Fl::option) once, before any widget does. The toolkit reads them from
// its preferences files on first use and writes the user's file back, so a first run would
// make ~/.fltk/fltk.org/fltk.prefs. Where that file does not exist it is read with HOME naming
// a place where no folder can be made: the options keep their defaults and nothing is
// written. A file the person has is read as the toolkit always reads it.
void ReadToolkitOptions();

}  // namespace platform::desktop
