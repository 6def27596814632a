// TFrmcomplete: the report window, shown modally at the end of an installation with the
// screensaver's name and every file installed.
#pragma once

#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"

// ucomplete, TFrmcomplete and the names of its controls are kept from the design.
namespace ucomplete {

class TFrmcomplete : public TForm {
 public:
  explicit TFrmcomplete(TComponent* owner);

  TListBox* ListBox1;
  TBitBtn* BitBtn1;
  TLabel* Label1;
  TLabel* Label2;

  void BitBtn1Click(TComponent* sender);
};

}  // namespace ucomplete
