// A test fixture with a machine folder of its own, opened afresh for each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/base/files.h"
#include "platform/forms/application.h"
#include "platform/machine/machine.h"

class FreshMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vista_unit.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = platform::JoinPath(root_, "machine");
    ::setenv("VISTA_MACHINE", folder_.c_str(), 1);
    ::unsetenv("VISTA_SCRIPT");
    ::unsetenv("VISTA_TRACE");
    ::setenv("VISTA_BACKEND", "headless", 1);
    Application->ResetForTests();
    platform::Machine::ResetForTests();
  }
  void TearDown() override {
    Application->ResetForTests();
    platform::Machine::ResetForTests();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // Writes machine.ini before the machine is opened (call before Machine::Get()).
  void WriteMachineIni(const std::string& text) {
    platform::Machine::ResetForTests();
    platform::Machine::Get();  // creates the defaults
    platform::Machine::ResetForTests();
    ASSERT_TRUE(platform::ReplaceFileAtomically(platform::JoinPath(folder_, "machine.ini"), text));
  }
  platform::Machine& M() { return platform::Machine::Get(); }
  std::string Linux(const std::string& relative) const {
    return platform::JoinPath(folder_, relative);
  }

  std::string root_;
  std::string folder_;
};
