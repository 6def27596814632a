// A test fixture with a machine folder of its own and a headless run opened on it afresh for
// each test (no environment variable is read or changed).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/files.h"
#include "platform/forms/forms.h"
#include "platform/machine/machine.h"
#include "platform/program/program.h"

class FreshMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vista_unit.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = platform::JoinPath(root_, "machine");
    Application->ResetForTests();
    Reopen();
  }
  void TearDown() override {
    Application->ResetForTests();
    run_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // Opens the run again on the machine as it is on disk now, writing a trace to `tracePath`
  // when given and with a scripted person when `script` is given.
  void Reopen(const std::string& tracePath = "",
              const std::optional<std::string>& script = std::nullopt) {
    run_.reset();
    platform::RunOptions options;
    options.machineFolder = folder_;
    options.backend.name = "headless";
    if (script) {
      options.backend.hasScript = true;
      options.backend.scriptText = *script;
    }
    options.tracePath = tracePath;
    std::string error;
    run_ = platform::OpenRun(options, &error);
    ASSERT_TRUE(run_) << error;
  }
  // Replaces machine.ini and opens the run again, so that its facts take effect.
  void WriteMachineIni(const std::string& text) {
    ASSERT_TRUE(platform::ReplaceFileAtomically(platform::JoinPath(folder_, "machine.ini"), text));
    Reopen();
  }
  platform::Machine& M() { return run_->GetMachine(); }
  platform::ProgramRun& Run() { return *run_; }
  std::string Linux(const std::string& relative) const {
    return platform::JoinPath(folder_, relative);
  }

  std::string root_;
  std::string folder_;
  std::unique_ptr<platform::ProgramRun> run_;
};
