// The dialogs the Wayland back end draws on its own surface (nothing of another kind can appear
// above the overlay layer): the form library's message box and the system's password dialog.
// A dialog is a model of its controls, placed in the middle of the screen, taking keys and
// clicks in screen coordinates and drawing itself into the screen's pixels, at the output's
// scale (its pixels a logical pixel: text, frames and buttons as large as elsewhere, and crisp);
// the back end runs its loop (platform/backend/wayland/dialog_loop.h). It behaves as the X11
// desktop's does: Return presses the first button (OK), Escape the Cancel button (else the last),
// Tab and Shift+Tab move the focus, Space presses a focused button, a click on a button presses it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend/wayland/text.h"
#include "platform/base/secret.h"
#include "platform/forms/ports.h"

namespace platform::wayland {

// The dialogs' texts, as on the X11 desktop.
namespace dialog_text {
inline constexpr char kPasswordTitle[] = "Screensaver password";
inline constexpr char kPasswordPrompt[] = "Type your screensaver password:";
}  // namespace dialog_text

// A key as a dialog takes it: its XKB symbol and the text it types (UTF-8, empty for none).
struct DialogKey {
  std::uint32_t keysym = 0;
  std::string text;
  bool shift = false;
  bool control = false;
};

// A text typed into a masked field: kept in one buffer that is wiped whenever it is left
// behind (growing, deleting, the end).
class MaskedText {
 public:
  MaskedText();
  ~MaskedText();
  MaskedText(const MaskedText&) = delete;
  MaskedText& operator=(const MaskedText&) = delete;
  void Append(std::string_view utf8);
  void DeleteLast();  // the last character, however many bytes it takes
  void Clear();
  size_t Characters() const;
  // The text as the programs' ANSI bytes (platform/base/codepage.h); the field keeps it.
  SecretString Take() const;

 private:
  std::string text_;
};

class DrawnDialog {
 public:
  // The message box of `request` on a screen of `screenWidth` x `screenHeight` pixels, `scale`
  // of them a logical pixel.
  static std::unique_ptr<DrawnDialog> MessageBox(TextRenderer& text,
                                                 const forms::MessageBoxRequest& request,
                                                 int screenWidth, int screenHeight,
                                                 double scale = 1);
  // "Screensaver password": a prompt, one masked field, OK and Cancel.
  static std::unique_ptr<DrawnDialog> Password(TextRenderer& text, int screenWidth,
                                               int screenHeight, double scale = 1);
  ~DrawnDialog();

  // Where it lies on the screen, title bar and frame included.
  Rect Bounds() const { return bounds_; }
  bool Answered() const { return answer_ >= 0; }
  // The index of the button that answered: OK 0 and Cancel 1 in the password dialog.
  int Answer() const { return answer_; }
  // The answer when the dialog goes unanswered (the program ended meanwhile).
  int CloseAnswer() const { return closeAnswer_; }

  // Each returns whether the dialog must be drawn again.
  bool Key(const DialogKey& key);
  bool Press(int x, int y);
  bool Release(int x, int y);

  // The masked field's text (empty without one), which stays in the field until the dialog
  // goes.
  SecretString TakeSecret() const;
  size_t SecretCharacters() const;

  // Draws the parts of the dialog inside `clip` (screen coordinates).
  void Draw(const PixelTarget& target, const Rect& clip) const;

 private:
  enum class Focus { Field, Button };
  struct Button {
    std::string caption;  // UTF-8
    Rect bounds;
  };
  struct Line {
    std::string text;  // UTF-8
    int x = 0, y = 0;
  };
  DrawnDialog(TextRenderer& text, std::string title, int width, int height, int screenWidth,
              int screenHeight, double scale);
  // `v` logical pixels in the screen's.
  int Px(int v) const;
  int Focusables() const;
  void MoveFocus(int step);
  int ButtonAt(int x, int y) const;

  TextRenderer& text_;
  std::string title_;
  double scale_ = 1;
  Rect bounds_;       // on the screen
  Rect client_;       // below the title bar
  std::string icon_;  // the kind's sign, empty for none
  std::uint32_t iconColor_ = 0;
  Rect iconBounds_;
  std::vector<Line> lines_;
  std::vector<Button> buttons_;
  std::optional<Rect> field_;
  MaskedText secret_;
  int focus_ = 0;  // 0 the field where there is one, then the buttons in order
  int pressed_ = -1;
  int answer_ = -1;
  int closeAnswer_ = 0;
};

}  // namespace platform::wayland
