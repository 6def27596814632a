// What the printer text device needs from the desktop (a back end): how a memo lays out its
// lines, and the default printer.
#pragma once

#include <string>
#include <vector>

class TMemo;

namespace platform::printer {

class PrinterHost {
 public:
  virtual ~PrinterHost() = default;
  // The lines `memo` shows, a long line wrapped at the memo's width as the screen shows it.
  virtual std::vector<std::string> MemoDisplayLines(const TMemo& memo) = 0;
  // Prints `lines` as one plain-text job on the default printer, one printed line each. False
  // with the reason in *error when there is no default printer or the job is refused.
  virtual bool PrintText(const std::vector<std::string>& lines, std::string* error) = 0;
};

}  // namespace platform::printer
