// The printer text device of the form library (AssignPrn): a text file whose lines go onto the
// default printer's pages, one below the other in the printer's default font, a new page
// beginning when one is full. Rewrite starts the document, Writeln adds a line, CloseFile ends
// the job and hands it to the back end, which prints it (the desktop: a plain-text job to the
// default CUPS destination; headless: "print" records in the trace).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

class TMemo;

// A printing error: no default printer, or the job refused.
class EPrinter : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPrinterTextFile {
 public:
  TPrinterTextFile() = default;
  TPrinterTextFile(const TPrinterTextFile&) = delete;
  TPrinterTextFile& operator=(const TPrinterTextFile&) = delete;

 private:
  friend void AssignPrn(TPrinterTextFile& file);
  friend void Rewrite(TPrinterTextFile& file);
  friend void Writeln(TPrinterTextFile& file, const std::string& line);
  friend void CloseFile(TPrinterTextFile& file);
  enum class State { Unassigned, Assigned, Open };
  State state_ = State::Unassigned;
  std::vector<std::string> lines_;
};

// Ties the file to the default printer.
void AssignPrn(TPrinterTextFile& file);
// Starts a document; any lines of an earlier one that was never closed are dropped.
void Rewrite(TPrinterTextFile& file);
// Adds one line. A line break inside `line` starts a further line.
void Writeln(TPrinterTextFile& file, const std::string& line);
// Ends the document and prints it as one job. Throws EPrinter with the reason when there is
// no default printer or the job is refused; nothing is printed then. A file that goes away
// without being closed prints nothing.
void CloseFile(TPrinterTextFile& file);

namespace platform::printer {

// The reason given when there is no default printer.
inline constexpr char kNoDefaultPrinter[] = "There is no default printer currently selected.";

// The lines a memo shows: each of its lines, wrapped at the memo's width when WordWrap is on,
// as the back end lays them out (the desktop: the toolkit's own wrap; headless: the fixed
// rule of WrapToColumns with MemoColumns).
std::vector<std::string> MemoDisplayLines(const TMemo& memo);
// The same by the fixed rule alone: WrapToColumns with MemoColumns when WordWrap is on.
std::vector<std::string> MemoLinesByColumns(const TMemo& memo);

// The width in pixels of a memo's text area, where its lines wrap: the memo's width less 24
// pixels (a 2-pixel border and a 2-pixel margin on each side and, when the memo has a vertical
// scroll bar, 16 pixels for it; 8 less without). At least 1.
int MemoTextWidth(const TMemo& memo);
// How many characters of a memo's font fit on one of its lines without a toolkit to measure
// them: the text area of MemoTextWidth, and one character takes 11/26 of the font's character
// height (5.5 pixels for the 13-pixel 10 pt face), the average advance of the proportional face the
// forms were designed in. At least 1.
int MemoColumns(const TMemo& memo);

// Word wrap as a multi-line text box does it: a line longer than `columns` breaks after the
// last blank that fits (blanks at the break stay at the end of the first part, even beyond the
// width); a word longer than the width breaks at the width. An empty line stays one empty line.
std::vector<std::string> WrapToColumns(const std::vector<std::string>& lines, int columns);

}  // namespace platform::printer
