// The screen the display shows on every output: as large as the primary output in pixels, which
// shows it 1:1; the others show it scaled with its aspect kept and black bars, by the monitors'
// rules (platform/graphics/monitors.h), as does the primary after its mode or scale changed.
// Its content is composed from the form that is shown (its surface and its labels, drawn with
// our own text), and the dialogs open above it, the latest on top; black where there is none.
// What changes is damaged and kept until the output's surface may commit again (the compositor
// has shown its last frame: its frame callback), then composed straight into the output's buffer
// where the output shows the screen 1:1, else into the screen's own pixels once and scaled from
// there; however often the form draws in between, an output is drawn once a frame.
// How the screen holds the input, before any surface of ours is committed:
//  - locked: where the display ends only on the screensaver password and the compositor offers
//    the session lock, the session is locked, and our surfaces are its lock surfaces. Only the
//    right password typed into our dialog (AllowUnlock) unlocks it; on every other way down the
//    lock stays, and the compositor keeps the session locked when the program has gone.
//  - else the compositor's input inhibitor where it offers one (no key binding of the compositor
//    fires, no other client hears a key), and our layer surfaces taking the keyboard.
// A compositor that refuses the lock or the inhibitor (a locker has the input) leaves the screen
// refused: nothing of ours shows, and the display ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/backend/wayland/connection.h"
#include "platform/backend/wayland/dialogs.h"
#include "platform/backend/wayland/outputs.h"
#include "platform/backend/wayland/text.h"
#include "platform/graphics/surface.h"

class TForm;

namespace platform::wayland {

class Screen {
 public:
  // `shownForm` names the form the screen shows (nullptr for none) whenever it is composed.
  Screen(Connection& connection, Outputs& outputs, std::function<TForm*()> shownForm);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // The screen takes the primary output's size, black, and our text renderer is set up.
  void SetSize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  TextRenderer& Text() { return *text_; }

  bool IsUp() const { return up_; }
  // The input held (the lock when `lock` and the compositor offers it, else the inhibitor where
  // offered), then a surface on every output, each configured; all of the screen presented.
  // Nothing when it is up, was refused or the connection is lost.
  void Up(bool lock);
  // The inhibitor and the surfaces go; the lock only when AllowUnlock came.
  void Down();
  bool Locked() const { return lock_ != nullptr; }
  // The compositor refused the lock or the inhibitor.
  bool Refused() const { return refused_; }
  // The right password was typed: the next Down unlocks the session.
  void AllowUnlock() { unlockAllowed_ = true; }

  // The dialogs open above the form, the latest on top.
  void OpenDialog(DrawnDialog& dialog);
  void CloseDialog(DrawnDialog& dialog);
  DrawnDialog* TopDialog() const { return dialogs_.empty() ? nullptr : dialogs_.back(); }
  bool HasDialogs() const { return !dialogs_.empty(); }

  // `area` (screen coordinates) is to be composed and presented again.
  void Damage(const Rect& area);
  // Composes what is damaged, renders it into every output's buffers and commits the surfaces
  // whose compositor is ready for a frame; an output that came while the screen is up gets its
  // surface here, one the compositor closed loses it.
  void Present();
  // Whether every output that shows the screen still waits for the compositor to show its last
  // frame, so that nothing drawn now can show before the next frame callback.
  bool AwaitingFrames() const;

 private:
  friend struct LockListener;
  bool HoldInput(bool lock);
  // The screen's content in `area` into `target` (screen coordinates): the form's surface, black
  // only where the surface does not reach, its labels, the dialogs.
  void Compose(const PixelTarget& target, const Rect& area);
  // Whether `o` shows the screen 1:1, so that its buffers are composed into directly.
  bool ShowsOneToOne(const Output& o) const;
  void DrawLabels(TForm& form, const PixelTarget& target, const Rect& area);
  void Place(Output& o);
  void Render(Output& o, ShmBuffer& b, const Rect& area);
  void Commit(Output& o);

  Connection& connection_;
  Outputs& outputs_;
  std::function<TForm*()> shownForm_;
  int width_ = 0, height_ = 0;
  // The screen composed, for the outputs that show it scaled (made when one is there), and what
  // of it is not composed yet.
  std::vector<std::uint32_t> content_;
  Region contentStale_;
  Region contentDamage_;  // what changed since the last Present
  bool up_ = false;
  bool refused_ = false;
  zwlr_input_inhibitor_v1* inhibitor_ = nullptr;
  ext_session_lock_v1* lock_ = nullptr;
  bool lockAnswered_ = false;  // locked or finished came
  bool lockFinished_ = false;
  bool unlockAllowed_ = false;
  std::unique_ptr<TextRenderer> text_;
  std::vector<DrawnDialog*> dialogs_;  // open, the latest last
};

}  // namespace platform::wayland
