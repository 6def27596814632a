/*
 * Runs the screensaver's settings dialog. The constructor builds the controls, ties each option
 * value to its radio button and connects the handlers; FormCreate then fills the controls from the
 * settings file, or creates that file with starting values. OK reads the choices back from the
 * controls, writes them in one go and closes the dialog. The captions of the two size labels are
 * the working copy of the picture size: loading and scrolling set them, and saving reads them. A
 * failed save sets saveFailed_, which WndProc consults before it lets the window be closed in any
 * other way.
 */
#include "settings/form2.h"

#include "common/system_files.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/forms.h"
#include "platform/forms/inifiles.h"
#include "platform/win32/win32.h"
#include "settings/frmdisc.h"

namespace {

// The bytes run blue, green, red from the top: 0x80 blue, 0x80 green, no red.
constexpr TColor clTeal = 0x808000;
constexpr WPARAM kVkEscape = 0x1B;
constexpr WPARAM kVkF4 = 0x73;

// What a file the dialog creates holds, and the dialog then shows ("In Order" is shown but
// written by the first OK only).
constexpr bool kNewSound = false;
constexpr bool kNewInOrder = true;
constexpr options::Delay kNewDelay = options::Delay::Seconds30;
constexpr options::ColorScheme kNewColors = options::ColorScheme::BlackOnly;
constexpr options::DisplayMode kNewMode = options::DisplayMode::Tiled;

// The captions of this form are bold; only the list boxes use the regular face.
TFont BoldFont() {
  TFont font;
  font.Bold = true;
  return font;
}

// Takes no parent, unlike the helpers below: the panels sit directly on the form.
TPanel* MakePanel(TForm2* form, const char* name, int left, int top, int width, int height) {
  auto* panel = new TPanel(form, name);
  panel->SetBounds(left, top, width, height);
  panel->BevelInner = bvRaised;
  panel->BevelOuter = bvRaised;
  panel->BevelWidth = 2;
  panel->Font = BoldFont();
  panel->SetVisible(true);
  return panel;
}

// Callers pass nullptr as the parent for a box that lies in no other control.
TGroupBox* MakeGroupBox(TForm2* form, const char* name, TControl* parent, const char* caption,
                        int left, int top, int width, int height, bool visible) {
  auto* box = new TGroupBox(form, name);
  box->SetParent(parent);
  box->SetBounds(left, top, width, height);
  box->SetCaption(caption);
  box->Font = BoldFont();
  box->SetVisible(visible);
  return box;
}

TLabel* MakeLabel(TForm2* form, const char* name, TControl* parent, const char* caption, int left,
                  int top, int width, int height, bool visible = true) {
  auto* label = new TLabel(form, name);
  label->SetParent(parent);
  label->SetBounds(left, top, width, height);
  label->SetCaption(caption);
  label->Font = BoldFont();
  label->SetVisible(visible);
  return label;
}

// The height is fixed at 17, so callers give only the position and the width. The parent is the
// panel or box of the question that the button answers, which keeps the answers to one question
// together.
TRadioButton* MakeRadio(TForm2* form, const char* name, TControl* parent, const char* caption,
                        int left, int top, int width) {
  auto* radio = new TRadioButton(form, name);
  radio->SetParent(parent);
  radio->SetBounds(left, top, width, 17);
  radio->SetCaption(caption);
  radio->Font = BoldFont();
  radio->SetVisible(true);
  return radio;
}

TButton* MakeButton(TForm2* form, const char* name, TControl* parent, const char* caption, int left,
                    int top, int width, int height, bool visible) {
  auto* button = new TButton(form, name);
  button->SetParent(parent);
  button->SetBounds(left, top, width, height);
  button->SetCaption(caption);
  button->Font = BoldFont();
  button->SetVisible(visible);
  return button;
}

TScrollBar* MakeSizeBar(TForm2* form, const char* name, TControl* parent, const char* hint,
                        int left, int top) {
  auto* bar = new TScrollBar(form, name);
  bar->SetParent(parent);
  bar->SetBounds(left, top, 68, 13);
  bar->ScrollKind = sbHorizontal;
  // Position, minimum and maximum. The minimum of 25 matches the smallest size LoadSettings
  // accepts and the fallback of LabelNumber, so the three have to change together. The maximum is
  // provisional: FormCreate replaces it with the screen's size.
  bar->SetParams(25, 25, 1000);
  bar->SmallChange = 1;
  bar->LargeChange = 1;
  bar->Hint = hint;
  bar->ShowHint = true;
  bar->SetVisible(true);
  return bar;
}

TListBox* MakeListBox(TForm2* form, const char* name, int left, int top, int width, int height) {
  auto* box = new TListBox(form, name);
  box->SetBounds(left, top, width, height);
  return box;  // hidden, regular face
}

// The number a size label shows (always one this form put there).
int LabelNumber(const TLabel* label) {
  // Text that is no integer counts as 25, the smallest size the bars offer.
  return platform::forms::ParseIntegerText(label->Caption()).value_or(25);
}

}  // namespace

