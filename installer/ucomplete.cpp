#include "installer/ucomplete.h"

namespace ucomplete {

TFrmcomplete::TFrmcomplete(TComponent* owner) : TForm(owner, "Frmcomplete", "TFrmcomplete") {
  SetCaption("Installing....");
  SetColor(RGBColor(146, 152, 175));
  BorderStyle = bsSingle;  // a fixed frame: the window keeps its designed size
  Position = poScreenCenter;
  // 544 x 322 outside; the client area is that less a frame of 4 pixels a side and
  // the caption bar (19 pixels).
  SetBounds(0, 0, 544 - 8, 322 - 27);

  ListBox1 = new TListBox(this, "ListBox1");
  ListBox1->SetBounds(17, 115, 500, 97);
  ListBox1->TabOrder = 0;
  ListBox1->SetVisible(true);

  BitBtn1 = new TBitBtn(this, "BitBtn1");
  BitBtn1->SetBounds(447, 250, 75, 25);
  BitBtn1->SetButtonKind(bkOK);
  BitBtn1->SetCaption("Return");
  BitBtn1->Font.Bold = true;
  BitBtn1->TabOrder = 1;
  BitBtn1->OnClick = [this](TComponent* s) { BitBtn1Click(s); };
  BitBtn1->SetVisible(true);

  Label1 = new TLabel(this, "Label1");
  Label1->SetBounds(17, 3, 501, 71);
  Label1->AutoSize = false;
  Label1->WordWrap = true;
  Label1->Font.Bold = true;
  Label1->SetVisible(true);

  Label2 = new TLabel(this, "Label2");
  Label2->SetBounds(20, 82, 493, 28);
  Label2->AutoSize = false;
  Label2->WordWrap = true;
  Label2->Font.Bold = true;
  Label2->SetCaption("Label2");
  Label2->SetVisible(true);
}

void TFrmcomplete::BitBtn1Click(TComponent*) {
  Close();
}

}  // namespace ucomplete
