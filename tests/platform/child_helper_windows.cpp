// SPDX-License-Identifier: GPL-3.0-or-later
// What the process tests start: tessary-test-child MODE FILE...
//   sleep            waits a minute
//   parent FILE      starts "sleep" as a child of its own (outside any job of ours), writes its
//                    process id to FILE, then waits
//   owner FILE       starts "sleep" as a platform::ChildProcess, writes its id, then waits
//   env FILE         writes its environment, one entry a line, to FILE
//   mark FILE        writes "started" to FILE
//   print TEXT       writes TEXT and a line end on its standard output
//   fail             writes a line, then exits with 3
//   flood            writes 1 MB on its standard output
//   hold FILE        starts "sleep" as a child of its own, writes its id to FILE, writes a
//                    line and exits: the child keeps the output open
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/wide.h"
#include "platform/child_process.h"

namespace {

std::wstring Self() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// With `inherit`, the sleeper gets our standard handles, as a helper a program leaves behind does.
DWORD StartSleeper(bool inherit = false) {
  std::wstring line = L"\"" + Self() + L"\" sleep";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, 0, nullptr, nullptr,
                      &startup, &started))
    return 0;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return started.dwProcessId;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring mode = argv[1];
  const std::filesystem::path file = argc > 2 ? argv[2] : L"";
  if (mode == L"sleep") {
    Sleep(60000);
  } else if (mode == L"parent") {
    std::ofstream(file) << StartSleeper();
    Sleep(60000);
  } else if (mode == L"owner") {
    platform::ChildProcess child({common::Narrow(Self()), "parent", common::Narrow(file.wstring())},
                                 platform::CurrentEnvironment());
    Sleep(60000);
  } else if (mode == L"env") {
    std::ofstream out(file);
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1)
      out << common::Narrow(entry) << "\n";
    FreeEnvironmentStringsW(block);
  } else if (mode == L"mark") {
    std::ofstream(file) << "started";
  } else if (mode == L"print") {
    std::printf("%s\n", common::Narrow(file.wstring()).c_str());
  } else if (mode == L"fail") {
    std::printf("gho_x\n");
    return 3;
  } else if (mode == L"flood") {
    std::string block(1 << 16, 'a');
    for (int i = 0; i < 16; ++i) std::fwrite(block.data(), 1, block.size(), stdout);
  } else if (mode == L"hold") {
    std::ofstream(file) << StartSleeper(true);
    std::printf("gho_x\n");
  }
  return 0;
}
