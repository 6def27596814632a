// TForm1: the full-screen display window of vistaloop /S.
#pragma once

#include <string>

#include "display/display_state.h"
#include "platform/forms/extctrls.h"
#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"
#include "platform/media/mediaplayer.h"

// Its name, its controls' names (image2, imagjunk ...) and its handlers' are kept from the design.
class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* owner);

  TImage* Image1;
  TImage* image2;
  TImage* Image3;
  TImage* Image4;
  TImage* Image5;
  TImage* imagjunk;
  TLabel* lblinfo;
  TMediaPlayer* MediaPlayer1;
  TTimer* Timer1;

  DisplayState State;

  void FormCreate(TComponent* sender);
  void LoadDisplayConfig();

  // Slideshow tick and display modes.
  void Timer1Timer(TComponent* sender);
  void ApplyBackgroundColor();
  void CenterMainImage();
  void TakeOverPicture(TImage* target);
  static void BusyPause();
  void LoadNextPicture();
  void PlaceQuadrant();

  // Sound.
  void StartSound();
  void ChooseNextSound();
  void RestartSoundIfStopped();
  void MediaPlayer1Notify(TComponent* sender);

  // Ending the display.
  void deactivate(MSG& msg, bool& handled);
  void EndDisplay();
  static bool IsWindowsNT();

  bool DumpState(platform::JsonWriter& w) const override;

 private:
  void CheckPasswordAndEnd();
  void ShowStretch();
  void ShowCentred(bool customSize);
  void ShowPictureInPicture();
  void ShowTiled();
  void ShowOverlap();
  void ShowSlide();
  TImage* QuadrantControl() const;
  // The largest size the display mode draws a new picture at; none for its own size.
  platform::DrawSize PictureDrawSize() const;
  // The steps of one tick (Timer1Timer runs them, and once more for a tick that came while a
  // slide ran).
  void RunTick();
  // A Slide animation is running at this level of the message loop (the password dialog's
  // loop is a level of its own); a tick came while it ran and has not run yet.
  bool slideRunning_ = false;
  bool tickWaiting_ = false;
};

// The texts of the display window.
namespace display_text {
inline constexpr char kMissingIni[] =
    "The ini file is missing. Please reinstall this software or copy the included ini file into "
    "your windows directory.";
inline constexpr char kNoPictures[] =
    "You have not entered any pictures for display!  Go into screensaver \"settings\" for "
    "\"Zephyra\", and enter some pictures for viewing.";
std::string MissingFile(const std::string& path);
// The line on stderr beside kMissingIni: where the demo's installer is, and the tool that makes
// an installation.
std::string MissingIniHint(const std::string& path);
}  // namespace display_text
