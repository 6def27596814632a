/*
 * Sends lines of Windows-1252 text as one plain-text job to the default CUPS printer.
 * PrintThroughCups looks up the destination, creates a job, opens a document, writes the converted
 * text and finishes it, in that order. A failure at any step returns false with a reason, and once
 * a job exists it is also cancelled.
 */
#include "platform/printer/cups_job.h"

#include <cups/cups.h>

#include <cstdint>

#include "platform/printer/printer.h"

namespace platform::printer {

namespace {

// Windows-1252 0x80..0x9F; 0 marks the bytes the code page leaves undefined.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Handles codes below 0x10000, which need at most three bytes. For example, 0x20AC becomes E2 82
// AC.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(char(code));
  } else if (code < 0x800) {
    out.push_back(char(0xC0 | (code >> 6)));
    out.push_back(char(0x80 | (code & 0x3F)));
  } else {
    out.push_back(char(0xE0 | (code >> 12)));
    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(char(0x80 | (code & 0x3F)));
  }
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

// Bytes outside 0x80..0x9F equal their Unicode code. Inside that range the table decides: 0x80
// gives 0x20AC, while the undefined 0x81 gives the replacement character 0xFFFD.
std::string AnsiToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = std::uint8_t(c);
    std::uint32_t code = byte;
    if (byte >= 0x80 && byte < 0xA0)
      code = kHighControls[byte - 0x80] ? kHighControls[byte - 0x80] : 0xFFFD;
    AppendUtf8(out, code);
  }
  return out;
}

bool PrintThroughCups(const std::vector<std::string>& lines, const std::string& title,
                      std::string* error) {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (!dest) {
    // No server, or a server without a default: both mean there is no printer to use.
    std::string text = kNoDefaultPrinter;
    const char* why = cupsLastErrorString();
    // A plain "not found" means there is no default printer, so only other errors add the server's
    // reason.
    if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND && why && *why)
      text += std::string(" The print server cannot be reached: ") + why + ".";
    SetError(error, text);
    return false;
  }
  // The name is copied because cupsFreeDests releases dest, while later calls and messages still
  // need it. The job is created before that, as it reads the destination's options.
  const std::string name = dest->name;
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.c_str(), title.c_str(), dest->num_options,
                                dest->options);
  cupsFreeDests(1, dest);
  auto refused = [&](bool cancel) {
    // The error text is taken before the cancel request, which would replace CUPS's last error.
    std::string text = "The printer " + name + " refused the job: " + cupsLastErrorString();
    if (cancel) cupsCancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
    SetError(error, text);
    return false;
  };
  if (job <= 0) return refused(false);
  // The final 1 marks this as the job's last document, so no further one is awaited.
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.c_str(), job, title.c_str(), CUPS_FORMAT_TEXT, 1) !=
      HTTP_STATUS_CONTINUE)
    return refused(true);
  std::string text;
  for (const std::string& line : lines) {
    text += AnsiToUtf8(line);
    // Every line gets its own newline, so an empty string still prints as a blank line.
    text += '\n';
  }
  // One write for the whole document: a help text is small, and one request is one answer
  // to check.
  if (!text.empty() &&
      cupsWriteRequestData(CUPS_HTTP_DEFAULT, text.data(), text.size()) != HTTP_STATUS_CONTINUE) {
    // The open document is ended before the job is cancelled.
    cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str());
    return refused(true);
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str()) != IPP_STATUS_OK) return refused(true);
  return true;
}

}  // namespace platform::printer
