// A back end: what shows the platform's models and turns a person's actions into messages.
// It implements the narrow ports of every layer (the form library's, the Win32 functions', the
// system libraries', the printer's, the sound device's); the layers see only those, through
// the program's run. Only the back ends and the place where a run is put together
// (platform/program) include this file.
#pragma once

#include "platform/forms/ports.h"
#include "platform/media/device.h"
#include "platform/printer/ports.h"
#include "platform/run/run.h"
#include "platform/system/ports.h"
#include "platform/win32/ports.h"

namespace platform {

class Backend : public forms::Clock,
                public forms::EventSource,
                public forms::WindowHost,
                public forms::MessageBoxHost,
                public forms::FileChooserHost,
                public win32::WindowFinder,
                public win32::CursorHost,
                public win32::ScreenSaverHost,
                public system::PasswordDialogs,
                public printer::PrinterHost,
                public media::SoundDeviceFactory {
 public:
  ~Backend() override = default;

  BackendPorts Ports() {
    BackendPorts p;
    p.clock = this;
    p.events = this;
    p.windows = this;
    p.messageBoxes = this;
    p.fileChooser = this;
    p.windowFinder = this;
    p.cursor = this;
    p.screenSaver = this;
    p.passwords = this;
    p.printer = this;
    p.sound = this;
    return p;
  }
};

}  // namespace platform
