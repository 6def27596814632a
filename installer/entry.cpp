#include "installer/entry.h"

#include "installer/ucomplete.h"
#include "installer/ufirst.h"
#include "platform/forms/forms.h"

int VistasetupMain(const std::vector<std::string>&) {
  Application->Initialize();
  // Created first, the agreement window is the main window; the report stays hidden until an
  // installation shows it.
  Application->CreateForm<ufirst::TForm1>();
  Application->CreateForm<ucomplete::TFrmcomplete>();
  Application->Run();
  return 0;
}
