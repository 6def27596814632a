/*
 * Sends text lines to the default CUPS destination as one job with one document. The calls build
 * on each other: find the destination, create the job, start the document, write, finish. A step
 * that fails returns false with a reason.
 */
#include "platform/backend/desktop/cups_job.h"

#include <cups/cups.h>

#include <cstdint>

#include "platform/base/codepage.h"
#include "platform/printer/printer.h"

namespace platform::desktop {

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

bool PrintThroughCups(const std::vector<std::string>& lines, const std::string& title,
                      std::string* error) {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (!dest) {
    // No server, or a server without a default: both mean there is no printer to use.
    std::string text = printer::kNoDefaultPrinter;
    // Read before any other libcups call can replace the last error. Not-found just means no
    // default exists, so no server trouble is reported.
    const char* why = cupsLastErrorString();
    if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND && why && *why)
      text += std::string(" The print server cannot be reached: ") + why + ".";
    SetError(error, text);
    return false;
  }
  // Copied because the name is still needed after cupsFreeDests releases dest.
  const std::string name = dest->name;
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.c_str(), title.c_str(), dest->num_options,
                                dest->options);
  cupsFreeDests(1, dest);
  auto refused = [&](bool cancel) {
    // Composed before the cancel, which sets a last error of its own.
    std::string text = "The printer " + name + " refused the job: " + cupsLastErrorString();
    if (cancel) cupsCancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
    SetError(error, text);
    return false;
  };
  // cupsCreateJob gives 0 on failure, so there is no job to cancel.
  if (job <= 0) return refused(false);
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.c_str(), job, title.c_str(), CUPS_FORMAT_TEXT, 1) !=
      HTTP_STATUS_CONTINUE)
    return refused(true);
  std::string text;
  for (const std::string& line : lines) {
    text += Utf8FromAnsi(line, UndefinedAnsi::kReplacement);
    text += '\n';
  }
  // One write for the whole document: a help text is small, and one request is one answer
  // to check.
  if (!text.empty() &&
      cupsWriteRequestData(CUPS_HTTP_DEFAULT, text.data(), text.size()) != HTTP_STATUS_CONTINUE) {
    // Ends the open request first, as the cancel uses the same connection.
    cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str());
    return refused(true);
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str()) != IPP_STATUS_OK) return refused(true);
  return true;
}

}  // namespace platform::desktop
