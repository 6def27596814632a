/*
 * Lays out, operates and paints two dialogs, a message box and a masked password prompt. The
 * factory functions compute the rectangles once, in screen pixels; Key, Press and Release then
 * change the focus, the pressed button, the typed text and the answer, and Draw paints from that
 * state without altering it. An answer is a button's index, and once it is set further keys and
 * presses are ignored. The focus counts the field first, so with a field present button i has
 * focus i + 1.
 */
#include "platform/backend/wayland/dialogs.h"

#include <string.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <cmath>

#include "platform/base/codepage.h"
#include "platform/base/strings.h"

namespace platform::wayland {

namespace {

// These sizes are logical pixels and must go through ScaledPixels or Px before they are added to
// screen coordinates.
constexpr int kMargin = 12;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 26;
constexpr int kFontSize = 14;
constexpr int kTitleHeight = 26;
constexpr int kFrame = 1;

constexpr std::uint32_t kFrameColor = 0x404040;
constexpr std::uint32_t kTitleColor = 0x2f5a8a;
constexpr std::uint32_t kBodyColor = 0xe4e4e4;
constexpr std::uint32_t kButtonColor = 0xf4f4f4;
constexpr std::uint32_t kPressedColor = 0xc8c8c8;
constexpr std::uint32_t kEdgeColor = 0x707070;
constexpr std::uint32_t kFocusColor = 0x2f5a8a;
constexpr std::uint32_t kTextColor = 0x000000;
constexpr std::uint32_t kWhite = 0xffffff;

// `v` logical pixels at `scale` pixels a logical pixel.
int ScaledPixels(int v, double scale) {
  // Rounds to the nearest pixel, so at scale 1.25 a length of 26 (32.5) becomes 33. A sum rounded
  // whole can differ from its rounded parts: at 1.3, 24 and 28 give 31 + 36 = 67, but 52 gives 68.
  return int(std::lround(v * scale));
}

// A caption as a label shows it: "&&" is a literal "&", a single "&" marks the access key.
std::string WithoutAccessMarks(std::string_view caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    // Skips the mark and takes the next byte as it is: "&Yes" gives "Yes" and "A&&B" gives "A&B".
    // A lone "&" at the very end is kept.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

}  // namespace

MaskedText::MaskedText() {
  text_.reserve(64);  // on the heap from the start: growing moves it, and the old one is wiped
}

MaskedText::~MaskedText() {
  Clear();
}

void MaskedText::Append(std::string_view utf8) {
  // Left to itself, append would free the old buffer unwiped when it grows, so growth is done by
  // hand: copy, wipe, swap. With a capacity of 64 and 60 bytes used, 5 more ask for max(128, 65) =
  // 128.
  if (text_.size() + utf8.size() > text_.capacity()) {
    std::string bigger;
    bigger.reserve(std::max(text_.capacity() * 2, text_.size() + utf8.size()));
    bigger.append(text_);
    Clear();
    text_.swap(bigger);
  }
  text_.append(utf8);
}

void MaskedText::DeleteLast() {
  if (text_.empty()) return;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the character's first byte. For "a€", 4
  // bytes long, keep goes 3, 2, 1, and the three bytes of the euro sign are removed.
  size_t keep = text_.size() - 1;
  while (keep > 0 && (static_cast<unsigned char>(text_[keep]) & 0xC0) == 0x80) --keep;
  // Wiped before the resize, which shortens the string but would leave most of the removed bytes
  // in the buffer.
  explicit_bzero(text_.data() + keep, text_.size() - keep);
  text_.resize(keep);
}

void MaskedText::Clear() {
  // The wipe has to come first, while size() still tells how many bytes are in use.
  if (!text_.empty()) explicit_bzero(text_.data(), text_.size());
  text_.clear();
}

// Counts the bytes that begin a character, so a two-byte "é" counts as one. Draw relies on this
// for the number of bullets.
size_t MaskedText::Characters() const {
  size_t n = 0;
  for (unsigned char c : text_)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

SecretString MaskedText::Take() const {
  std::string ansi;
  ansi.reserve(std::max<size_t>(text_.size(), 32));  // on the heap: a move hands it over
  AnsiFromUtf8(text_, ansi);
  return SecretString(std::move(ansi));
}

DrawnDialog::DrawnDialog(TextRenderer& text, std::string title, int width, int height,
                         int screenWidth, int screenHeight, double scale)
    : text_(text), title_(std::move(title)), scale_(scale) {
  // The width and height passed in are the client area's, already in screen pixels; frame and
  // title bar are added around it. At scale 1 a client of 380 x 132 makes a dialog of 382 x 160,
  // which on a 1920 x 1080 screen starts at 769, 460.
  const int w = width + 2 * Px(kFrame), h = height + Px(kTitleHeight) + 2 * Px(kFrame);
  const int left = (screenWidth - w) / 2, top = (screenHeight - h) / 2;
  bounds_ = Rect{left, top, left + w, top + h};
  client_ = Rect{left + Px(kFrame), top + Px(kFrame) + Px(kTitleHeight), left + Px(kFrame) + width,
                 top + Px(kFrame) + Px(kTitleHeight) + height};
}

DrawnDialog::~DrawnDialog() = default;

std::unique_ptr<DrawnDialog> DrawnDialog::MessageBox(TextRenderer& text,
                                                     const forms::MessageBoxRequest& request,
                                                     int screenWidth, int screenHeight,
                                                     double scale) {
  const auto px = [scale](int v) { return ScaledPixels(v, scale); };
  std::vector<std::string> captions;
  for (const auto& b : request.buttons) captions.push_back(Utf8FromAnsi(WithoutAccessMarks(b)));
  // There must be at least one button: with none, closeAnswer_ would come out as -1, which counts
  // as unanswered, and Escape could not end the dialog.
  if (captions.empty()) captions.push_back("OK");
  const std::vector<std::string> lines =
      text.Wrap(Utf8FromAnsi(request.text), px(420), px(kFontSize), false);
  int textWidth = px(120);
  for (const auto& l : lines)
    textWidth = std::max(textWidth, text.Measure(l, px(kFontSize), false));
  const int lineHeight = text.LineHeight(px(kFontSize), false);
  const int textHeight = std::max(px(40), int(lines.size()) * lineHeight);
  std::vector<int> widths;
  int row = 0;
  for (const auto& c : captions) {
    widths.push_back(std::max(px(80), text.Measure(c, px(kFontSize), false) + px(24)));
    row += widths.back();
  }
  // Gaps stand between buttons only: two of the least width at scale 1 make 80 + 80 + 8 = 168.
  row += int(captions.size() - 1) * px(8);
  constexpr int kIcon = 44;
  // The wider of two rows decides: icon and text with three margins, or the buttons with two. At
  // scale 1, a text of the least width gives 36 + 44 + 120 = 200 and a button row of 168 gives
  // 192, so the client is 200 wide.
  const int width = std::max(px(kMargin) * 3 + px(kIcon) + textWidth, row + 2 * px(kMargin));
  const int height = px(kMargin) * 3 + std::max(px(kIcon), textHeight) + px(kButtonHeight);

  std::unique_ptr<DrawnDialog> d(new DrawnDialog(text, Utf8FromAnsi(request.title), width, height,
                                                 screenWidth, screenHeight, scale));
  const Rect& c = d->client_;
  d->iconBounds_ = Rect{c.left + px(kMargin), c.top + px(kMargin), c.left + px(kMargin) + px(kIcon),
                        c.top + px(kMargin) + px(kIcon)};
  const std::string& kind = request.kind;
  if (kind == "warning") {
    d->icon_ = "!";
    d->iconColor_ = 0xe6aa00;
  } else if (kind == "error" || kind == "exception") {
    d->icon_ = "X";
    d->iconColor_ = 0xc81e1e;
  } else if (kind == "confirmation") {
    d->icon_ = "?";
    d->iconColor_ = 0x285abe;
  } else {
    d->icon_ = "i";
    d->iconColor_ = 0x285abe;
  }
  // The text beside the icon, in the middle of its height when it is shorter.
  int y =
      c.top + px(kMargin) + (std::max(px(kIcon), textHeight) - int(lines.size()) * lineHeight) / 2;
  for (const auto& l : lines) {
    d->lines_.push_back(Line{l, c.left + px(kMargin) * 2 + px(kIcon), y});
    y += lineHeight;
  }
  int x = c.left + (width - row) / 2;
  const int by = c.bottom - px(kMargin) - px(kButtonHeight);
  for (size_t i = 0; i < captions.size(); ++i) {
    d->buttons_.push_back(Button{captions[i], Rect{x, by, x + widths[i], by + px(kButtonHeight)}});
    x += widths[i] + px(8);
  }
  // The last button is the fallback for Escape, and the first one captioned "Cancel" in any letter
  // case replaces it. Yes, No, Cancel gives 2; Yes, No gives 1. The access marks are already gone
  // from the captions, so "&Cancel" matches too.
  d->closeAnswer_ = int(captions.size()) - 1;
  for (size_t i = 0; i < captions.size(); ++i)
    if (AsciiIEquals(captions[i], "Cancel")) {
      d->closeAnswer_ = int(i);
      break;
    }
  return d;
}

std::unique_ptr<DrawnDialog> DrawnDialog::Password(TextRenderer& text, int screenWidth,
                                                   int screenHeight, double scale) {
  const auto px = [scale](int v) { return ScaledPixels(v, scale); };
  constexpr int kWidth = 380, kHeight = 132;
  // The constructor expects pixels, so the logical size is scaled here.
  std::unique_ptr<DrawnDialog> d(new DrawnDialog(text, dialog_text::kPasswordTitle, px(kWidth),
                                                 px(kHeight), screenWidth, screenHeight, scale));
  const Rect& c = d->client_;
  d->lines_.push_back(
      Line{dialog_text::kPasswordPrompt, c.left + px(kMargin), c.top + px(kMargin)});
  // At scale 1 the field begins 36 below the client's top, leaving 24 for the prompt, and is 28
  // high.
  d->field_ = Rect{c.left + px(kMargin), c.top + px(kMargin) + px(24), c.right - px(kMargin),
                   c.top + px(kMargin) + px(24 + 28)};
  const int by = c.bottom - px(kMargin) - px(kButtonHeight);
  // Both buttons are placed from the right edge. At scale 1, in a client 380 wide, OK starts at
  // 380 - 24 - 180 = 176 and Cancel at 380 - 12 - 90 = 278, which leaves 12 between them.
  const int okLeft = c.right - 2 * px(kMargin) - 2 * px(kButtonWidth);
  const int cancelLeft = c.right - px(kMargin) - px(kButtonWidth);
  d->buttons_.push_back(
      Button{"OK", Rect{okLeft, by, okLeft + px(kButtonWidth), by + px(kButtonHeight)}});
  d->buttons_.push_back(Button{
      "Cancel", Rect{cancelLeft, by, cancelLeft + px(kButtonWidth), by + px(kButtonHeight)}});
  // Must stay the index of Cancel in buttons_, as Escape answers with it.
  d->closeAnswer_ = 1;
  return d;
}

int DrawnDialog::Px(int v) const {
  return ScaledPixels(v, scale_);
}

int DrawnDialog::Focusables() const {
  return int(buttons_.size()) + (field_ ? 1 : 0);
}

void DrawnDialog::MoveFocus(int step) {
  const int n = Focusables();
  // In C++ the remainder keeps the sign, so n is added before the second one. With 3 stops and the
  // focus at 0, a step of -1 gives -1, then 2, the last button.
  if (n > 0) focus_ = ((focus_ + step) % n + n) % n;
}

int DrawnDialog::ButtonAt(int x, int y) const {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const Rect& b = buttons_[i].bounds;
    // The right and bottom edges lie outside, so buttons that touch could not both claim a pixel.
    if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) return int(i);
  }
  return -1;
}

bool DrawnDialog::Key(const DialogKey& key) {
  if (Answered()) return false;
  const int fieldSlots = field_ ? 1 : 0;
  // In the password dialog focus 2 gives button 1, Cancel, and focus 0 gives -1. Without a field
  // the focus is the button's index itself.
  const int focusedButton = focus_ - fieldSlots;  // < 0: the field
  switch (key.keysym) {
    case XKB_KEY_Escape:
      answer_ = closeAnswer_;
      return true;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
      // Return takes the first button wherever the focus is; Space is the key that follows the
      // focus.
      answer_ = 0;
      return true;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
      // Shift+Tab commonly arrives as its own symbol, ISO_Left_Tab, but a plain Tab with Shift
      // held steps back as well.
      MoveFocus(key.shift || key.keysym == XKB_KEY_ISO_Left_Tab ? -1 : 1);
      return true;
    case XKB_KEY_space:
      if (focusedButton >= 0) {
        answer_ = focusedButton;
        return true;
      }
      // With the focus in the field a space is ordinary text and goes on to the typing below.
      break;
    case XKB_KEY_BackSpace:
      if (focusedButton < 0 && field_) {
        secret_.DeleteLast();
        return true;
      }
      return false;
    default:
      break;
  }
  if (focusedButton >= 0 || !field_ || key.control || key.text.empty()) return false;
  // Control characters type nothing.
  for (unsigned char c : key.text)
    if (c < 0x20 || c == 0x7f) return false;
  // Reached only when the whole text is printable: one control byte rejects all of it. Bytes of
  // multi-byte UTF-8 characters are 0x80 or above and pass.
  secret_.Append(key.text);
  return true;
}

bool DrawnDialog::Press(int x, int y) {
  if (Answered()) return false;
  const int button = ButtonAt(x, y);
  if (button >= 0) {
    // A press only arms the button and focuses it. The answer waits for Release, so moving off the
    // button before letting go cancels the click.
    pressed_ = button;
    focus_ = button + (field_ ? 1 : 0);
    return true;
  }
  if (field_ && x >= field_->left && x < field_->right && y >= field_->top && y < field_->bottom) {
    focus_ = 0;
    return true;
  }
  return false;
}

bool DrawnDialog::Release(int x, int y) {
  // A release whose press did not land on a button changes nothing.
  if (pressed_ < 0) return false;
  const int button = ButtonAt(x, y);
  // A key may have answered while the button was held down; that answer stands, and only the
  // pressed look is undone.
  if (button == pressed_ && !Answered()) answer_ = button;
  pressed_ = -1;
  return true;
}

SecretString DrawnDialog::TakeSecret() const {
  return secret_.Take();
}

size_t DrawnDialog::SecretCharacters() const {
  return secret_.Characters();
}

void DrawnDialog::Draw(const PixelTarget& target, const Rect& clip) const {
  PixelTarget t = target;
  const Rect area = clip.Intersect(bounds_).Intersect(target.Bounds());
  if (area.Empty()) return;
  // Everything below is clipped to `area` by drawing through a narrowed target window.
  auto fill = [&](const Rect& r, std::uint32_t c) { FillRect(t, r.Intersect(area), c); };
  // The k pixels are laid inwards from the edges of r, so a thicker focus frame does not make the
  // control larger.
  auto frame = [&](const Rect& r, std::uint32_t c, int k) {
    fill(Rect{r.left, r.top, r.right, r.top + k}, c);
    fill(Rect{r.left, r.bottom - k, r.right, r.bottom}, c);
    fill(Rect{r.left, r.top, r.left + k, r.bottom}, c);
    fill(Rect{r.right - k, r.top, r.right, r.bottom}, c);
  };
  // Painted from back to front: the frame's colour fills the whole dialog, and the title and
  // client area then cover all but a border of Px(kFrame).
  fill(bounds_, kFrameColor);
  const Rect title{bounds_.left + Px(kFrame), bounds_.top + Px(kFrame), bounds_.right - Px(kFrame),
                   bounds_.top + Px(kFrame) + Px(kTitleHeight)};
  fill(title, kTitleColor);
  const int titleTop = title.top + (Px(kTitleHeight) - text_.LineHeight(Px(kFontSize), true)) / 2;
  text_.Draw(t, title_, title.left + Px(8), titleTop, Px(kFontSize), true, kWhite, area);
  fill(client_, kBodyColor);
  if (!icon_.empty()) {
    FillDisc(t, iconBounds_, iconColor_, area);
    constexpr int kSign = 30;
    const int w = text_.Measure(icon_, Px(kSign), true);
    const int h = text_.LineHeight(Px(kSign), true);
    text_.Draw(t, icon_, iconBounds_.left + (iconBounds_.Width() - w) / 2,
               iconBounds_.top + (iconBounds_.Height() - h) / 2, Px(kSign), true, kWhite, area);
  }
  for (const Line& l : lines_)
    text_.Draw(t, l.text, l.x, l.y, Px(kFontSize), false, kTextColor, area);
  const int fieldSlots = field_ ? 1 : 0;
  if (field_) {
    const bool focused = focus_ == 0;
    fill(*field_, kWhite);
    frame(*field_, focused ? kFocusColor : kEdgeColor, Px(focused ? 2 : 1));
    // One bullet a character, then the caret.
    const std::string bullet = text_.Measure("\u2022", Px(kFontSize), false) > 0 ? "\u2022" : "*";
    // At least 1, because the width is a divisor below and a font may measure the character as 0.
    const int bw = std::max(1, text_.Measure(bullet, Px(kFontSize), false));
    const int lh = text_.LineHeight(Px(kFontSize), false);
    const int top = field_->top + (field_->Height() - lh) / 2;
    const Rect inner{field_->left + Px(4), field_->top + Px(2), field_->right - Px(4),
                     field_->bottom - Px(2)};
    // No more bullets than fit are drawn, while the text itself may grow longer. At scale 1 the
    // inner width is 356 - 8 = 348, so bullets 7 wide stop at 49.
    const size_t shown = std::min(secret_.Characters(), size_t(inner.Width() / bw));
    int x = inner.left;
    for (size_t i = 0; i < shown; ++i, x += bw)
      text_.Draw(t, bullet, x, top, Px(kFontSize), false, kTextColor, area.Intersect(inner));
    // Here x stands just after the last bullet drawn, or at the field's inner left edge when it is
    // empty.
    if (focused) fill(Rect{x + Px(1), top, x + Px(2), top + lh}, kTextColor);
  }
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const Button& b = buttons_[i];
    const bool focused = focus_ == int(i) + fieldSlots;
    fill(b.bounds, pressed_ == int(i) ? kPressedColor : kButtonColor);
    frame(b.bounds, focused ? kFocusColor : kEdgeColor, Px(focused ? 2 : 1));
    const int w = text_.Measure(b.caption, Px(kFontSize), false);
    const int h = text_.LineHeight(Px(kFontSize), false);
    text_.Draw(t, b.caption, b.bounds.left + (b.bounds.Width() - w) / 2,
               b.bounds.top + (b.bounds.Height() - h) / 2, Px(kFontSize), false, kTextColor,
               area.Intersect(b.bounds));
  }
}

}  // namespace platform::wayland
