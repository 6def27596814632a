// The Wayland back end, for the display (vistaloop /S) on compositors that offer the wlroots
// layer shell: one surface on every output, on the overlay layer, anchored to all its edges and
// taking the keyboard, or, while the display holds the session lock (a password set), a lock
// surface; the primary output shows the display window's surface 1:1 in its pixels, the others
// show it scaled with its aspect kept and black bars, by the monitors' rules
// (platform/graphics/monitors.h). Where the compositor offers the input inhibitor it gives all
// input to us while the screen is up; no idle inhibitor is held, so an idle watcher's locker
// still comes (screen.h says how the input is held). Pixels go through wl_shm buffers in each
// output's pixels, two a surface, only the damaged parts, paced by the compositor's frame
// callbacks and DrawMs. The dialogs the display can open (the message box, the password
// dialog) are drawn on our own surface. Everything runs on the program's one thread but the
// sound's audio thread. This is the adapter to the back end's ports; the Wayland client behind
// it is cut into the parts client.h lists.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/backend/backend.h"
#include "platform/backend/shared/sound.h"

namespace platform {
class Machine;
}

namespace platform::wayland {

// Sound is the SDL2_mixer output the desktop uses too (platform/backend/shared/sound.h), woken
// through this back end's own loop.
class WaylandBackend : public Backend, public shared::AudioHost {
 public:
  // Connects to the Wayland display `displayName` (empty: the default) and checks that the
  // compositor offers what the display needs; nullptr with the reason (one line) otherwise.
  static std::unique_ptr<WaylandBackend> Open(Machine& machine, const std::string& displayName,
                                              std::string* why);
  ~WaylandBackend() override;

  std::int64_t NowMs() const override;
  std::int64_t TimeOfDayMs() const override;
  void WaitForEvents(std::int64_t deadlineMs) override;
  void PollEvents() override;
  void CanvasDrawn(TForm& form) override;
  int ScreenWidth() const override;
  int ScreenHeight() const override;

  void WindowCreated(TForm& form) override;
  void WindowShown(TForm& form) override;
  void WindowHidden(TForm& form) override;
  void WindowDestroyed(TForm& form) override;
  void WindowInvalidated(TForm& form, int left, int top, int right, int bottom) override;
  // Our own windows first, then the lock files of the windows that displays on this session
  // show (platform/backend/shared/window_locks.h).
  HWND FindWindow(std::string_view className, std::string_view title) override;

  int ShowMessageBox(const forms::MessageBoxRequest& request) override;
  std::optional<SecretString> AskPassword() override;
  // The password change runs through Xwayland (vistaloop /A never comes here): cancelled.
  std::optional<system::PasswordChange> AskNewPassword(bool askOld) override;
  // The display has no file chooser: cancelled.
  std::optional<std::string> ChooseFile(const std::string& title,
                                        const std::string& filter) override;

  std::unique_ptr<media::SoundDevice> CreateSoundDevice() override;
  std::vector<std::string> MemoDisplayLines(const TMemo& memo) override;
  // The display prints nothing: refused.
  bool PrintText(const std::vector<std::string>& lines, std::string* error) override;
  void CursorCountChanged(int count) override;
  void ScreenSaverRunningChanged(bool running) override;
  shared::AudioOutput& Audio() override;

  struct Impl;

 private:
  explicit WaylandBackend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::wayland
