/*
 * Turns a dialog call into a message box request, lets the current run answer it, and maps the
 * chosen button back to a result code. MessageDlg builds the captions and the codes as two lists
 * in step, so the index that ShowMessageBoxTraced returns fits both.
 */
#include "platform/forms/dialogs.h"

#include "platform/base/trace.h"
#include "platform/run/run.h"

namespace {

struct ButtonInfo {
  const char* caption;
  int result;
};

ButtonInfo Info(TMsgDlgBtn b) {
  switch (b) {
    case mbYes:
      return {"Yes", mrYes};
    case mbNo:
      return {"No", mrNo};
    case mbOK:
      return {"OK", mrOk};
    case mbCancel:
      return {"Cancel", mrCancel};
    case mbAbort:
      return {"Abort", mrAbort};
    case mbRetry:
      return {"Retry", mrRetry};
    case mbIgnore:
      return {"Ignore", mrIgnore};
    case mbAll:
      return {"All", mrAll};
    case mbNoToAll:
      return {"No to All", mrNoToAll};
    case mbYesToAll:
      return {"Yes to All", mrYesToAll};
    case mbHelp:
      // Help ends the dialog like the other buttons, and MessageDlg then returns mrNone.
      return {"Help", mrNone};
  }
  return {"OK", mrOk};
}

}  // namespace

namespace platform::forms {

int ShowMessageBoxTraced(const forms::MessageBoxRequest& request) {
  auto& run = CurrentRun();
  int index = run.MessageBoxes().ShowMessageBox(request);
  // Recorded after the box has returned, so that the record can hold the answer. An index outside
  // the buttons is written as null and still handed to the caller unchanged.
  run.GetTrace().Record("message", [&](JsonWriter& w) {
    w.Field("kind", request.kind);
    w.Field("title", request.title);
    w.Field("text", request.text);
    w.Key("buttons").BeginArray();
    for (const auto& b : request.buttons) w.String(b);
    w.EndArray();
    w.Key("answer");
    if (index >= 0 && size_t(index) < request.buttons.size())
      w.String(request.buttons[size_t(index)]);
    else
      w.Null();
  });
  return index;
}

}  // namespace platform::forms

int MessageDlg(const std::string& text, TMsgDlgType type, const TMsgDlgButtons& buttons,
               int /*helpContext*/) {
  platform::forms::MessageBoxRequest req;
  switch (type) {
    case mtWarning:
      req.kind = "warning";
      req.title = "Warning";
      break;
    case mtError:
      req.kind = "error";
      req.title = "Error";
      break;
    case mtInformation:
      req.kind = "information";
      req.title = "Information";
      break;
    case mtConfirmation:
      req.kind = "confirmation";
      req.title = "Confirm";
      break;
    case mtCustom:
      // A custom box goes out as "information" but is given no title here.
      req.kind = "information";
      break;
  }
  req.text = text;
  std::vector<int> results;
  for (TMsgDlgBtn b : buttons) {
    ButtonInfo info = Info(b);
    req.buttons.push_back(info.caption);
    results.push_back(info.result);
  }
  // An empty button set still gets one button, OK, with its code.
  if (req.buttons.empty()) {
    req.buttons.push_back("OK");
    results.push_back(mrOk);
  }
  int index = platform::forms::ShowMessageBoxTraced(req);
  // An index that names no button counts as cancelling, even when no Cancel button was offered:
  // with Yes and No in that order, 1 gives mrNo and -1 gives mrCancel.
  if (index < 0 || size_t(index) >= results.size()) return mrCancel;
  return results[size_t(index)];
}
