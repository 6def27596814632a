// Where the person's input goes, and the loop of a dialog of ours (the message box, the password
// dialog: platform/backend/wayland/dialogs.h). While a dialog of ours is open, the latest takes
// the keys and the left button, and the form gets nothing; otherwise the form the screen shows
// gets the loop's messages (platform/backend/shared/input.h). A dialog's loop runs until it is
// answered, the program ends or the connection is lost; meanwhile the application's timers and
// messages go on, through the hook for a message box and past it for the password dialog.
#pragma once

#include "platform/backend/wayland/dialogs.h"

namespace platform::wayland {

class Client;

// Hands what the seat noted to the dialog open, else to the form shown.
void DeliverInput(Client& client);

// Shows `dialog` over the screen (bringing the screen up) until it is answered or the run ends;
// at once unanswered when the screen cannot come up.
// The screen stays up after it: the display that asked comes next, and taking the screen down
// in between would uncover the desktop and let input go for a moment.
void RunDialog(Client& client, DrawnDialog& dialog, bool throughHook);

}  // namespace platform::wayland