// Only builds and connects; no settings are read here. Parents are passed as pointers, so a panel
// or box has to be created before the controls inside it, and the choice tables further down need
// the finished buttons.
TForm2::TForm2(TComponent* owner) : TForm(owner, "Form2", "TForm2") {
  SetCaption(settings_text::kCaption);
  // A fixed dialog frame without any title-bar button, centred on the screen.
  BorderStyle = bsSingle;
  BorderIcons = 0;
  Position = poScreenCenter;
  SetBounds(0, 0, 607, 374);
  SetColor(clTeal);  // as declared; FormCreate sets the colour that shows

  Panel1 = MakePanel(this, "Panel1", 11, 8, 270, 63);
  Label4 = MakeLabel(this, "Label4", Panel1, "Sound On/Off", 8, 6, 81, 13);
  Radsndon = MakeRadio(this, "Radsndon", Panel1, "Sound ON", 16, 30, 105);
  Radsndof = MakeRadio(this, "Radsndof", Panel1, "Sound OFF", 140, 30, 105);

  Panel2 = MakePanel(this, "Panel2", 11, 79, 270, 79);
  Label5 = MakeLabel(this, "Label5", Panel2, "Time Delay Between Pictures", 8, 6, 175, 13);
  // The numbers in these names are not an order on screen. The buttons read across the two
  // columns: 8 and 15 seconds, 30 and 45 seconds, 1 and 2 minutes.
  Rad8 = MakeRadio(this, "Rad8", Panel2, "8 Seconds", 16, 24, 105);
  Radtime2 = MakeRadio(this, "Radtime2", Panel2, "30 Seconds", 16, 40, 105);
  Radtime4 = MakeRadio(this, "Radtime4", Panel2, "1 Minute", 16, 56, 105);
  Radtime1 = MakeRadio(this, "Radtime1", Panel2, "15 Seconds", 140, 24, 105);
  Radtime3 = MakeRadio(this, "Radtime3", Panel2, "45 Seconds", 140, 40, 105);
  Rad120 = MakeRadio(this, "Rad120", Panel2, "2 Minutes", 140, 56, 105);

  Panel4 = MakePanel(this, "Panel4", 11, 169, 270, 66);
  Label6 = MakeLabel(this, "Label6", Panel4, "Picture Display Order", 8, 6, 133, 13);
  Radseq = MakeRadio(this, "Radseq", Panel4, "In Order", 16, 26, 105);
  Radran = MakeRadio(this, "Radran", Panel4, "Random", 16, 44, 105);

  Panel3 = MakePanel(this, "Panel3", 11, 247, 270, 102);
  Label7 = MakeLabel(this, "Label7", Panel3, "Background Colors", 8, 6, 114, 13);
  Radcol1 = MakeRadio(this, "Radcol1", Panel3, "Black - Gray - Silver - White", 16, 24, 240);
  Radcol2 = MakeRadio(this, "Radcol2", Panel3, "Navy - Black - Purple - Maroon", 16, 42, 240);
  Radcol3 = MakeRadio(this, "Radcol3", Panel3, "Green - Aqua - Fuschia - Yellow", 16, 60, 240);
  Radcol4 = MakeRadio(this, "Radcol4", Panel3, "Black Only", 16, 78, 240);

  GroupBox6 = MakeGroupBox(this, "GroupBox6", nullptr, "Picture Displays", 316, 12, 269, 235, true);
  radpicst = MakeRadio(this, "radpicst", GroupBox6, "Stretch Picture Full Size", 12, 16, 240);
  radpicde =
      MakeRadio(this, "radpicde", GroupBox6, "Default Picture Size (Clearest Image)", 12, 33, 240);
  radpicin = MakeRadio(this, "radpicin", GroupBox6, "Picture in a Picture", 12, 50, 240);
  radpicti = MakeRadio(this, "radpicti", GroupBox6, "Tiled Pictures", 12, 67, 240);
  Radoverlap = MakeRadio(this, "Radoverlap", GroupBox6, "Picture Overlapping", 12, 84, 240);
  Radslide = MakeRadio(this, "Radslide", GroupBox6, "Slide", 12, 101, 240);
  Radpictcust =
      MakeRadio(this, "Radpictcust", GroupBox6, "Customize Picture Size Below ", 12, 118, 240);
  // Nested in GroupBox6, with its position counted from that box: 18 + 223 = 241 fits the width of
  // 269, and 144 + 84 = 228 fits the height of 235.
  GroupBox7 = MakeGroupBox(this, "GroupBox7", GroupBox6, "Customize Your Picture Size", 18, 144,
                           223, 84, true);
  Label3 = MakeLabel(this, "Label3", GroupBox7, "Picture Width", 12, 20, 80, 13);
  ScrollBarW =
      MakeSizeBar(this, "ScrollBarW", GroupBox7, "Set picture width when customizing", 12, 38);
  Lblwidth = MakeLabel(this, "Lblwidth", GroupBox7, "25", 12, 58, 68, 13);
  Label2 = MakeLabel(this, "Label2", GroupBox7, "Picture Height", 124, 20, 86, 13);
  ScrollBarH =
      MakeSizeBar(this, "ScrollBarH", GroupBox7, "Set picture height when customizing", 124, 38);
  Lblheight = MakeLabel(this, "Lblheight", GroupBox7, "25", 124, 58, 68, 13);

  cmdclose = MakeButton(this, "cmdclose", nullptr, "OK", 461, 335, 136, 20, true);

  Label1 = MakeLabel(this, "Label1", nullptr,
                     "Listed below is your pictures.                                        "
                     "Listed below is your sound files.",
                     3, 5, 582, 20, false);
  // Although they are not shown, the two lists are filled by FormCreate from the picture and sound
  // slots.
  ListBox1 = MakeListBox(this, "ListBox1", 280, 24, 273, 79);
  ListBox2 = MakeListBox(this, "ListBox2", 298, 24, 295, 79);
  // The box is hidden, so its buttons do not appear even though they are created as visible.
  // GroupBox4 below works the same way.
  GroupBox2 = MakeGroupBox(this, "GroupBox2", nullptr, "Picture Options", 340, 12, 269, 92, false);
  Button2 = MakeButton(this, "Button2", GroupBox2, "Add Picture", 16, 32, 113, 25, true);
  Button3 = MakeButton(this, "Button3", GroupBox2, "Remove Picture", 140, 32, 113, 25, true);
  GroupBox4 = MakeGroupBox(this, "GroupBox4", nullptr, "Sound Options", 300, 4, 293, 92, false);
  cmdwav = MakeButton(this, "cmdwav", GroupBox4, "Add Sound File", 16, 32, 125, 25, true);
  cmdwavd = MakeButton(this, "cmdwavd", GroupBox4, "Remove Sound File", 152, 32, 125, 25, true);
  cmdhelp = MakeButton(this, "cmdhelp", nullptr, "About", 285, 336, 136, 21, false);

  OpenPictureDialog1 = new TOpenPictureDialog(this, "OpenPictureDialog1");
  OpenPictureDialog1->Filter = settings_text::kPictureFilter;
  OpenDialog1 = new TOpenDialog(this, "OpenDialog1");
  OpenDialog1->Filter = settings_text::kSoundFilter;

  using options::ColorScheme;
  using options::Delay;
  using options::DisplayMode;
  // Each table pairs a setting's value with the button that stands for it. Show() selects the
  // button for a value when settings are loaded or created, and Chosen() gives the value back when
  // OK saves. A new option needs its button and its entry here.
  SoundChoice = {{true, Radsndon}, {false, Radsndof}};
  DelayChoice = {{Delay::Seconds8, Rad8},      {Delay::Seconds15, Radtime1},
                 {Delay::Seconds30, Radtime2}, {Delay::Seconds45, Radtime3},
                 {Delay::Minute1, Radtime4},   {Delay::Minutes2, Rad120}};
  OrderChoice = {{true, Radseq}, {false, Radran}};
  ColorChoice = {{ColorScheme::BlackGraySilverWhite, Radcol1},
                 {ColorScheme::NavyBlackPurpleMaroon, Radcol2},
                 {ColorScheme::GreenAquaFuchsiaYellow, Radcol3},
                 {ColorScheme::BlackOnly, Radcol4}};
  // Pairs are matched by value, so Overlap and Slide may stand after CustomSize although their
  // buttons come before it on screen.
  ModeChoice = {{DisplayMode::Stretch, radpicst},
                {DisplayMode::DefaultSize, radpicde},
                {DisplayMode::PictureInPicture, radpicin},
                {DisplayMode::Tiled, radpicti},
                {DisplayMode::CustomSize, Radpictcust},
                {DisplayMode::Overlap, Radoverlap},
                {DisplayMode::Slide, Radslide}};

  cmdclose->OnClick = [this](TComponent* s) { cmdcloseClick(s); };
  cmdhelp->OnClick = [this](TComponent* s) { cmdhelpClick(s); };
  // The scroll code and the proposed position are passed on, but the handlers use neither and read
  // the bar instead.
  ScrollBarW->OnScroll = [this](TComponent* s, TScrollCode c, int& p) {
    ScrollBarWScroll(s, c, p);
  };
  ScrollBarH->OnScroll = [this](TComponent* s, TScrollCode c, int& p) {
    ScrollBarHScroll(s, c, p);
  };
  Button2->OnClick = [this](TComponent* s) { Button2Click(s); };
  Button3->OnClick = [this](TComponent* s) { Button3Click(s); };
  cmdwav->OnClick = [this](TComponent* s) { cmdwavClick(s); };
  cmdwavd->OnClick = [this](TComponent* s) { cmdwavdClick(s); };
  // FormCreate uses the bars, the lists and the choice tables, so all of them have to exist before
  // it runs.
  OnCreate = [this](TComponent* s) { FormCreate(s); };
}

