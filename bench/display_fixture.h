// A machine folder of its own with one picture listed and the display window created on it,
// for the benchmarks of the display's own costs.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "display/form1.h"
#include "platform/base/files.h"
#include "platform/forms/application.h"
#include "platform/machine/machine.h"

namespace bench {

class DisplayFixture {
 public:
  DisplayFixture(int screenWidth, int screenHeight, int mode, const std::string& jpeg) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vista_bench.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    std::string machine = root_ + "/machine";
    ::setenv("VISTA_MACHINE", machine.c_str(), 1);
    ::setenv("VISTA_BACKEND", "headless", 1);
    ::unsetenv("VISTA_TRACE");
    ::unsetenv("VISTA_SCRIPT");
    Application->ResetForTests();
    platform::Machine::ResetForTests();
    platform::Machine::Get();
    platform::ReplaceFileAtomically(machine + "/machine.ini",
                                    "[Screen]\r\nWidth=" + std::to_string(screenWidth) +
                                        "\r\nHeight=" + std::to_string(screenHeight) + "\r\n");
    platform::Machine::ResetForTests();
    platform::MakeDirectories(machine + "/drive_c/pics");
    platform::ReplaceFileAtomically(machine + "/drive_c/pics/big.jpg", jpeg);
    std::string ini = "[Options]\r\nSound=0\r\nPicdis=" + std::to_string(mode) +
                      "\r\nTime=8\r\n[JpegConfig]\r\nName1=C:\\pics\\big.jpg\r\n";
    for (int i = 2; i <= 500; ++i) ini += "Name" + std::to_string(i) + "=Null\r\n";
    ini += "[WavConfig]\r\n";
    for (int i = 1; i <= 500; ++i) ini += "Name" + std::to_string(i) + "=Null\r\n";
    // The display reads the configuration named after its program.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").stem().string();
    platform::ReplaceFileAtomically(machine + "/drive_c/WINDOWS/" + program + ".ini", ini);
    Application->Initialize();
    form = Application->CreateForm<TForm1>();
    Application->ProcessMessages();  // the first paint
  }
  ~DisplayFixture() {
    Application->ResetForTests();
    platform::Machine::ResetForTests();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  DisplayFixture(const DisplayFixture&) = delete;
  DisplayFixture& operator=(const DisplayFixture&) = delete;

  TForm1* form = nullptr;
  std::string PicturePath() const { return root_ + "/machine/drive_c/pics/big.jpg"; }

 private:
  std::string root_;
};

}  // namespace bench
