// The Wayland back end's parts that need no compositor: the key codes, the drawn dialogs, what
// a listener says when it drops something, and the choice of the back end. (Where the screen
// lies on an output is the monitors' rule, tested with them.)
#include <gtest/gtest.h>
#include <stdlib.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <filesystem>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/backend/choice/select.h"
#include "platform/backend/wayland/dialogs.h"
#include "platform/backend/wayland/keys.h"
#include "platform/backend/wayland/listeners.h"
#include "platform/base/files.h"
#include "platform/base/install.h"
#include "platform/base/trace.h"
#include "platform/machine/machine.h"

namespace wl = platform::wayland;
using platform::Rect;

// Several symbols share a key. A letter gives the code of its capital, whether typed as a or Q.
// The keypad gives its digit codes without Num Lock too: Home is 0x67 like the 7, Insert 0x60 like
// the 0. Both Enter keys are 0x0D and both Alt keys 0x12. The function keys run on from 0x70, so
// F24 is 0x70 + 23 = 0x87. Symbols with no such key give kUnknownVirtualKey.
TEST(WaylandKeys, SymbolsBecomeTheDesktopsVirtualKeys) {
  struct Case {
    std::uint32_t keysym;
    WPARAM vk;
  };
  const Case cases[] = {
      {XKB_KEY_a, 'A'},
      {XKB_KEY_z, 'Z'},
      {XKB_KEY_Q, 'Q'},
      {XKB_KEY_0, '0'},
      {XKB_KEY_9, '9'},
      {XKB_KEY_F1, 0x70},
      {XKB_KEY_F10, 0x79},
      {XKB_KEY_F24, 0x87},
      {XKB_KEY_KP_0, 0x60},
      {XKB_KEY_KP_9, 0x69},
      {XKB_KEY_KP_Home, 0x67},
      {XKB_KEY_KP_Insert, 0x60},
      {XKB_KEY_KP_Add, 0x6B},
      {XKB_KEY_KP_Enter, 0x0D},
      {XKB_KEY_Return, 0x0D},
      {XKB_KEY_Escape, 0x1B},
      {XKB_KEY_space, 0x20},
      {XKB_KEY_BackSpace, 0x08},
      {XKB_KEY_Tab, 0x09},
      {XKB_KEY_Left, 0x25},
      {XKB_KEY_Down, 0x28},
      {XKB_KEY_Prior, 0x21},
      {XKB_KEY_Delete, 0x2E},
      {XKB_KEY_Shift_L, 0x10},
      {XKB_KEY_Control_R, 0x11},
      {XKB_KEY_Alt_L, 0x12},
      {XKB_KEY_Alt_R, 0x12},
      {XKB_KEY_Meta_L, 0x5B},
      {XKB_KEY_Super_L, 0x5B},
      {XKB_KEY_semicolon, 0xBA},
      {XKB_KEY_apostrophe, 0xDE},
      {XKB_KEY_bracketright, 0xDD},
      {XKB_KEY_XF86AudioMute, wl::kUnknownVirtualKey},
      {XKB_KEY_NoSymbol, wl::kUnknownVirtualKey},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wl::VirtualKeyOfKeysym(c.keysym), c.vk) << std::hex << c.keysym;
}

namespace {

// A key carries both its symbol and the text it types, and the tests set them apart on purpose:
// Escape has no text, while Ctrl with U may come with a control character or with a plain "u".
wl::DialogKey Key(std::uint32_t keysym, std::string text = "", bool shift = false,
                  bool control = false) {
  wl::DialogKey k;
  k.keysym = keysym;
  k.text = std::move(text);
  k.shift = shift;
  k.control = control;
  return k;
}

void Type(wl::DrawnDialog& d, std::string_view text) {
  // Works for plain ASCII, where a character's key symbol has the same number as its code. The
  // cast through unsigned char keeps a byte above 127 from becoming a huge symbol. A character of
  // several bytes has to be sent as one Key with the whole text.
  for (char c : text) d.Key(Key(std::uint32_t(static_cast<unsigned char>(c)), std::string(1, c)));
}

}  // namespace

class WaylandDialogs : public ::testing::Test {
 protected:
  // Handed to each dialog a test makes. As a fixture member it outlives the dialogs, which are
  // locals of the test body.
  wl::TextRenderer text_;
};

