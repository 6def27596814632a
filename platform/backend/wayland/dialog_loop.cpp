/*
 * Routes the seat's noted input to the dialog on top or, with none open, to the form shown, and
 * runs a dialog as a nested loop. RunDialog opens the dialog on the screen, where DeliverInput
 * finds it, then waits, tests for an answer and dispatches messages in turn. The dialog's Key,
 * Press and Release say whether its bounds need redrawing.
 */
#include "platform/backend/wayland/dialog_loop.h"

#include <string.h>

#include <utility>

#include "platform/backend/shared/signals.h"
#include "platform/backend/wayland/client.h"
#include "platform/forms/forms.h"

namespace platform::wayland {

void DeliverInput(Client& client) {
  using Kind = shared::InputEvent::Kind;
  for (SeatEvent& e : client.seat.TakeNoted()) {
    const Kind kind = e.input.kind;
    if (DrawnDialog* d = client.screen.TopDialog()) {
      bool changed = false;
      if (kind == Kind::KeyDown) {
        DialogKey key;
        key.keysym = e.keysym;
        key.text = std::move(e.text);
        key.shift = e.input.shift;
        key.control = e.input.control;
        changed = d->Key(key);
        // The typed text may be part of a password, so its bytes are wiped before the string gives
        // them up.
        explicit_bzero(key.text.data(), key.text.size());
      } else if (kind == Kind::KeyUp) {
        client.seat.ReleasedElsewhere(e.code);
      } else if (((kind == Kind::ButtonDown || kind == Kind::ButtonUp) &&
                  e.input.button == shared::MouseButton::Left) ||
                 kind == Kind::TouchDown || kind == Kind::TouchUp) {
        // A touch is the left button.
        changed = kind == Kind::ButtonDown || kind == Kind::TouchDown
                      ? d->Press(e.input.x, e.input.y)
                      : d->Release(e.input.x, e.input.y);
      }
      if (changed) client.screen.Damage(d->Bounds());
    } else if (TForm* form = client.ShownForm()) {
      if (auto input = client.seat.ForForm(e)) shared::PostInput(form->Handle(), *input);
    }
    if (!e.text.empty()) explicit_bzero(e.text.data(), e.text.size());
  }
}

void RunDialog(Client& client, DrawnDialog& dialog, bool throughHook) {
  if (!client.ScreenUp()) return;
  client.screen.OpenDialog(dialog);
  client.screen.Damage(dialog.Bounds());
  while (!dialog.Answered() && !Application->Terminated() && !client.connection.Lost()) {
    client.WaitUntil(Application->NextTimerDueMs());
    shared::EndIfSignalled();
    // The answer may have come during the wait, and then no further messages are dispatched from
    // here.
    if (dialog.Answered()) break;
    if (throughHook)
      Application->ProcessMessages();
    else
      Application->DispatchWaitingWithoutHook();
  }
  client.screen.CloseDialog(dialog);
  // Damaged once more so that what lay beneath is redrawn, and presented here because this loop
  // waits no longer.
  client.screen.Damage(dialog.Bounds());
  client.screen.Present();
}

}  // namespace platform::wayland
