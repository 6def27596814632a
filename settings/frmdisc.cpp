/*
 * Builds a borderless, centred box with three text labels and a button that closes it. The
 * settings dialog finds it under the name "frmdisc" and shows it modally, so that name must stay
 * the same in both places.
 */
#include "settings/frmdisc.h"

namespace {

TFont TerminalFont() {
  TFont font;
  font.Name = "Terminal";
  // A negative height gives the size of the characters themselves, here 12 pixels, without the
  // extra leading of the line.
  font.Height = -12;
  font.Charset = OEM_CHARSET;
  return font;
}

}  // namespace

Tfrmdisc::Tfrmdisc(TComponent* owner) : TForm(owner, "frmdisc", "Tfrmdisc") {
  BorderStyle = bsNone;
  BorderIcons = 0;
  Position = poScreenCenter;
  SetBounds(0, 0, 514, 312);
  SetColor(RGBColor(65, 168, 190));
  // Hidden until "About" shows it.

  GroupBox1 = new TGroupBox(this, "GroupBox1");
  GroupBox1->SetBounds(8, 16, 489, 244);
  GroupBox1->SetVisible(true);

  GroupBox2 = new TGroupBox(this, "GroupBox2");
  GroupBox2->SetParent(GroupBox1);
  GroupBox2->SetBounds(24, 49, 437, 153);
  GroupBox2->SetCaption("Disclaimer");
  GroupBox2->Font = TerminalFont();
  GroupBox2->SetVisible(true);

  struct LabelDesign {
    const char* name;
    int left, top, width, height;
    const char* caption;
  };
  const LabelDesign labels[] = {
      {"Label2", 12, 16, 405, 49, ""},
      {"Label3", 12, 64, 413, 33, "  "},
      {"Label4", 12, 104, 405, 41, ""},
  };
  // Paired with `labels` by index, so both arrays must keep the same order and the loop's count
  // must match their length.
  TLabel** targets[] = {&Label2, &Label3, &Label4};
  for (size_t i = 0; i < 3; ++i) {
    auto* label = new TLabel(this, labels[i].name);
    label->SetParent(GroupBox2);
    label->SetBounds(labels[i].left, labels[i].top, labels[i].width, labels[i].height);
    // Keeps the bounds set above whatever the caption is; longer text wraps inside them.
    label->AutoSize = false;
    label->WordWrap = true;
    label->Font = TerminalFont();
    label->SetCaption(labels[i].caption);
    label->SetVisible(true);
    *targets[i] = label;
  }

  Button1 = new TButton(this, "Button1");
  Button1->SetBounds(420, 276, 75, 25);
  Button1->SetCaption("Return");
  Button1->SetVisible(true);
  Button1->OnClick = [this](TComponent* s) { Button1Click(s); };
}

void Tfrmdisc::Button1Click(TComponent*) {
  Close();
}