TEST_F(WaylandDialogs, ThePasswordFieldTakesTextAndGivesItAsAnsi) {
  auto d = wl::DrawnDialog::Password(text_, 1024, 768);
  Type(*d, "ab");
  d->Key(Key(XKB_KEY_eacute, "\xC3\xA9"));  // é, typed as UTF-8
  // Characters are counted, not bytes: the field has been given four bytes of UTF-8 by now.
  EXPECT_EQ(d->SecretCharacters(), 3u);
  d->Key(Key(XKB_KEY_Delete, "\x7f"));  // control characters type nothing
  // 0x15 is what Ctrl+U sends as text on many layouts, so both the control character and, below,
  // the Control flag must keep a key out of the field.
  d->Key(Key(XKB_KEY_u, "\x15", false, true));
  d->Key(Key(XKB_KEY_u, "u", false, true));  // nor does Ctrl with a letter
  EXPECT_EQ(d->SecretCharacters(), 3u);
  // The two bytes of é come out as the single byte E9. Reading the secret leaves the field as it
  // is, which is why the calls further down still find "ab".
  EXPECT_EQ(d->TakeSecret().View(), "ab\xE9");
  d->Key(Key(XKB_KEY_BackSpace, "\b"));  // the whole character, both bytes
  EXPECT_EQ(d->TakeSecret().View(), "ab");
  d->Key(Key(XKB_KEY_BackSpace, "\b"));
  d->Key(Key(XKB_KEY_BackSpace, "\b"));
  d->Key(Key(XKB_KEY_BackSpace, "\b"));  // on an empty field: nothing
  EXPECT_EQ(d->TakeSecret().View(), "");
  Type(*d, "x y");  // a blank in the field is a character
  EXPECT_EQ(d->TakeSecret().View(), "x y");
  // Nothing typed or erased so far may close the dialog, not even the Backspaces on the empty
  // field.
  EXPECT_FALSE(d->Answered());
  d->Key(Key(XKB_KEY_Return, "\r"));
  EXPECT_TRUE(d->Answered());
  // Answers are the buttons' places from the left: 0 is OK and 1 is Cancel.
  EXPECT_EQ(d->Answer(), 0);
  // Answered: the field takes nothing more.
  Type(*d, "z");
  EXPECT_EQ(d->TakeSecret().View(), "x y");
}

TEST_F(WaylandDialogs, KeysAndClicksAnswerAsOnTheDesktop) {
  struct Case {
    const char* what;
    std::vector<wl::DialogKey> keys;
    int answer;  // -1: still open
  };
  // The focus starts in the field and Tab takes it to OK, to Cancel and back to the field. Space
  // presses the button that has the focus, or types a blank when that is the field. Return means
  // OK wherever the focus is, even on Cancel. Shift+Tab has a symbol of its own, ISO_Left_Tab.
  const std::vector<Case> cases = {
      {"Escape cancels", {Key(XKB_KEY_Escape)}, 1},
      {"Return is OK", {Key(XKB_KEY_KP_Enter)}, 0},
      {"Tab to OK, Space", {Key(XKB_KEY_Tab), Key(XKB_KEY_space, " ")}, 0},
      {"Tab twice to Cancel, Space",
       {Key(XKB_KEY_Tab), Key(XKB_KEY_Tab), Key(XKB_KEY_space, " ")},
       1},
      {"Shift+Tab to Cancel, Return is still OK",
       {Key(XKB_KEY_ISO_Left_Tab, "", true), Key(XKB_KEY_Return)},
       0},
      {"Tab around back to the field, Space types",
       {Key(XKB_KEY_Tab), Key(XKB_KEY_Tab), Key(XKB_KEY_Tab), Key(XKB_KEY_space, " ")},
       -1},
  };
  for (const Case& c : cases) {
    auto d = wl::DrawnDialog::Password(text_, 1024, 768);
    for (const auto& k : c.keys) d->Key(k);
    // Answer() is asked for only once there is one; an open dialog is compared as -1.
    EXPECT_EQ(d->Answered() ? d->Answer() : -1, c.answer) << c.what;
  }
  // Clicks: a press and a release on the same button press it; a release elsewhere does not.
  auto d = wl::DrawnDialog::Password(text_, 1024, 768);
  // The dialog lies in the middle of the screen size it was made with: (1024 - 382) / 2 puts its
  // left edge at 321.
  const Rect b = d->Bounds();
  EXPECT_EQ(b.Width(), 382);
  EXPECT_EQ(b.left, (1024 - b.Width()) / 2);
  EXPECT_EQ(b.top, (768 - b.Height()) / 2);
  // The middle of OK, counted inwards from the right edge: a frame of 1, a margin of 12, Cancel's
  // width of 90, a gap of 12 and half of OK's own 90. With the right edge at 703 that is 543.
  // Upwards it is the frame, the margin and half a button's height of 26.
  const int okX = b.right - 1 - 12 - 90 - 12 - 45, buttonY = b.bottom - 1 - 12 - 13;
  d->Press(okX, buttonY);
  d->Release(okX, buttonY - 100);
  EXPECT_FALSE(d->Answered());
  // 100 pixels to the right is 643, inside Cancel, which spans 600 to 690. The press given up just
  // before must not stand in the way of this one.
  d->Press(okX + 100, buttonY);  // Cancel
  d->Release(okX + 100, buttonY);
  EXPECT_EQ(d->Answer(), 1);
}

