// SPDX-License-Identifier: GPL-3.0-or-later
// Child processes in job objects, and what Tessary gives them.
#include <gtest/gtest.h>

// In this order: the later Windows headers need what the first ones declare.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "common/wide.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/program_output.h"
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

TEST(ProcessesTest, ProgramsAreFoundOnPathAsExeFilesInAbsoluteFolders) {
  test_support::TemporaryFolder folder;
  std::filesystem::create_directories(folder.path() / "bin" / "folder-tool.exe");
  std::filesystem::copy_file(Helper(), folder.path() / "bin" / "tool.exe");
  std::filesystem::copy_file(Helper(), folder.path() / "bin" / "tool");
  wchar_t saved[32768];
  DWORD savedSize = GetEnvironmentVariableW(L"PATH", saved, 32768);
  std::wstring bin = (folder.path() / "bin").wstring();
  SetEnvironmentVariableW(L"PATH", (L".;bin;\"" + bin + L"\"").c_str());
  SetCurrentDirectoryW(folder.path().wstring().c_str());
  EXPECT_EQ(platform::FindProgram("tool"), common::Narrow(bin + L"\\tool.exe"));
  EXPECT_EQ(platform::FindProgram("folder-tool"), "");
  EXPECT_EQ(platform::FindProgram("bin\\tool"), "");
  SetEnvironmentVariableW(L"PATH", L".;bin");
  EXPECT_EQ(platform::FindProgram("tool"), "");
  SetEnvironmentVariableW(L"PATH", savedSize ? saved : nullptr);
  SetCurrentDirectoryW(std::filesystem::temp_directory_path().wstring().c_str());
}

TEST(ProcessesTest, OutputCountsOnlyFromAProgramThatSucceedsWithinItsBounds) {
  test_support::TemporaryFolder folder;
  const auto held = folder.path() / "held";
  std::atomic<bool> cancelled{false};
  platform::OutputLimits limits{3000ms, 8192, &cancelled};
  EXPECT_EQ(platform::RunForOutput({Helper(), "print", "gho_x"}, limits), "gho_x\r\n");
  EXPECT_EQ(platform::RunForOutput({Helper(), "fail"}, limits), std::nullopt);
  EXPECT_EQ(platform::RunForOutput({Helper(), "flood"}, limits), std::nullopt);
  EXPECT_EQ(platform::RunForOutput({Helper(), "sleep"}, {500ms, 8192, &cancelled}), std::nullopt);
  EXPECT_EQ(platform::RunForOutput({"C:\\no\\such\\program.exe"}, limits), std::nullopt);
  // A helper it left behind holding the output does not hold up the answer, and goes too.
  EXPECT_EQ(platform::RunForOutput({Helper(), "hold", held.string()}, limits), "gho_x\r\n");
  const DWORD helper = ReadPid(held);
  ASSERT_NE(helper, 0u);
  EXPECT_TRUE(Ends(helper, 2s));
  cancelled.store(true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::RunForOutput({Helper(), "sleep"}, {10s, 8192, &cancelled}), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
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
