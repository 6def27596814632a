/*
 * Builds the full-screen display window and brings it to the point where the slideshow can run.
 * The constructor creates the components and hooks up their handlers; FormCreate then works out
 * the configuration path, has LoadDisplayConfig fill State from that file, and starts the sound
 * and the timer, or shows a notice when there are no pictures. State carries everything between
 * these steps, so loading has to come before the counts are tested. DumpState writes the same
 * State out as JSON.
 */
#include "display/form1.h"

#include <cstdio>

#include "common/config.h"
#include "common/options.h"
#include "common/system_files.h"
#include "platform/base/install.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/forms.h"
#include "platform/forms/inifiles.h"
#include "platform/graphics/fallback.h"
#include "platform/win32/win32.h"

std::string display_text::MissingFile(const std::string& path) {
  return std::string("File ") + path + " no longer exists on your " +
         "system!  This file was removed from its installed location, please reinstall.";
}

std::string display_text::MissingIniHint(const std::string& path) {
  // An empty folder means no installed demo is known; the hint then shows a path with <prefix> in
  // it.
  const std::string demo = platform::InstalledDemoDir();
  return std::string(platform::ProgramName()) + ": the configuration file " + path +
         " is missing: install the demo with " +
         (demo.empty() ? std::string("<prefix>/lib/vistaloop/demo") : demo) +
         "/vistasetup, or make an installation of your own pictures and sounds with "
         "vistaloop-make-installation";
}

TForm1::TForm1(TComponent* owner) : TForm(owner, "Form1", "TForm1") {
  // VistaloopMain finds a running display by this caption, so the two must change together.
  SetCaption("marovane");
  SetColor(clPurple);
  // Borderless, on top, maximised: the client area is the whole screen.
  BorderStyle = bsNone;
  BorderIcons = 0;
  FormStyle = fsStayOnTop;
  WindowState = wsMaximized;
  SetBounds(0, 0, Application->ScreenWidth(), Application->ScreenHeight());
  SetVisible(true);

  Image1 = new TImage(this, "Image1");
  Image1->SetBounds(112, 40, 320, 220);
  Image1->AutoSize = true;
  Image1->Center = true;
  Image1->IncrementalDisplay = true;
  Image1->SetStretch(true);

  image2 = new TImage(this, "image2");
  image2->SetBounds(0, 0, 41, 51);
  image2->SetStretch(true);

  Image3 = new TImage(this, "Image3");
  Image3->SetBounds(259, 162, 105, 105);
  Image4 = new TImage(this, "Image4");
  Image4->SetBounds(259, 162, 105, 105);
  Image5 = new TImage(this, "Image5");
  Image5->SetBounds(259, 162, 105, 105);

  imagjunk = new TImage(this, "imagjunk");
  imagjunk->SetBounds(579, 242, 30, 31);
  imagjunk->SetStretch(true);
  imagjunk->SetGraphic(
      platform::DecodeGraphic("fallback.bmp", platform::FallbackBitmapFile(), "fallback"));

  lblinfo = new TLabel(this, "lblinfo");
  lblinfo->SetBounds(68, 183, 469, 106);
  lblinfo->AutoSize = false;
  lblinfo->WordWrap = true;
  lblinfo->Font.Height = -16;
  lblinfo->Font.Bold = true;
  // The default notice. LoadDisplayConfig replaces it with the name of a missing picture, and
  // FormCreate shows whichever is set when no picture was loaded.
  lblinfo->SetCaption(display_text::kNoPictures);

  MediaPlayer1 = new TMediaPlayer(this, "MediaPlayer1");
  MediaPlayer1->SetBounds(276, -8, 253, 30);
  MediaPlayer1->AutoRewind = false;
  MediaPlayer1->OnNotify = [this](TComponent* s) { MediaPlayer1Notify(s); };

  Timer1 = new TTimer(this, "Timer1");
  // Stays off until FormCreate knows there is at least one picture, so no tick meets an empty
  // list.
  Timer1->SetEnabled(false);
  Timer1->OnTimer = [this](TComponent* s) { Timer1Timer(s); };

  // FormCreate uses the label and the timer, so both have to exist before it runs.
  OnCreate = [this](TComponent* s) { FormCreate(s); };
}

void TForm1::FormCreate(TComponent*) {
  BOOL previous = FALSE;
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 1, &previous, 0);

  State.WindowsDir = config::WindowsDir();
  State.ConfigPath = config::ConfigPath(State.WindowsDir, Application->ExeName());

  // A folder of that name counts as missing too. The start goes on after the message, with the
  // defaults that LoadDisplayConfig passes to its reads.
  DWORD attrs = GetFileAttributesA(State.ConfigPath.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    // A first start, before anything was installed, also says where an installation comes from.
    std::fprintf(stderr, "%s\n", display_text::MissingIniHint(State.ConfigPath).c_str());
    MessageDlg(display_text::kMissingIni, mtInformation, {mbOK}, 0);
  }

  State.FirstTick = true;
  State.InputCheckBusy = false;
  State.SequencePosition = 0;
  State.ColorTick = 0;

  // The pointer is hidden and deactivate hooked up only after the message above is closed, so the
  // person can still use the mouse on it and the closing click or key does not reach deactivate.
  ShowCursor(FALSE);
  SetColor(RGBColor(0, 0, 0));
  KeyPreview = true;
  Application->OnMessage = [this](MSG& msg, bool& handled) { deactivate(msg, handled); };

  LoadDisplayConfig();

  // SoundOn may have been turned off by the load itself, when a listed sound was missing. The
  // count keeps Sound(1), element 0, within the list.
  if (State.SoundOn && State.SoundCount > 0) {
    State.CurrentSound = State.Sound(1);
    StartSound();
  }

  if (State.PictureCount > 0) {
    State.QuadrantPhase = 1;
    Timer1->SetEnabled(true);
  } else {
    lblinfo->SetVisible(true);
    SetColor(RGBColor(255, 255, 255));
  }
}