TEST_F(WaylandDialogs, AMessageBoxsEscapeIsItsCancelElseItsLastButton) {
  // Cancel is found by its caption, and closing the box counts the same as Escape. In this request
  // it is also the last button.
  platform::forms::MessageBoxRequest request{
      "confirmation", "Confirm", "Go on?", {"&OK", "Cancel"}};
  auto ask = wl::DrawnDialog::MessageBox(text_, request, 1024, 768);
  ask->Key(Key(XKB_KEY_Escape));
  EXPECT_EQ(ask->Answer(), 1);
  EXPECT_EQ(ask->CloseAnswer(), 1);
  // With no Cancel among the captions the last button takes its place, while Return still picks
  // the first. Each check needs a new dialog, since one that has been answered is finished.
  request.buttons = {"Yes", "No"};
  auto yesNo = wl::DrawnDialog::MessageBox(text_, request, 1024, 768);
  EXPECT_EQ(yesNo->CloseAnswer(), 1);
  yesNo->Key(Key(XKB_KEY_Return));
  EXPECT_EQ(yesNo->Answer(), 0);
  request.buttons = {};
  auto plain = wl::DrawnDialog::MessageBox(text_, request, 1024, 768);
  plain->Key(Key(XKB_KEY_space, " "));  // the focused (only) button
  EXPECT_EQ(plain->Answer(), 0);
  // Typing into a box without a field changes nothing.
  auto other = wl::DrawnDialog::MessageBox(text_, request, 1024, 768);
  // The result tells whether the key changed anything, and here it did not.
  EXPECT_FALSE(other->Key(Key(XKB_KEY_a, "a")));
  EXPECT_FALSE(other->Answered());
}

TEST_F(WaylandDialogs, ADialogDrawsInsideItsBoundsOnly) {
  // One flat colour fills the picture first, so any pixel that differs afterwards was drawn by the
  // dialog.
  std::vector<std::uint32_t> pixels(size_t(640) * 480, 0x123456);
  const wl::PixelTarget target{pixels.data(), 640, 480, 640};
  auto d = wl::DrawnDialog::Password(text_, 640, 480);
  Type(*d, "abc");
  d->Draw(target, target.Bounds());
  const Rect b = d->Bounds();
  size_t changedInside = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool inside = x >= b.left && x < b.right && y >= b.top && y < b.bottom;
      const bool changed = pixels[size_t(y) * 640 + size_t(x)] != 0x123456;
      if (!inside) {
        ASSERT_FALSE(changed) << x << "," << y;
      }
      changedInside += changed;
    }
  // The dialog is opaque: it covers its whole rectangle, with no pixel left in the background
  // colour. A colour of the dialog equal to 0x123456 would break this count.
  EXPECT_EQ(changedInside, size_t(b.Width()) * size_t(b.Height()));
  // The title bar's colour just below the frame.
  EXPECT_EQ(pixels[size_t(b.top + 3) * 640 + size_t(b.right - 4)], 0x2f5a8au);
  // Drawn through a clip, it leaves the rest alone.
  std::fill(pixels.begin(), pixels.end(), 0x123456);
  // The clip is the 10 by 10 corner of the dialog. The pixel 11 in and 11 down lies within the
  // dialog but outside the clip and must keep the colour it was just refilled with; the one at 5
  // and 5 must be drawn.
  d->Draw(target, Rect{b.left, b.top, b.left + 10, b.top + 10});
  EXPECT_EQ(pixels[size_t(b.top + 11) * 640 + size_t(b.left + 11)], 0x123456u);
  EXPECT_NE(pixels[size_t(b.top + 5) * 640 + size_t(b.left + 5)], 0x123456u);
}

