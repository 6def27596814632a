// The screen the display shows on every output: the primary output shows its content 1:1, the
// others scaled with its aspect kept and black bars, by the monitors' rules
// (platform/graphics/monitors.h). Its content is composed from the form that is shown (its
// surface and its labels, drawn with our own text), and the dialogs open above it, the latest on
// top; black where there is none. What changes is damaged and kept until the output's surface may
// commit again (the compositor has shown its last frame: its frame callback), then composed
// straight into the output's buffer where the output shows the screen 1:1, else into the screen's
// own pixels once and scaled from there; however often the form draws in between, an output is
// drawn once a frame. While the screen is up the compositor's input
// inhibitor gives all input to us (no key binding of the compositor fires, no other client hears
// a key), and, while the screensaver runs, idle inhibitors hold the compositor's idle timer off.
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
  // A layer surface on every output, each configured, then the input inhibitor; all of the
  // screen presented. Nothing when it is up or the connection is lost.
  void Up();
  // The inhibitor and the surfaces go.
  void Down();
  // The idle inhibitors follow whether the screensaver runs.
  void SetScreenSaverRunning(bool running);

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

 private:
  void UpdateIdleInhibitors();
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
  zwlr_input_inhibitor_v1* inhibitor_ = nullptr;
  bool screenSaverRunning_ = false;
  std::unique_ptr<TextRenderer> text_;
  std::vector<DrawnDialog*> dialogs_;  // open, the latest last
};

}  // namespace platform::wayland
