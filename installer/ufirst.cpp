/*
 * Builds the agreement window in code and composes the messages of the installation. The
 * constructor creates the controls with the form as owner, fills them and binds each button to a
 * handler. "I AGREE" leads to Button1Click in ufirst_installation.cpp, which works through
 * InstallScreensaver and comes back here for its texts and for the report window. Label2 links the
 * two halves: it gets no caption here, and the installation writes its progress there.
 */
#include "installer/ufirst.h"

#include "installer/installer_art.h"
#include "installer/ucomplete.h"
#include "platform/forms/forms.h"
#include "platform/graphics/picture.h"
#include "platform/printer/printer.h"

namespace ufirst {

namespace text {

// InstallScreensaver shows this in place of copying the program, when ProgramTarget is already
// there. Both arguments are full paths, since the targets are WindowsDir plus the manifest's
// names.
std::string AlreadyExists(const std::string& programTarget, const std::string& configTarget) {
  return std::string(
             "This screensaver or initialization file name already exists in your windows "
             "directory. The screensaver and initialization file names are ") +
         programTarget + " and " + configTarget +
         ". Installation will continue, but these names will NOT be " +
         " replaced during this installation.";
}

std::string Success(const std::string& screensaverName) {
  return std::string(
             "The installation has successfully completed. Listed below is the files, pictures, "
             "or sound files that were installed. To select and run your screensaver simply "
             "choose ") +
         screensaverName +
         " from your screensaver selections. (control panel - display - screensavers). " +
         "All the picture display options can be customized as you wish under the settings.";
}

// Chosen over Success when copying the program gave a failure. The reason is set between two
// sentences with only a space on either side, so it has to bring its own full stop.
std::string Incomplete(const std::string& screensaverName, const std::string& reason) {
  return "The installation is incomplete: the screensaver " + screensaverName +
         " could not be installed. " + reason +
         " Listed below is the files, pictures, or sound files that were installed. Once the "
         "problem is solved, run this installation again to install the screensaver.";
}

std::string NameLine(const std::string& screensaverName) {
  return "Screensaver Name -> " + screensaverName;
}

// Shown as soon as a copy fails. For a picture or a sound this box is the only notice; for the
// program the same reason appears again in the report through Incomplete.
std::string CopyFailed(const std::string& target, const std::string& reason) {
  return "The file " + target + " could not be installed. " + reason +
         " The installation goes on without it.";
}

// The list is built at the first call and lives until the program ends, so callers may keep the
// reference. One element is one memo line. Adjacent literals without a comma join into one
// element, as with "Select " after "control panel", so a dropped comma merges two lines without an
// error.
const std::vector<std::string>& Faq() {
  static const std::vector<std::string> lines = {
      "",
      "HELP FAQ",
      "----------------",
      "",
      "My pictures are distorted or unclear.  Sometimes when I tile the pictures on the ",
      "screen, they slowly lose quality.  Why?",
      "",
      "-Your monitor is set at a low quality display.  You should change it to be 16 bit (high ",
      "color) or 24 bit (true color), or higher.  You can do this by going into your settings, ",
      "selecting \"display\", then selecting \"settings\" again. You will see an arrow by the ",
      "\"color palette\" that allows you to change your color display. You should see an ",
      "option to select 16 bit (high color) or 24 bit (true color) if your monitor and graphics ",
      "support it.  If you don't have these options, you will have to use 256 color.",
      "______________________________________________________________________",
      "How do I get into screensaver settings to select a screensaver?",
      "",
      "-Click the \"start\" button, then click \"settings\", then click \"control panel\".  "
      "Select ",
      "\"display\", then click the \"screensaver\" tab. Once you get here, simply click the small ",
      "arrow to select your screensaver, then you can use the \"settings\" button to select ",
      "your pictures and options.",
      "______________________________________________________________________",
      "In what order does the sound files play?",
      "",
      "-The sound files always start with the same file, then they play via random selection.",
      "",
      "______________________________________________________________________",
      "In what order does the pictures display?",
      "",
      "-You can display the pictures randomly, or in the order listed.  Simply select the ",
      "option you want in the screensaver settings.",
      "",
      "______________________________________________________________________",
      "How do I stop the screensaver?",
      "",
      "-The screensaver stops when you click your mouse or press any key.",
      "",
      "______________________________________________________________________",
      "How do I turn the sound on?",
      "",
      "-In order to turn on the sound, sound files must have been built into this screensaver. ",
      "If no sound files were included, then the sound option is disabled.",
      "",
      "______________________________________________________________________",
      "Why doesn't the sound play?",
      "",
      "-Sound automatically shuts off if you have deleted the sound file or if it has become ",
      "corrupt. If you have sound on selected, then the sounds, if any were distributed with ",
      "this screensaver, will play. Verify you have not deleted or moved locations on any of ",
      "the sound files.",
      "",
  };
  return lines;
}

}  // namespace text

TForm1::TForm1(TComponent* owner) : TForm(owner, "Form1", "TForm1") {
  SetCaption(text::kCaption);
  SetColor(RGBColor(146, 152, 175));
  BorderStyle = bsSingle;  // a fixed frame: the window keeps its designed size
  Position = poScreenCenter;
  // 561 x 458 outside; the client area is that less a frame of 4 pixels a side and
  // the caption bar (19 pixels).
  SetBounds(0, 0, 561 - 8, 458 - 27);
  SetVisible(true);

  auto boldButton = [](TButton* button) { button->Font.Bold = true; };

  Button1 = new TButton(this, "Button1");
  Button1->SetBounds(280, 359, 105, 21);
  Button1->SetCaption("I AGREE");
  boldButton(Button1);
  // Tab order runs 0 to 4: agree, disagree, memo, print, OK. It is set apart from the layout: "I
  // AGREE" comes first although it stands to the right, at 280 against 80.
  Button1->TabOrder = 0;
  // The handler holds a bare pointer to the form, so the button must not be clicked after the form
  // is gone. The same holds for the other three.
  Button1->OnClick = [this](TComponent* s) { Button1Click(s); };
  Button1->SetVisible(true);

  Button2 = new TButton(this, "Button2");
  Button2->SetBounds(80, 359, 105, 21);
  Button2->SetCaption("I DISAGREE");
  boldButton(Button2);
  Button2->TabOrder = 1;
  Button2->OnClick = [this](TComponent* s) { Button2Click(s); };
  Button2->SetVisible(true);

  Memo1 = new TMemo(this, "Memo1");
  Memo1->SetBounds(16, 10, 515, 275);
  // A negative height counts the character without its internal leading: 10 pt at 96 dpi is 10 *
  // 96 / 72 = 13.3, rounded to 13 pixels.
  Memo1->Font.Height = -13;  // 10 pt
  Memo1->Color = clSilver;
  Memo1->ScrollBars = ssVertical;
  Memo1->WordWrap = true;
  Memo1->ReadOnly = false;
  Memo1->TabOrder = 2;
  Memo1->SetLines(text::Faq());
  Memo1->SetVisible(true);

  Label1 = new TLabel(this, "Label1");
  Label1->SetBounds(15, 295, 491, 46);
  // With automatic sizing off the label keeps its 491 by 46 box, which gives the word wrap a fixed
  // width to break at.
  Label1->AutoSize = false;
  Label1->WordWrap = true;
  Label1->Font.Height = -13;  // 10 pt
  Label1->Font.Bold = true;
  Label1->SetCaption(text::kInstruction);
  Label1->SetVisible(true);

  BitBtn1 = new TBitBtn(this, "BitBtn1");
  BitBtn1->SetBounds(469, 373, 76, 22);
  BitBtn1->SetCaption("Print");
  boldButton(BitBtn1);
  BitBtn1->Glyph.SetGraphic(
      platform::DecodeGraphic("print.bmp", installer_art::PrintGlyphFile(), "print glyph"));
  // The print picture holds two images of equal width side by side, one for the enabled button and
  // one for the disabled; a count of 1 would draw both at once.
  BitBtn1->NumGlyphs = 2;
  BitBtn1->TabOrder = 3;
  BitBtn1->OnClick = [this](TComponent* s) { BitBtn1Click(s); };
  BitBtn1->SetVisible(true);

  BitBtn2 = new TBitBtn(this, "BitBtn2");
  // The lowest control: it ends at 469 + 76 = 545 across and 401 + 22 = 423 down, within the
  // client area of 553 by 431. The frame is fixed, so anything placed beyond that could not be
  // brought into view by resizing.
  BitBtn2->SetBounds(469, 401, 76, 22);
  BitBtn2->SetButtonKind(bkOK);
  boldButton(BitBtn2);
  BitBtn2->TabOrder = 4;
  BitBtn2->OnClick = [this](TComponent* s) { BitBtn2Click(s); };
  BitBtn2->SetVisible(true);

  Label2 = new TLabel(this, "Label2");
  Label2->SetBounds(15, 399, 448, 18);
  Label2->AutoSize = false;
  Label2->WordWrap = true;
  Label2->Font.Bold = true;
  Label2->SetVisible(true);

  Image1 = new TImage(this, "Image1");
  Image1->SetBounds(219, 356, 46, 41);
  Image1->SetGraphic(
      platform::DecodeGraphic("vistasetup.ico", installer_art::IconFile(), "vistasetup icon"));
  Image1->SetVisible(true);
}

// Only closes the window: files copied by an earlier "I AGREE" stay where they are.
void TForm1::Button2Click(TComponent*) {
  Close();
}

void TForm1::BitBtn2Click(TComponent*) {
  Close();
}

// Follows the Pascal text file sequence: AssignPrn ties the file to the printer, Rewrite opens it
// for writing, and CloseFile ends the output, so it must come after the last line.
void TForm1::BitBtn1Click(TComponent*) {
  TPrinterTextFile printer;
  AssignPrn(printer);
  Rewrite(printer);
  // Takes the lines as the memo wraps them, not the elements of Faq(), so a long line is broken on
  // paper where it is broken in the window.
  for (const std::string& line : platform::printer::MemoDisplayLines(*Memo1))
    Writeln(printer, line);
  CloseFile(printer);
}

// Looks the window up by name at each call. The result is null when no form has that name or it is
// of another class; InstallScreensaver and CopyInstallFile use it unchecked, so the report window
// must exist before "I AGREE" is clicked. The cast needs the complete class, hence the include of
// ucomplete.h.
ucomplete::TFrmcomplete* TForm1::Report() const {
  return dynamic_cast<ucomplete::TFrmcomplete*>(Application->FindForm("Frmcomplete"));
}

}  // namespace ufirst
