/*
 * Gathers printed text in memory and passes it to the run's printer as one job, and works out how
 * a memo's text falls into lines. The text file functions share the file's state and are called in
 * order: AssignPrn, Rewrite, Writeln as often as needed, CloseFile. Nothing reaches the printer
 * before CloseFile. For memos, MemoTextWidth feeds MemoColumns, whose count WrapToColumns wraps
 * at, while MemoDisplayLines leaves the layout to the back end.
 */
#include "platform/printer/printer.h"

#include <algorithm>
#include <cstdlib>

#include "platform/forms/stdctrls.h"
#include "platform/printer/ports.h"
#include "platform/run/run.h"

void AssignPrn(TPrinterTextFile& file) {
  file.lines_.clear();
  file.state_ = TPrinterTextFile::State::Assigned;
}

void Rewrite(TPrinterTextFile& file) {
  if (file.state_ == TPrinterTextFile::State::Unassigned)
    throw EPrinter("The printer text file has not been assigned.");
  file.lines_.clear();
  file.state_ = TPrinterTextFile::State::Open;
}

void Writeln(TPrinterTextFile& file, const std::string& line) {
  if (file.state_ != TPrinterTextFile::State::Open)
    throw EPrinter("The printer text file is not open.");
  std::string_view rest = line;
  // Each line break inside the text is a line of its own on the page.
  for (;;) {
    size_t brk = rest.find_first_of("\r\n");
    if (brk == std::string_view::npos) break;
    file.lines_.emplace_back(rest.substr(0, brk));
    // A "\r\n" pair is one break, so "a\r\nb" gives two lines, while "a\n\rb" gives three with an
    // empty one between.
    const bool crlf = rest[brk] == '\r' && brk + 1 < rest.size() && rest[brk + 1] == '\n';
    rest.remove_prefix(brk + (crlf ? 2 : 1));
  }
  // The rest is added even when empty: "a\n" gives "a" and an empty line.
  file.lines_.emplace_back(rest);
}

void CloseFile(TPrinterTextFile& file) {
  if (file.state_ != TPrinterTextFile::State::Open) return;
  std::vector<std::string> lines = std::move(file.lines_);
  file.lines_.clear();
  // Reset before printing, so a refused job leaves the file assigned and empty; its lines are gone
  // and Rewrite must start anew.
  file.state_ = TPrinterTextFile::State::Assigned;
  std::string error;
  if (!platform::CurrentRun().Printer().PrintText(lines, &error)) throw EPrinter(error);
}

namespace platform::printer {

std::vector<std::string> MemoDisplayLines(const TMemo& memo) {
  return CurrentRun().Printer().MemoDisplayLines(memo);
}

std::vector<std::string> MemoLinesByColumns(const TMemo& memo) {
  if (!memo.WordWrap) return memo.Lines();
  return WrapToColumns(memo.Lines(), MemoColumns(memo));
}

int MemoTextWidth(const TMemo& memo) {
  const bool scrollBar = memo.ScrollBars == ssVertical || memo.ScrollBars == ssBoth;
  return std::max(1, memo.Width() - (scrollBar ? 24 : 8));
}

int MemoColumns(const TMemo& memo) {
  const long long textWidth = MemoTextWidth(memo);
  long long height = std::llabs(static_cast<long long>(memo.Font.Height));
  if (height == 0) height = 13;
  // A 200-pixel memo without a scroll bar and with a font height of -13 gives 192 * 26 / 143, so
  // 34 columns.
  const long long columns = textWidth * 26 / (11 * height);
  return int(std::clamp<long long>(columns, 1, 1 << 20));
}

std::vector<std::string> WrapToColumns(const std::vector<std::string>& lines, int columns) {
  // At least 1, or a cut of 0 would repeat the loop forever.
  const size_t width = size_t(std::max(columns, 1));
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::string_view rest = line;
    do {
      if (rest.size() <= width) {
        out.emplace_back(rest);
        break;
      }
      size_t cut;
      if (blank(rest[width])) {
        // The blanks at the break hang at the end of the first part.
        cut = width;
        while (cut < rest.size() && blank(rest[cut])) ++cut;
      } else {
        size_t last = rest.substr(0, width).find_last_of(" \t");
        cut = last == std::string_view::npos ? width : last + 1;
      }
      out.emplace_back(rest.substr(0, cut));
      rest.remove_prefix(cut);
    } while (!rest.empty());
  }
  return out;
}

}  // namespace platform::printer