void TForm1::LoadDisplayConfig() {
  TIniFile ini(State.ConfigPath);
  State.SoundOn = ini.ReadBool(config::kOptions, config::kSound, true);
  State.InOrder = ini.ReadBool(config::kOptions, config::kSeq, true);

  // -1 stands for no stored choice, so a missing key takes the last of its group: black only,
  // Slide, two minutes.
  State.ColorScheme =
      options::ColorSchemeFromCode(ini.ReadInteger(config::kOptions, config::kColor, -1));
  State.DisplayMode =
      options::DisplayModeFromCode(ini.ReadInteger(config::kOptions, config::kPicdis, -1));
  State.PictureInterval = options::Milliseconds(
      options::DelayFromCode(ini.ReadInteger(config::kOptions, config::kTime, -1)));

  // These two go into State unconverted, so a missing key leaves -1 there.
  State.CustomHeight = ini.ReadInteger(config::kOptions, config::kHeight, -1);
  State.CustomWidth = ini.ReadInteger(config::kOptions, config::kWidth, -1);

  // Each count must equal the size of its list, because Picture and Sound index by position
  // without a check. They are therefore reset, raised and cleared together.
  State.PictureCount = 0;
  State.SoundCount = 0;
  State.PictureList.clear();
  State.SoundList.clear();
  for (int slot = 1; slot <= config::kSlotCount; ++slot) {
    std::string key = config::SlotKey(slot);
    // A key that is absent gives the blank default, which is not "Null" and so is looked up as a
    // file. An unused slot has to say "Null" to be skipped. Skipped slots leave no gap: files in
    // slots 1 and 3 become positions 1 and 2.
    std::string picture = ini.ReadString(config::kPictures, key, " ");
    if (picture != config::kEmptySlot) {
      // One missing picture drops all pictures and ends the load. If slot 3 fails, the sounds of
      // slots 1 and 2 stay, so the notice can appear with sound playing.
      if (!system_files::FileExists(picture)) {
        lblinfo->SetCaption(display_text::MissingFile(picture));
        State.PictureCount = 0;
        State.PictureList.clear();
        return;
      }
      State.PictureList.push_back(picture);
      State.PictureCount++;
    }
    std::string sound = ini.ReadString(config::kSounds, key, " ");
    if (sound != config::kEmptySlot) {
      // One missing sound turns sound off and ends the load too, but pictures read so far stay. If
      // the sound of slot 2 fails, pictures 1 and 2 are shown and later slots are not read.
      if (!system_files::FileExists(sound)) {
        State.SoundCount = 0;
        State.SoundList.clear();
        State.SoundOn = false;
        return;
      }
      State.SoundList.push_back(sound);
      State.SoundCount++;
    }
  }
}

bool TForm1::DumpState(platform::JsonWriter& w) const {
  const DisplayState& s = State;
  w.BeginObject();
  w.Field("WindowsDir", s.WindowsDir);
  w.Field("ConfigPath", s.ConfigPath);
  w.Field("SoundOn", s.SoundOn);
  w.Field("InOrder", s.InOrder);
  // As the file stores them.
  w.Field("ColorScheme", options::Code(s.ColorScheme));
  w.Field("DisplayMode", options::Code(s.DisplayMode));
  w.Field("PictureInterval", s.PictureInterval);
  w.Field("CustomHeight", s.CustomHeight);
  w.Field("CustomWidth", s.CustomWidth);
  w.Key("PictureList").BeginArray();
  // Positions run from 1 to the count, so with no pictures the array is written empty.
  for (int i = 1; i <= s.PictureCount; ++i) w.String(s.Picture(i));
  w.EndArray();
  w.Field("PictureCount", s.PictureCount);
  w.Key("SoundList").BeginArray();
  for (int i = 1; i <= s.SoundCount; ++i) w.String(s.Sound(i));
  w.EndArray();
  w.Field("SoundCount", s.SoundCount);
  w.Field("CurrentSound", s.CurrentSound);
  w.Field("SoundPosition", s.SoundPosition);
  w.Field("CurrentPicture", s.CurrentPicture);
  w.Field("SequencePosition", s.SequencePosition);
  w.Field("FirstTick", s.FirstTick);
  w.Field("ColorTick", s.ColorTick);
  w.Field("QuadrantPhase", s.QuadrantPhase);
  w.Field("SlideDone", s.SlideDone);
  w.Field("InputCheckBusy", s.InputCheckBusy);
  w.EndObject();
  return true;
}