// Runs `handler` and tells whether it finished. Only EIniFileException is turned into a message
// and false; other exceptions go on to the caller. Whatever the handler did to the controls before
// the throw stays done.
bool TForm2::ReportingWriteFailures(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const EIniFileException& e) {
    Application->ShowException(e.what());  // the application's standard error box
    return false;
  }
}

// Brings the dialog to its starting state. The order matters: the path needs the Windows
// directory, the bars need their range before LoadSettings positions them, and the lists are
// filled from slots that loading or creating has set.
void TForm2::FormCreate(TComponent*) {
  SetColor(RGBColor(95, 115, 175));
  WindowsDir = config::WindowsDir();
  ConfigPath = config::ConfigPath(WindowsDir, Application->ExeName());
  PictureEntryCount = 0;
  SoundEntryCount = 0;
  PictureSlots.fill(" ");
  SoundSlots.fill(" ");
  // Has to come before LoadSettings. With the provisional maximum of 1000, a stored width of 1200
  // would not fit the bar even on a screen 1920 wide.
  ScrollBarW->SetMax(Application->ScreenWidth());
  ScrollBarH->SetMax(Application->ScreenHeight());

  if (system_files::FileExists(ConfigPath)) {
    LoadSettings();
  } else if (!ReportingWriteFailures([this] { CreateSettingsFile(); })) {
    // Skips the lists, the entry counts and the sound check below, so both counts stay 0.
    return;  // the dialog opens as far as it got
  }

  // Empty slots are left out, so a list index is not a slot number: with only slots 1 and 3 in
  // use, the list holds items 0 and 1. Pictures and sounds are counted separately, as a slot
  // number may be used in one and empty in the other.
  for (int n = 0; n < config::kSlotCount; ++n) {
    if (PictureSlots[size_t(n)] != config::kEmptySlot) {
      ListBox1->AddItem(PictureSlots[size_t(n)]);
      ++PictureEntryCount;
    }
    if (SoundSlots[size_t(n)] != config::kEmptySlot) {
      ListBox2->AddItem(SoundSlots[size_t(n)]);
      ++SoundEntryCount;
    }
  }
  ListBox1->SetItemIndex(0);
  ListBox2->SetItemIndex(0);
  // Also taken right after a new settings file was created, because all of its sound slots are
  // empty.
  if (SoundEntryCount <= 0) DisableSoundChoice();
}

