// Tfrmdisc: the disclaimer window of the settings run, shown modally by the dialog's "About".
#pragma once

#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"

// Its name and its controls' names are kept from the design.
class Tfrmdisc : public TForm {
 public:
  explicit Tfrmdisc(TComponent* owner);

  TGroupBox* GroupBox1;
  TGroupBox* GroupBox2;
  TLabel* Label2;
  TLabel* Label3;
  TLabel* Label4;
  TButton* Button1;

  void Button1Click(TComponent* sender);
};