TEST_F(WaylandDialogs, AtScale2EveryLengthIsTwiceAsManyPixels) {
  auto one = wl::DrawnDialog::Password(text_, 1024, 768);
  // The screen is doubled along with the scale, so the centred position doubles too and can be
  // compared directly.
  auto two = wl::DrawnDialog::Password(text_, 2048, 1536, 2);
  const Rect a = one->Bounds(), b = two->Bounds();
  EXPECT_EQ(b.Width(), 2 * a.Width());
  EXPECT_EQ(b.Height(), 2 * a.Height());
  EXPECT_EQ(b.left, 2 * a.left);
  EXPECT_EQ(b.top, 2 * a.top);
  // The title bar: 26 rows at scale 1, 52 at scale 2, below a frame of 1 and 2.
  for (auto [d, w, h, frame, title] :
       {std::tuple{one.get(), 1024, 768, 1, 26}, std::tuple{two.get(), 2048, 1536, 2, 52}}) {
    std::vector<std::uint32_t> pixels(size_t(w) * size_t(h), 0);
    const wl::PixelTarget target{pixels.data(), w, h, w};
    d->Draw(target, target.Bounds());
    const Rect r = d->Bounds();
    // Three frame widths in from the right edge, past the frame and within the title bar at both
    // scales.
    const int x = r.right - 3 * frame;
    auto at = [&](int y) { return pixels[size_t(y) * size_t(w) + size_t(x)]; };
    // The four rows checked are the title bar's first and last and their neighbours outside. At
    // scale 2 it fills rows 2 to 53 of the dialog, so rows 1 and 54 must have another colour.
    EXPECT_NE(at(r.top + frame - 1), 0x2f5a8au) << w;
    EXPECT_EQ(at(r.top + frame), 0x2f5a8au) << w;
    EXPECT_EQ(at(r.top + frame + title - 1), 0x2f5a8au) << w;
    EXPECT_NE(at(r.top + frame + title), 0x2f5a8au) << w;
  }
  // Clicks land where the buttons are drawn: Cancel at its scaled place.
  const Rect c = two->Bounds();
  // Cancel's middle at scale 1 is 12 + 45 from the right and 12 + 13 from the bottom, doubled here
  // to 114 and 50 pixels. The frame is left out, which a button this large allows.
  EXPECT_TRUE(two->Press(c.right - 2 * (12 + 45), c.bottom - 2 * (12 + 13)));
  EXPECT_TRUE(two->Release(c.right - 2 * (12 + 45), c.bottom - 2 * (12 + 13)));
  EXPECT_EQ(two->Answer(), 1);
}

TEST(WaylandListeners, WhatACallbackDropsIsSaidInOneLine) {
  // Derived from nothing, so it has no what() to print and must come out as "an unknown error".
  struct NotAStandardException {};
  const std::string program = platform::ProgramName();
  ::testing::internal::CaptureStderr();
  try {
    throw std::bad_alloc();
  } catch (...) {
    // SayDropped gets no exception as an argument and takes the one being handled, so it has to be
    // called inside the catch block.
    wl::SayDropped("a key");
  }
  try {
    throw NotAStandardException{};
  } catch (...) {
    wl::SayDropped("a turn of the wheel");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            program + ": the Wayland back end dropped a key: std::bad_alloc\n" + program +
                ": the Wayland back end dropped a turn of the wheel: an unknown error\n");
}

TEST(WaylandChoice, OnlyTheDisplayRunsOnWaylandAndAMissingCompositorSaysSo) {
  // The string's own buffer is given to mkdtemp, which writes the folder's final name into it; the
  // paths below are built from that name.
  std::string pattern = (std::filesystem::temp_directory_path() / "vista_choice.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  platform::Machine machine(platform::JoinPath(pattern, "machine"));
  platform::Trace trace("");
  // Nothing is made at this path in the new folder, so connecting fails the same way whether or
  // not the machine running the test has a compositor.
  const std::string socket = platform::JoinPath(pattern, "no-compositor");
  struct Case {
    const char* name;
    bool displayOnly;
    const char* says;
  };
  // An empty name leaves the choice to OpenBackend, and "wayland" demands that back end. Either
  // way the display gets as far as trying to connect, while a program that is more than the
  // display is turned away with a message that depends on whether Wayland was asked for by name.
  const Case cases[] = {
      {"", true, "cannot connect to the Wayland display"},
      {"wayland", true, "cannot connect to the Wayland display"},
      {"wayland", false, "this program needs an X display (Xwayland)"},
      {"", false, "only the display (/S) runs on Wayland"},
  };
  for (const Case& c : cases) {
    platform::BackendChoice choice;
    choice.name = c.name;
    choice.waylandDisplay = socket;
    choice.displayOnly = c.displayOnly;
    std::string error;
    EXPECT_EQ(platform::OpenBackend(choice, machine, trace, &error), nullptr) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  // With a script and no display at all the run is headless, display or not.
  platform::BackendChoice scripted;
  // An empty socket name, together with a script, is what leads to the headless run, so this is
  // the one call here that must return a back end.
  scripted.waylandDisplay = "";
  scripted.hasScript = true;
  scripted.scriptText = "end 10\n";
  scripted.displayOnly = true;
  std::string error;
  EXPECT_NE(platform::OpenBackend(scripted, machine, trace, &error), nullptr) << error;
  // With an error code passed in, remove_all reports a failed clean-up there and does not throw.
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
}
