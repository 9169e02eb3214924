// SPDX-License-Identifier: GPL-3.0-or-later
// A running program's file on Windows: it cannot be replaced, so it goes aside and its name
// takes the new content.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>

#include "common/wide.h"
#include "molt/replacement_file.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ReplacementFileTest, ARunningProgramGoesAsideAndItsNameTakesTheNewContent) {
  test_support::TemporaryFolder folder;
  const fs::path program = folder.path() / "running.exe";
  fs::copy_file(fs::path(common::Wide(TESSARY_TEST_CHILD)), program);
  const std::string before = Contents(program);
  std::wstring line = L"\"" + program.wstring() + L"\" sleep";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION running = {};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &running));
  const fs::path aside = fs::path(program) += L".old";

  std::string why;
  auto file = Molt::ReplacementFile::Create(program, &why);
  ASSERT_TRUE(file) << why;
  const std::string newer = before + "new tail";
  ASSERT_TRUE(file->Write({reinterpret_cast<const std::uint8_t*>(newer.data()), newer.size()}));
  // Without a place aside the running file cannot be replaced, and it stays as it was.
  EXPECT_FALSE(file->Commit(&why));
  EXPECT_EQ(Contents(program), before);

  file = Molt::ReplacementFile::Create(program, &why);
  ASSERT_TRUE(file->Write({reinterpret_cast<const std::uint8_t*>(newer.data()), newer.size()}));
  ASSERT_TRUE(file->Commit(&why, aside)) << why;
  EXPECT_TRUE(file->TakesEffectLater());
  EXPECT_EQ(Contents(program), newer);
  EXPECT_EQ(Contents(aside), before);
  TerminateProcess(running.hProcess, 0);
  WaitForSingleObject(running.hProcess, 5000);
  CloseHandle(running.hThread);
  CloseHandle(running.hProcess);
}

}  // namespace
