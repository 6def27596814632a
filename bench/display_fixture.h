// A machine folder of its own with one picture listed and the display window created on it,
// for the benchmarks of the display's own costs.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/options.h"
#include "display/form1.h"
#include "platform/base/files.h"
#include "platform/forms/forms.h"
#include "platform/machine/machine.h"
#include "platform/program/program.h"

namespace bench {

class DisplayFixture {
 public:
  // `picture` is a JPEG file's bytes, or a bitmap's with `extension` "bmp"; `moreOptions`
  // more lines of the [Options] section ("Width=1600\r\n").
  DisplayFixture(int screenWidth, int screenHeight, options::DisplayMode mode,
                 const std::string& picture, const std::string& extension = "jpg",
                 const std::string& moreOptions = "") {
    std::string pattern = (std::filesystem::temp_directory_path() / "vista_bench.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    std::string machine = root_ + "/machine";
    Application->ResetForTests();
    platform::RunOptions options;
    options.machineFolder = machine;
    options.backend.name = "headless";
    run_ = platform::OpenRun(options, nullptr);  // creates the machine's defaults
    platform::ReplaceFileAtomically(machine + "/machine.ini",
                                    "[Screen]\r\nWidth=" + std::to_string(screenWidth) +
                                        "\r\nHeight=" + std::to_string(screenHeight) + "\r\n");
    run_.reset();
    run_ = platform::OpenRun(options, nullptr);
    if (!run_) std::abort();
    platform::MakeDirectories(machine + "/drive_c/pics");
    platform::ReplaceFileAtomically(machine + "/drive_c/pics/big." + extension, picture);
    std::string ini = "[Options]\r\nSound=0\r\nPicdis=" + std::to_string(options::Code(mode)) +
                      "\r\nTime=" + std::to_string(options::Code(options::Delay::Seconds8)) +
                      "\r\n" + moreOptions + "[JpegConfig]\r\nName1=C:\\pics\\big." + extension +
                      "\r\n";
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
    run_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  DisplayFixture(const DisplayFixture&) = delete;
  DisplayFixture& operator=(const DisplayFixture&) = delete;

  // Not owned here; do not use it after Application is reset.
  TForm1* form = nullptr;
  platform::Machine& Machine() const { return run_->GetMachine(); }

 private:
  std::unique_ptr<platform::ProgramRun> run_;
  std::string root_;
};

}  // namespace bench
