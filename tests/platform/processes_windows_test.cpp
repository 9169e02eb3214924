// SPDX-License-Identifier: GPL-3.0-or-later
// Child processes in job objects, and what Tessary gives them.
#include <gtest/gtest.h>

// In this order: the later Windows headers need what the first ones declare.
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/wide.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

std::string Helper() { return TESSARY_TEST_CHILD; }

// The process id written into `file`, once it is there.
DWORD ReadPid(const std::filesystem::path& file) {
  for (int i = 0; i < 100; ++i) {
    std::ifstream in(file);
    DWORD pid = 0;
    if (in >> pid && pid) return pid;
    std::this_thread::sleep_for(50ms);
  }
  return 0;
}

bool Ends(DWORD pid, std::chrono::milliseconds within) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return true;  // already gone
  const bool ended = WaitForSingleObject(process, DWORD(within.count())) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

TEST(ProcessesTest, TerminatingAChildEndsWhatItStartedToo) {
  test_support::TemporaryFolder folder;
  const auto file = folder.path() / "grandchild";
  platform::ChildProcess child({Helper(), "parent", file.string()}, platform::CurrentEnvironment());
  ASSERT_TRUE(child.Running());
  const DWORD grandchild = ReadPid(file);
  ASSERT_NE(grandchild, 0u);
  child.Terminate();
  EXPECT_FALSE(child.Running());
  EXPECT_TRUE(Ends(grandchild, 2s));
}

TEST(ProcessesTest, ChildrenEndWithTheirOwnerHoweverItEnds) {
  test_support::TemporaryFolder folder;
  const auto file = folder.path() / "grandchild";
  // The owner is killed outright: no destructor of its runs, only its handles close.
  std::wstring line = common::Wide(platform::JoinCommandLine({Helper(), "owner", file.string()}));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION owner = {};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &owner));
  const DWORD grandchild = ReadPid(file);
  ASSERT_NE(grandchild, 0u);
  TerminateProcess(owner.hProcess, 1);
  CloseHandle(owner.hThread);
  CloseHandle(owner.hProcess);
  EXPECT_TRUE(Ends(grandchild, 3s));
}

TEST(ProcessesTest, AChildGetsExactlyTheEnvironmentItIsGiven) {
  test_support::TemporaryFolder folder;
  const auto file = folder.path() / "environment";
  std::vector<std::string> environment = {"TESSARY_A=one", "TESSARY_B=two words ✓",
                                          "SystemRoot=C:\\windows"};
  platform::ChildProcess child({Helper(), "env", file.string()}, environment);
  for (int i = 0; i < 100 && child.Running(); ++i) std::this_thread::sleep_for(50ms);
  std::ifstream in(file);
  std::vector<std::string> seen;
  for (std::string entry; std::getline(in, entry);) {
    // Wine's loader adds its own settings to every process it starts.
    if (entry.rfind("WINE", 0) != 0 && entry.rfind("SystemDrive=", 0) != 0) seen.push_back(entry);
  }
  EXPECT_EQ(seen, environment);
}

TEST(ProcessesTest, AProgramThatCannotStartIsNotRunning) {
  platform::ChildProcess missing({"C:\\no\\such\\program.exe"}, {});
  EXPECT_FALSE(missing.Running());
  missing.Terminate();  // nothing to end, and no fault
}

TEST(ProcessesTest, AProgramThatCannotStartSaysWhy) {
  platform::ChildProcess missing({"C:\\no\\such\\program.exe"}, {});
  EXPECT_FALSE(missing.StartFailure().empty());
  platform::ChildProcess started({Helper(), "sleep"}, platform::CurrentEnvironment());
  EXPECT_EQ(started.StartFailure(), "");
}

TEST(ProcessesTest, HandingOverStartsTheProgramOnItsOwn) {
  test_support::TemporaryFolder folder;
  const auto file = folder.path() / "mark";
  ASSERT_TRUE(
      platform::HandOver({Helper(), "mark", file.string()}, platform::CurrentEnvironment()));
  std::string text;
  for (int i = 0; i < 100 && text.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    std::ifstream(file) >> text;
  }
  EXPECT_EQ(text, "started");
  EXPECT_FALSE(platform::HandOver({"C:\\no\\such\\program.exe"}, {}));
}

TEST(ProcessesTest, CommandLinesSplitBackIntoTheSameArguments) {
  const std::vector<std::string> argv = {"C:\\Program Files\\x.exe",
                                         "plain",
                                         "two words",
                                         "",
                                         "quote\"inside",
                                         "C:\\dir\\",
                                         "C:\\my dir\\",
                                         "é ✓"};
  int count = 0;
  wchar_t** split =
      CommandLineToArgvW(common::Wide(platform::JoinCommandLine(argv)).c_str(), &count);
  ASSERT_NE(split, nullptr);
  std::vector<std::string> back;
  for (int k = 0; k < count; ++k) back.push_back(common::Narrow(split[k]));
  LocalFree(split);
  EXPECT_EQ(back, argv);
}

}  // namespace