// Copies the file into the controls and the slot arrays without writing anything. A missing code
// is read as -1 and goes through the same FromCode conversion as a stored one, so that conversion
// also decides what a missing key shows.
void TForm2::LoadSettings() {
  TIniFile ini(ConfigPath);
  SoundChoice.Show(ini.ReadBool(config::kOptions, config::kSound, true));
  // The default has to agree with kNewInOrder: a newly created file lacks this key, and until the
  // first OK each opening of the dialog relies on the default to show "In Order".
  OrderChoice.Show(ini.ReadBool(config::kOptions, config::kSeq, true));
  ColorChoice.Show(
      options::ColorSchemeFromCode(ini.ReadInteger(config::kOptions, config::kColor, -1)));
  ModeChoice.Show(
      options::DisplayModeFromCode(ini.ReadInteger(config::kOptions, config::kPicdis, -1)));
  DelayChoice.Show(options::DelayFromCode(ini.ReadInteger(config::kOptions, config::kTime, -1)));

  int height = ini.ReadInteger(config::kOptions, config::kHeight, -1);
  int width = ini.ReadInteger(config::kOptions, config::kWidth, -1);
  // Raises a missing or too small size to the bars' minimum: -1 and 24 both show "25", while 300
  // shows "300". There is no upper limit here.
  Lblheight->SetCaption(height >= 25 ? std::to_string(height) : "25");
  Lblwidth->SetCaption(width >= 25 ? std::to_string(width) : "25");
  // The bars stop at the screen's size; the labels keep the stored number until one moves.
  ScrollBarW->SetPosition(LabelNumber(Lblwidth));
  ScrollBarH->SetPosition(LabelNumber(Lblheight));

  // Keys in the file count from 1, the arrays from 0: key 1 goes to element 0.
  for (int n = 1; n <= config::kSlotCount; ++n) {
    PictureSlots[size_t(n - 1)] = ini.ReadString(config::kPictures, config::SlotKey(n), " ");
    SoundSlots[size_t(n - 1)] = ini.ReadString(config::kSounds, config::SlotKey(n), " ");
  }
}

