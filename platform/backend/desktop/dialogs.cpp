#include "platform/backend/desktop/dialogs.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Secret_Input.H>
#include <string.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/backend/desktop/desktop.h"
#include "platform/backend/desktop/text.h"
#include "platform/backend/desktop/window.h"
#include "platform/backend/desktop/xlib.h"
#include "platform/base/strings.h"
#include "platform/forms/forms.h"
#include "platform/forms/filedialogs.h"

namespace platform::desktop {

namespace {

constexpr int kMargin = 12;
constexpr int kButtonHeight = 26;
constexpr int kFontSize = 14;

// A dialog that is answered once: by a button, the close box or Escape.
class AnsweredDialog : public DialogWindow {
 public:
  AnsweredDialog(DesktopBackend& backend, int width, int height, const std::string& title,
                 int closeAnswer)
      : DialogWindow(backend, width, height, title), closeAnswer_(closeAnswer) {
    callback(&AnsweredDialog::Closed);
  }
  bool Answered() const { return answer_ >= 0; }
  int Answer() const { return answer_; }
  virtual void SetAnswer(int answer) { answer_ = answer; }
  // Before each wait of its loop.
  virtual void EachTurn() {}

  static void ButtonPressed(Fl_Widget* button, void* index) {
    // The button's index travels in the callback's user data pointer, so no per-button object is
    // needed.
    if (auto* dialog = dynamic_cast<AnsweredDialog*>(button->window()))
      dialog->SetAnswer(int(reinterpret_cast<std::intptr_t>(index)));
  }

