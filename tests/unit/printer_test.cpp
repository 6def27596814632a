/*
 * Checks how text gets to the printer: memo lines are wrapped to a column count, the count comes
 * from the memo's width, scroll bar and font, and Windows code page bytes become UTF-8. The print
 * job tests judge a job by its trace. StartTrace has to reopen the run with a trace file before
 * anything prints, and Traced reads that file back. A printer text file goes through assign,
 * rewrite, write and close in that order, and errors of the printer itself surface at the close.
 */
#include "platform/printer/printer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fresh_machine.h"
#include "platform/base/codepage.h"
#include "platform/base/files.h"
#include "platform/base/trace.h"
#include "platform/forms/stdctrls.h"

namespace {

using Strings = std::vector<std::string>;
using platform::printer::WrapToColumns;

TEST(MemoWrap, LinesBreakAsAMultiLineBoxBreaksThem) {
  // With "ab cd efg" at 6 columns, "ab cd " fills the width exactly and "efg" moves down. Blanks
  // at a break stay on the upper line even past the width, so "abcde   " is 8 characters long at 5
  // columns. Joining the pieces of a line gives the line back.
  struct Case {
    const char* what;
    Strings lines;
    int columns;
    Strings shown;
  } cases[] = {
      {"empty lines stay", {"", ""}, 5, {"", ""}},
      {"a line that fits", {"abcde"}, 5, {"abcde"}},
      {"after the last blank that fits", {"ab cd efg"}, 6, {"ab cd ", "efg"}},
      {"blanks at the break hang", {"abcde   fg"}, 5, {"abcde   ", "fg"}},
      {"blanks that end the line hang too", {"abcde   "}, 5, {"abcde   "}},
      {"a long word breaks at the width", {"abcdefghij"}, 4, {"abcd", "efgh", "ij"}},
      {"a word after a blank at the start", {" abcdefg"}, 4, {" ", "abcd", "efg"}},
      {"tabs are blanks", {"ab\tcdef"}, 4, {"ab\t", "cdef"}},
      {"a width below one is one", {"ab"}, 0, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WrapToColumns(c.lines, c.columns), c.shown);
  }
}

class MemoLines : public FreshMachine {};

TEST_F(MemoLines, ColumnsFollowTheWidthTheScrollBarAndTheFont) {
  TMemo memo(nullptr, "memo");
  memo.SetBounds(0, 0, 515, 100);
  memo.Font.Height = -13;
  memo.ScrollBars = ssVertical;
  EXPECT_EQ(platform::printer::MemoColumns(memo), 89);  // 491 pixels at 5.5 a character
  memo.ScrollBars = ssNone;
  // Without the bar the same 5.5 pixels a character give 92 columns, which take 506 pixels.
  EXPECT_EQ(platform::printer::MemoColumns(memo), 92);
  memo.Font.Height = -11;
  EXPECT_EQ(platform::printer::MemoColumns(memo), 108);
  // A box too narrow for its own borders still gets one column, so wrapping can go on.
  memo.SetBounds(0, 0, 5, 100);
  EXPECT_EQ(platform::printer::MemoColumns(memo), 1);

  memo.SetBounds(0, 0, 515, 100);
  memo.Font.Height = -13;
  memo.ScrollBars = ssVertical;
  memo.SetLines({std::string(100, 'x'), ""});
  // The 100 characters split into 89 and 11 at the width checked above, and the empty line keeps
  // its place.
  EXPECT_EQ(platform::printer::MemoDisplayLines(memo),
            (Strings{std::string(89, 'x'), std::string(11, 'x'), ""}));
  memo.WordWrap = false;
  EXPECT_EQ(platform::printer::MemoDisplayLines(memo), memo.Lines());
}

class TextDevice : public FreshMachine {
 protected:
  std::string Traced() {
    // The flush comes first, since records still held in memory would be absent from the file.
    Run().GetTrace().Flush();
    return platform::ReadWholeFile(tracePath_).value_or("");
  }
  void StartTrace() {
    tracePath_ = platform::JoinPath(root_, "trace.jsonl");
    Reopen(tracePath_);
  }
  std::string tracePath_;
};

TEST_F(TextDevice, LinesGoOutAsOneJobWhenTheFileIsClosed) {
  StartTrace();
  TPrinterTextFile file;
  EXPECT_THROW(Rewrite(file), EPrinter);  // not assigned
  AssignPrn(file);
  EXPECT_THROW(Writeln(file, "early"), EPrinter);  // not open
  Rewrite(file);
  Writeln(file, "");
  Writeln(file, "one\r\ntwo\nthree");
  EXPECT_EQ(Traced().find("\"print\""), std::string::npos) << "nothing before the close";
  CloseFile(file);
  const std::string trace = Traced();
  // In order: the start, the empty line, the three lines of the second, the end.
  size_t at = 0;
  for (const char* piece : {"\"op\":\"start\"", "\"text\":\"\"", "\"text\":\"one\"",
                            "\"text\":\"two\"", "\"text\":\"three\"", "\"op\":\"end\""}) {
    // Each search starts at the previous hit, which is what checks the order and not just the
    // presence of the pieces.
    at = trace.find(piece, at);
    ASSERT_NE(at, std::string::npos) << piece << " in\n" << trace;
  }
  // Closing again, or a file never closed, prints nothing more.
  CloseFile(file);
  {
    TPrinterTextFile dropped;
    AssignPrn(dropped);
    Rewrite(dropped);
    Writeln(dropped, "never printed");
  }
  // Comparing the whole trace shows that neither the second close nor the destructor of the
  // dropped file added a record.
  EXPECT_EQ(Traced(), trace);
}

TEST_F(TextDevice, NoDefaultPrinterRaisesWithTheReason) {
  // The setting is written before StartTrace reopens the run.
  WriteMachineIni("[Printer]\r\nDefault=0\r\n");
  StartTrace();
  TPrinterTextFile file;
  AssignPrn(file);
  Rewrite(file);
  Writeln(file, "line");
  try {
    CloseFile(file);
    // Reached when CloseFile returns normally, so a missing exception fails the test.
    FAIL() << "printed without a printer";
  } catch (const EPrinter& e) {
    EXPECT_STREQ(e.what(), platform::printer::kNoDefaultPrinter);
  }
  EXPECT_NE(Traced().find("\"op\":\"fail\""), std::string::npos);
}

TEST(AnsiText, WindowsCodePageBecomesUtf8) {
  // Text that only goes out (a print job) marks the bytes the page leaves undefined; text
  // shown on the desktop keeps them, so that it comes back as it went.
  auto Out = [](std::string_view ansi) {
    return platform::Utf8FromAnsi(ansi, platform::UndefinedAnsi::kReplacement);
  };
  EXPECT_EQ(Out("plain"), "plain");
  EXPECT_EQ(Out("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(Out("\x80\x93\x9F"), "\xE2\x82\xAC\xE2\x80\x9C\xC5\xB8");
  EXPECT_EQ(Out("\x81"), "\xEF\xBF\xBD");  // undefined in the page
  EXPECT_EQ(platform::Utf8FromAnsi("\x81\x9F"), "\xC2\x81\xC5\xB8");
  std::string back;
  // The default conversion maps the undefined byte 81 to U+0081 rather than to a replacement mark,
  // which is what lets this round trip restore every byte.
  platform::AnsiFromUtf8(platform::Utf8FromAnsi("caf\xE9 \x81\x80"), back);
  EXPECT_EQ(back, "caf\xE9 \x81\x80");
}

}  // namespace
