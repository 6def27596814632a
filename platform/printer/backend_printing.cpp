// What a back end does for the printer text device unless it knows better: memo lines wrapped
// by the fixed character rule, jobs through CUPS.
#include <unistd.h>

#include "platform/backend/backend.h"
#include "platform/base/files.h"
#include "platform/forms/stdctrls.h"
#include "platform/printer/cups_job.h"
#include "platform/printer/printer.h"

namespace platform {

std::vector<std::string> Backend::MemoDisplayLines(const TMemo& memo) {
  if (!memo.WordWrap) return memo.Lines();
  return printer::WrapToColumns(memo.Lines(), printer::MemoColumns(memo));
}

bool Backend::PrintText(const std::vector<std::string>& lines, std::string* error) {
  // The job is titled after the program, as the form library titles it after the application.
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string title = n > 0 ? BaseName(std::string(buf, size_t(n))) : "document";
  return printer::PrintThroughCups(lines, title, error);
}

}  // namespace platform