// Writes the starting values and sets the controls to match, so the new file need not be read
// back. The slots and labels are set along the way, the radio buttons only once the file is
// written.
void TForm2::CreateSettingsFile() {
  TMemIniFile ini(ConfigPath);  // one replace of the file for the whole sequence
  ini.WriteBool(config::kOptions, config::kSound, kNewSound);
  // This key and the next are written only here; OK leaves them alone, so their values survive
  // later saves.
  ini.WriteBool(config::kOptions, config::kStatus, false);
  ini.WriteBool(config::kOptions, config::kRepeat, false);
  ini.WriteInteger(config::kOptions, config::kTime, options::Code(kNewDelay));
  ini.WriteInteger(config::kOptions, config::kColor, options::Code(kNewColors));
  ini.WriteInteger(config::kOptions, config::kPicdis, options::Code(kNewMode));
  ini.WriteInteger(config::kOptions, config::kHeight, 25);
  ini.WriteInteger(config::kOptions, config::kWidth, 25);
  Lblheight->SetCaption("25");
  Lblwidth->SetCaption("25");
  for (int n = 1; n <= config::kSlotCount; ++n) {
    // Every slot gets a key even though it is empty, and the array element is set to the same
    // marker that FormCreate tests for.
    ini.WriteString(config::kPictures, config::SlotKey(n), config::kEmptySlot);
    PictureSlots[size_t(n - 1)] = config::kEmptySlot;
    ini.WriteString(config::kSounds, config::SlotKey(n), config::kEmptySlot);
    SoundSlots[size_t(n - 1)] = config::kEmptySlot;
  }
  // If an EIniFileException leaves this call, the Show() calls below are skipped and the groups
  // stay without a selection. FormCreate then stops early through ReportingWriteFailures.
  ini.UpdateFile();
  SoundChoice.Show(kNewSound);
  OrderChoice.Show(kNewInOrder);
  ModeChoice.Show(kNewMode);
  ColorChoice.Show(kNewColors);
  DelayChoice.Show(kNewDelay);
}