 private:
  // The close box and Escape.
  static void Closed(Fl_Widget* window, void*) {
    auto* dialog = static_cast<AnsweredDialog*>(window);
    // Sets the answer directly instead of through SetAnswer, so a derived dialog's check cannot
    // keep the window from closing.
    dialog->answer_ = dialog->closeAnswer_;
  }
  int closeAnswer_;
  int answer_ = -1;
};

// The loop of a dialog: ticks and repaints go on while it is open. A message box belongs to
// the form library and its loop passes the application's hook; the system's dialogs dispatch
// without it. A program that ends meanwhile closes the dialog unanswered.
void RunModalLoop(DesktopBackend& backend, AnsweredDialog& dialog, bool throughHook) {
  dialog.ShowModal();
  while (!dialog.Answered() && !Application->Terminated()) {
    dialog.EachTurn();
    backend.PresentPending();
    backend.WaitUntil(Application->NextTimerDueMs());
    if (dialog.Answered()) break;
    if (throughHook)
      Application->ProcessMessages();
    else
      Application->DispatchWaitingWithoutHook();
  }
  dialog.CloseModal();
}

// The icon of a message box kind: a round sign with a letter, coloured by kind.
void StyleIcon(Fl_Box& icon, const std::string& kind, DialogScale scale) {
  icon.box(FL_OVAL_BOX);
  icon.labelfont(FL_TIMES_BOLD);
  icon.labelsize(scale.FontOf(30));
  icon.labelcolor(FL_WHITE);
  if (kind == "warning") {
    icon.copy_label("!");
    icon.color(fl_rgb_color(230, 170, 0));
  } else if (kind == "error" || kind == "exception") {
    icon.copy_label("X");
    icon.color(fl_rgb_color(200, 30, 30));
  } else if (kind == "confirmation") {
    icon.copy_label("?");
    icon.color(fl_rgb_color(40, 90, 190));
  } else {
    icon.copy_label("i");
    icon.color(fl_rgb_color(40, 90, 190));
  }
}

// The answer for a box closed without a button: Cancel if there is one, else the last button. Yes,
// No, Cancel gives 2; Yes, No gives 1; a lone OK gives 0.
int CloseAnswerOf(const std::vector<std::string>& buttons) {
  for (size_t i = 0; i < buttons.size(); ++i)
    if (AsciiIEquals(WithoutAccessMarks(buttons[i]), "Cancel")) return int(i);
  return buttons.empty() ? 0 : int(buttons.size()) - 1;
}

// The text typed into a masked field, as the programs' ANSI bytes; the field is wiped.
SecretString TakeSecret(Fl_Secret_Input& field) {
  // Only reads the field. The password dialogs call WipeField afterwards, and in that order, since
  // wiping empties the text.
  const char* value = field.value();
  const size_t size = value ? size_t(field.size()) : 0;
  std::string text;
  text.reserve(std::max<size_t>(size, 32));  // on the heap: a move hands over this buffer
  AnsiFromUtf8(std::string_view(value ? value : "", size), text);
  SecretString secret(std::move(text));
  return secret;
}

// Overwrites the characters where they lie before resetting the field, because setting an empty
// value need not clear the old bytes. explicit_bzero is used since a compiler may drop a plain
// memset whose result is not read.
void WipeField(Fl_Secret_Input& field) {
  if (field.size() > 0 && field.value())
    explicit_bzero(const_cast<char*>(field.value()), size_t(field.size()));
  field.value("");
}

// Sizes are compared first, so memcmp stays within both texts. Two empty fields count as equal, so
// a blank new password with a blank confirmation is accepted.
bool SameText(const Fl_Secret_Input& a, const Fl_Secret_Input& b) {
  return a.size() == b.size() && std::memcmp(a.value(), b.value(), size_t(a.size())) == 0;
}

}  // namespace

int RunMessageBox(DesktopBackend& backend, const forms::MessageBoxRequest& request) {
  // Sized as the design's at the dialogs' scale.
  const DialogScale scale = backend.Scale();
  const int margin = scale.Of(kMargin), buttonHeight = scale.Of(kButtonHeight);
  const int fontSize = scale.FontOf(kFontSize);
  std::vector<std::string> captions;
  for (const auto& b : request.buttons) captions.push_back(Utf8FromAnsi(WithoutAccessMarks(b)));
  if (captions.empty()) captions.push_back("OK");
  const std::string text = Utf8FromAnsi(request.text);

  fl_font(FL_HELVETICA, fontSize);
  int textWidth = scale.Of(420), textHeight = 0;
  fl_measure(text.c_str(), textWidth, textHeight, 0);
  textWidth = std::max(textWidth, scale.Of(120));
  textHeight = std::max(textHeight, scale.Of(40));
  std::vector<int> widths;
  int row = 0;
  for (const auto& c : captions) {
    int bw = 0, bh = 0;
    fl_measure(c.c_str(), bw, bh, 0);
    widths.push_back(std::max(scale.Of(80), bw + scale.Of(24)));
    row += widths.back();
  }
  row += int(captions.size() - 1) * scale.Of(8);
  const int iconSize = scale.Of(44);
  const int width = std::max(margin * 3 + iconSize + textWidth, row + 2 * margin);
  const int height = margin * 3 + std::max(iconSize, textHeight) + buttonHeight;

  AnsweredDialog dialog(backend, width, height, Utf8FromAnsi(request.title),
                        CloseAnswerOf(captions));
  auto* icon = new Fl_Box(margin, margin, iconSize, iconSize);
  StyleIcon(*icon, request.kind, scale);
  auto* message =
      new Fl_Box(margin * 2 + iconSize, margin, textWidth, std::max(iconSize, textHeight));
  message->copy_label(text.c_str());
  message->labelsize(fontSize);
  message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  int x = (width - row) / 2;
  const int y = height - margin - buttonHeight;
  for (size_t i = 0; i < captions.size(); ++i) {
    Fl_Button* button = i == 0 ? new Fl_Return_Button(x, y, widths[i], buttonHeight)
                               : new Fl_Button(x, y, widths[i], buttonHeight);
    button->copy_label(captions[i].c_str());
    button->labelsize(fontSize);
    button->callback(&AnsweredDialog::ButtonPressed, reinterpret_cast<void*>(std::intptr_t(i)));
    x += widths[i] + scale.Of(8);
  }
  dialog.end();
  RunModalLoop(backend, dialog, /*throughHook=*/true);
  return dialog.Answered() ? dialog.Answer() : CloseAnswerOf(captions);
}

namespace {

// A password dialog's layout: the design's, at the dialogs' scale.
struct Layout {
  DialogScale scale;
  // A widget at the design's x, y, width, height.
  template <typename Widget, typename... Rest>
  Widget* Add(int x, int y, int w, int h, Rest... rest) const {
    const Rect r = scale.Of(Rect{x, y, x + w, y + h});
    return new Widget(r.left, r.top, r.Width(), r.Height(), rest...);
  }
  // A text at the design's size.
  template <typename Widget>
  Widget* Sized(Widget* widget) const {
    widget->labelsize(scale.FontOf(kFontSize));
    return widget;
  }
};

// OK (answer 0, also Return) and Cancel (answer 1) at the bottom right of a password dialog of
// the design's `width` x `height`.
void AddOkCancel(const Layout& at, int width, int height) {
  auto* ok = at.Sized(at.Add<Fl_Return_Button>(
      width - 2 * kMargin - 180, height - kMargin - kButtonHeight, 90, kButtonHeight, "OK"));
  ok->callback(&AnsweredDialog::ButtonPressed, reinterpret_cast<void*>(std::intptr_t(0)));
  auto* cancel = at.Sized(at.Add<Fl_Button>(width - kMargin - 90, height - kMargin - kButtonHeight,
                                            90, kButtonHeight, "Cancel"));
  cancel->callback(&AnsweredDialog::ButtonPressed, reinterpret_cast<void*>(std::intptr_t(1)));
}

// A prompt above a field.
void AddPrompt(const Layout& at, int y, int width, const char* text) {
  auto* prompt = at.Sized(at.Add<Fl_Box>(kMargin, y, width - 2 * kMargin, 20, text));
  prompt->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
}

// A masked field of the design's height 28.
Fl_Secret_Input* AddField(const Layout& at, int y, int width) {
  auto* field = at.Add<Fl_Secret_Input>(kMargin, y, width - 2 * kMargin, 28);
  field->textsize(at.scale.FontOf(kFontSize));
  return field;
}

}  // namespace

namespace {

// The password dialog says so while another program holds the keyboard (the display takes it
// for the dialog as soon as that program lets go).
class PasswordDialog : public AnsweredDialog {
 public:
  PasswordDialog(DesktopBackend& backend, int width, int height)
      : AnsweredDialog(backend, width, height, dialog_text::kPasswordTitle, 1) {}
  Fl_Box* status = nullptr;
  void EachTurn() override {
    const char* text = Backend().Front().KeyboardElsewhere() ? dialog_text::kKeyboardElsewhere : "";
    if (std::strcmp(status->label() ? status->label() : "", text) == 0) return;
    status->label(text);
    redraw();
  }
};

// A status line of a password dialog: our own texts, in red.
Fl_Box* AddStatus(const Layout& at, int y, int width) {
  auto* status = at.Sized(at.Add<Fl_Box>(kMargin, y, width - 2 * kMargin, 20));
  status->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  status->labelcolor(fl_rgb_color(180, 20, 20));
  return status;
}

}  // namespace

std::optional<SecretString> RunPasswordDialog(DesktopBackend& backend) {
  constexpr int kWidth = 380, kHeight = 132;
  const Layout at{backend.Scale()};
  PasswordDialog dialog(backend, at.scale.Of(kWidth), at.scale.Of(kHeight));
  AddPrompt(at, kMargin, kWidth, dialog_text::kPasswordPrompt);
  auto* field = AddField(at, kMargin + 24, kWidth);
  dialog.status = AddStatus(at, kMargin + 54, kWidth);
  AddOkCancel(at, kWidth, kHeight);
  dialog.end();
  field->take_focus();
  RunModalLoop(backend, dialog, /*throughHook=*/false);
  std::optional<SecretString> result;
  if (dialog.Answered() && dialog.Answer() == 0) result = TakeSecret(*field);
  WipeField(*field);
  return result;
}

namespace {

// The password-change dialog stays open while the new password and its confirmation differ.
class NewPasswordDialog : public AnsweredDialog {
 public:
  NewPasswordDialog(DesktopBackend& backend, int width, int height)
      : AnsweredDialog(backend, width, height, dialog_text::kNewPasswordTitle, 1) {}
  Fl_Secret_Input* old = nullptr;  // only when a password is set
  // These two and the status line must be set before the loop starts, because SetAnswer uses them
  // without a null check.
  Fl_Secret_Input* first = nullptr;
  Fl_Secret_Input* second = nullptr;
  Fl_Box* status = nullptr;
  void SetAnswer(int answer) override {
    // Only OK is checked; Cancel passes with differing texts. On a mismatch no answer is stored,
    // so the loop goes on with both fields emptied for another try.
    if (answer == 0 && !SameText(*first, *second)) {
      status->label(dialog_text::kMismatch);
      WipeField(*first);
      WipeField(*second);
      first->take_focus();
      redraw();
      return;
    }
    AnsweredDialog::SetAnswer(answer);
  }
};

}  // namespace

std::optional<system::PasswordChange> RunNewPasswordDialog(DesktopBackend& backend, bool askOld) {
  constexpr int kWidth = 380, kRow = 58;
  const int fields = askOld ? 3 : 2;
  const int height = kMargin + fields * kRow + 20 + kMargin + kButtonHeight + kMargin;
  const Layout at{backend.Scale()};
  NewPasswordDialog dialog(backend, at.scale.Of(kWidth), at.scale.Of(height));
  const char* prompts[3] = {dialog_text::kOldPasswordPrompt, dialog_text::kNewPasswordPrompt,
                            dialog_text::kConfirmPrompt};
  Fl_Secret_Input** targets[3] = {&dialog.old, &dialog.first, &dialog.second};
  int y = kMargin;
  for (int k = askOld ? 0 : 1; k < 3; ++k) {
    AddPrompt(at, y, kWidth, prompts[k]);
    *targets[k] = AddField(at, y + 22, kWidth);
    y += kRow;
  }
  dialog.status = AddStatus(at, y, kWidth);
  AddOkCancel(at, kWidth, height);
  dialog.end();
  (dialog.old ? dialog.old : dialog.first)->take_focus();
  RunModalLoop(backend, dialog, /*throughHook=*/false);
  std::optional<system::PasswordChange> result;
  if (dialog.Answered() && dialog.Answer() == 0) {
    result.emplace();
    if (dialog.old) result->oldPassword = TakeSecret(*dialog.old);
    result->newPassword = TakeSecret(*dialog.first);
  }
  for (Fl_Secret_Input* field : {dialog.old, dialog.first, dialog.second})
    if (field) WipeField(*field);
  return result;
}

namespace {

// A pattern of the form library as the chooser's (which matches without regard to case, as
// Windows does): without the characters of the chooser's own syntax.
std::string ChooserPattern(const std::string& pattern) {
  // On Windows this pattern means every file, but the chooser would match only names containing a
  // dot.
  if (pattern == "*.*") return "*";
  std::string out;
  for (char c : pattern)
    if (c != '(' && c != ')' && c != '\t' && c != '{' && c != '}' && c != ',' && c != '|') out += c;
  return out;
}

}  // namespace

// Builds tab-separated entries of the form "description (pattern)". A description "Text (*.txt)"
// with the patterns *.txt and *.log becomes "Text ({*.txt,*.log})"; an empty result makes the
// caller pass no filter.
std::string ChooserFilter(const std::string& filter) {
  std::string out;
  for (const TFileFilterChoice& choice : ParseFileFilter(filter)) {
    // The description without the pattern list it usually repeats in parentheses: the chooser
    // shows its own.
    std::string description = Utf8FromAnsi(choice.description);
    if (size_t open = description.find('('); open != std::string::npos) description.resize(open);
    // A tab or closing parenthesis left in the description would be read as the chooser's own
    // syntax.
    for (char& c : description)
      if (c == '\t' || c == ')') c = ' ';
    while (!description.empty() && description.back() == ' ') description.pop_back();
    std::string patterns;
    for (const std::string& p : choice.patterns) {
      if (!patterns.empty()) patterns += ',';
      patterns += ChooserPattern(p);
    }
    if (choice.patterns.size() > 1) patterns = "{" + patterns + "}";
    if (!out.empty()) out += '\t';
    out += description + " (" + patterns + ")";
  }
  return out;
}

std::optional<std::string> RunFileChooser(DesktopBackend& backend, const std::string& title,
                                          const std::string& filter) {
  const std::string chooserTitle = title.empty() ? dialog_text::kOpenTitle : Utf8FromAnsi(title);
  const std::string chooserFilter = ChooserFilter(filter);
  Fl_File_Chooser chooser(".", chooserFilter.empty() ? nullptr : chooserFilter.c_str(),
                          Fl_File_Chooser::SINGLE, chooserTitle.c_str());
  chooser.preview(0);
  chooser.show();
  // The chooser is no AnsweredDialog, so its being shown stands for being unanswered.
  while (chooser.shown()) {
    if (Application->Terminated()) {
      chooser.hide();
      return std::nullopt;
    }
    backend.PresentPending();
    backend.WaitUntil(Application->NextTimerDueMs());
    if (!chooser.shown()) break;
    Application->DispatchWaitingWithoutHook();
  }
  const char* chosen = chooser.count() > 0 ? chooser.value() : nullptr;
  if (!chosen || !*chosen) return std::nullopt;
  // Copied, because the name belongs to the chooser, which is destroyed on return.
  return std::string(chosen);
}

}  // namespace platform::desktop
