// TForm2: the settings dialog of vistaloop /C. It shows the options of the configuration file,
// creates the file with defaults when it is missing, writes the options back on OK, and keeps
// the picture and sound lists (whose editing controls its layout hides).
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "common/config.h"
#include "common/options.h"
#include "platform/forms/extctrls.h"
#include "platform/forms/filedialogs.h"
#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"
#include "settings/radio_group.h"

// The slot texts of one list, slot 1 to 500: "Null", a path, or a blank for a missing key.
using SlotTable = std::array<std::string, config::kSlotCount>;

// Its name, its controls' names (Radsndon, radpicst ...) and its handlers' are the design's.
class TForm2 : public TForm {
 public:
  explicit TForm2(TComponent* owner);

  // Sound.
  TPanel* Panel1;
  TLabel* Label4;
  TRadioButton* Radsndon;
  TRadioButton* Radsndof;
  // Delay between pictures.
  TPanel* Panel2;
  TLabel* Label5;
  TRadioButton* Rad8;
  TRadioButton* Radtime2;
  TRadioButton* Radtime4;
  TRadioButton* Radtime1;
  TRadioButton* Radtime3;
  TRadioButton* Rad120;
  // Picture order.
  TPanel* Panel4;
  TLabel* Label6;
  TRadioButton* Radseq;
  TRadioButton* Radran;
  // Background colours.
  TPanel* Panel3;
  TLabel* Label7;
  TRadioButton* Radcol1;
  TRadioButton* Radcol2;
  TRadioButton* Radcol3;
  TRadioButton* Radcol4;
  // Display modes and the custom size.
  TGroupBox* GroupBox6;
  TRadioButton* radpicst;
  TRadioButton* radpicde;
  TRadioButton* radpicin;
  TRadioButton* radpicti;
  TRadioButton* Radoverlap;
  TRadioButton* Radslide;
  TRadioButton* Radpictcust;
  TGroupBox* GroupBox7;
  TLabel* Label3;
  TScrollBar* ScrollBarW;
  TLabel* Lblwidth;
  TLabel* Label2;
  TScrollBar* ScrollBarH;
  TLabel* Lblheight;
  TButton* cmdclose;
  // Hidden by the layout: the lists, their editing buttons and "About".
  TLabel* Label1;
  TListBox* ListBox1;
  TListBox* ListBox2;
  TGroupBox* GroupBox2;
  TButton* Button2;
  TButton* Button3;
  TGroupBox* GroupBox4;
  TButton* cmdwav;
  TButton* cmdwavd;
  TButton* cmdhelp;
  TOpenPictureDialog* OpenPictureDialog1;
  TOpenDialog* OpenDialog1;

  // The radio groups, each its choices with their buttons.
  RadioGroup<bool> SoundChoice;  // sound on
  RadioGroup<options::Delay> DelayChoice;
  RadioGroup<bool> OrderChoice;  // in list order
  RadioGroup<options::ColorScheme> ColorChoice;
  RadioGroup<options::DisplayMode> ModeChoice;

  // The state of the settings run.
  std::string WindowsDir;
  std::string ConfigPath;
  SlotTable PictureSlots;
  SlotTable SoundSlots;
  std::int16_t PictureEntryCount = 0;
  std::int16_t SoundEntryCount = 0;

  void FormCreate(TComponent* sender);
  void LoadSettings();
  void CreateSettingsFile();
  void cmdcloseClick(TComponent* sender);
  void ScrollBarWScroll(TComponent* sender, TScrollCode code, int& scrollPos);
  void ScrollBarHScroll(TComponent* sender, TScrollCode code, int& scrollPos);
  void cmdhelpClick(TComponent* sender);

  // The lists (settings/lists.cpp).
  void Button2Click(TComponent* sender);
  void Button3Click(TComponent* sender);
  void cmdwavClick(TComponent* sender);
  void cmdwavdClick(TComponent* sender);

  // Whether a save has failed: from then on the window's close box and Escape end the dialog
  // without writing anything more, as OK can no longer do it.
  bool SaveFailed() const { return saveFailed_; }

  void WndProc(MSG& msg) override;

 private:
  // One list as the editing code sees it.
  struct MediaList {
    const char* section;
    SlotTable& slots;
    std::int16_t& count;
    TListBox* box;
    const char* emptyMessage;
  };
  MediaList Pictures();
  MediaList Sounds();
  // Whether a slot gives `path` back whole; a longer path is refused with a message, as it
  // would read back cut and could never be removed.
  static bool FitsInASlot(const std::string& path);
  // Adds `path` to the list; false when the list was full.
  bool AddEntry(MediaList list, const std::string& path);
  // Removes the highlighted entry after the person's confirmation; true when one went.
  bool RemoveEntry(MediaList list);
  void DisableSoundChoice();

  // Runs a handler; a failed write of the configuration file is shown in the application's
  // error box and ends the handler (false).
  bool ReportingWriteFailures(const std::function<void()>& handler);

  bool saveFailed_ = false;
};

// The texts of the settings dialog.
namespace settings_text {
inline constexpr char kCaption[] = "Screensaver Settings/Options";
inline constexpr char kOnePictureNote[] =
    "Note: This screensaver will display your pictures at random. If you only enter one "
    "picture, the screen will never change as there will be only one picture to choose from.";
inline constexpr char kListFull[] =
    "You have reached the maximum number of entries stored.  Please delete one if you wish to "
    "add another.";
inline constexpr char kPathTooLong[] =
    "The path of the file you chose is too long: a list entry can hold at most 1023 characters. "
    "Please move the file to a folder with a shorter path, then add it again.";
inline constexpr char kNoPictures[] =
    "There are no items in the list. Click ADD to add some pictures to the list.";
inline constexpr char kNoSounds[] =
    "There are no items in the list. Click ADD to add some sound files to the list.";
inline constexpr char kConfirmRemove[] =
    "You are about to delete the highlighted item in the box above. Click OK to confirm. ";
inline constexpr char kRemoveNotFound[] =
    "An error occurred while looking for the string to delete. You may need to delete your file "
    "and run the screen saver settings again which will re-create the file. If this continues "
    "contact technical support.";
inline constexpr char kPictureFilter[] = "jpeg (*.jpg)|*.jpg|bitmap (*.bmp)|*.bmp";
inline constexpr char kSoundFilter[] = "wav (*.wav);midi (*.mid)|*.wav;*.mid";
}  // namespace settings_text