// Saves the options and closes the dialog only if that worked. The picture and sound slots are not
// written, since this handler saves nothing but the choices and the size.
void TForm2::cmdcloseClick(TComponent*) {
  const bool saved = ReportingWriteFailures([this] {
    TMemIniFile ini(ConfigPath);  // one replace of the file for the whole save
    // A group with nothing selected (the file could not be created) saves its last choice.
    ini.WriteBool(config::kOptions, config::kSound, SoundChoice.Chosen());
    ini.WriteBool(config::kOptions, config::kSeq, OrderChoice.Chosen());
    ini.WriteInteger(config::kOptions, config::kColor, options::Code(ColorChoice.Chosen()));
    ini.WriteInteger(config::kOptions, config::kPicdis, options::Code(ModeChoice.Chosen()));
    ini.WriteInteger(config::kOptions, config::kTime, options::Code(DelayChoice.Chosen()));
    // Taken from the label, not the bar, so a size beyond the screen is kept. With 3000 stored and
    // a screen 1920 high, the bar stops at 1920 but OK writes 3000 again unless the bar was moved.
    ini.WriteInteger(config::kOptions, config::kHeight, LabelNumber(Lblheight));
    ini.WriteInteger(config::kOptions, config::kWidth, LabelNumber(Lblwidth));
    ini.UpdateFile();
  });
  // The error has been shown by now. The dialog stays open with its choices intact, so OK can be
  // tried again, and a later success closes it as usual.
  if (!saved) {
    saveFailed_ = true;
    return;
  }
  // Shown after the save and for exactly one picture; no pictures, or two and more, bring no note.
  // The count is the one FormCreate made.
  if (PictureEntryCount == 1) MessageDlg(settings_text::kOnePictureNote, mtConfirmation, {mbOK}, 0);
  Close();
}

// Makes the bar's position the width that OK will save. From the first move on, a stored width
// beyond the screen is replaced by one within the bar's range.
void TForm2::ScrollBarWScroll(TComponent*, TScrollCode, int&) {
  Lblwidth->SetCaption(std::to_string(ScrollBarW->Position()));
}

// Does for the height what ScrollBarWScroll does for the width.
void TForm2::ScrollBarHScroll(TComponent*, TScrollCode, int&) {
  Lblheight->SetCaption(std::to_string(ScrollBarH->Position()));
}

void TForm2::cmdhelpClick(TComponent*) {
  // The form is looked up by name; if it does not exist or has another type, the cast gives null
  // and the click does nothing.
  if (auto* disclaimer = dynamic_cast<Tfrmdisc*>(Application->FindForm("frmdisc")))
    disclaimer->ShowModal();
}

// Sees each message before the base class does, which is what allows a close request to be
// dropped. Everything else passes through unchanged.
void TForm2::WndProc(MSG& msg) {
  // The window has no close box and no Cancel: OK, which saves, is the way out. Once a save
  // has failed OK cannot end the dialog, so the close box (which the desktop's window manager
  // offers all the same), Alt+F4 and Escape close it, writing nothing more.
  const bool closeRequest = msg.message == WM_CLOSE ||
                            (msg.message == WM_KEYDOWN && msg.wParam == kVkEscape) ||
                            (msg.message == WM_SYSKEYDOWN && msg.wParam == kVkF4);
  // Alt+F4 arrives as WM_SYSKEYDOWN because Alt is held; F4 alone is a WM_KEYDOWN and goes to the
  // base class. A request is used up here even when the dialog stays open, since passing it on
  // would let the default handling close the window without saving.
  if (closeRequest) {
    // The flag is set only by a failed OK, so a failed creation of the file in FormCreate does not
    // by itself open this way out.
    if (saveFailed_) Close();
    return;
  }
  TForm::WndProc(msg);
}
