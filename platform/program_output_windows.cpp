// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include <algorithm>

#include "common/wide.h"
#include "platform/child_process.h"
#include "platform/job_windows.h"
#include "platform/program_output.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the cancel flag and the pipe.
constexpr DWORD kSliceMs = 20;

bool IsAbsolute(const std::wstring& folder) {
  return (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) ||
         folder.rfind(L"\\\\", 0) == 0;
}

bool IsFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring PathVariable() {
  DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(L"PATH", value.data(), size));
  return value;
}

// The job ends the program and what it started when the last handle goes, however we end.
struct Run {
  HANDLE job = nullptr;
  HANDLE process = nullptr;
  HANDLE output = nullptr;  // our end of the pipe

  ~Run() {
    if (output) CloseHandle(output);
    if (process) CloseHandle(process);
    if (job) {
      TerminateJobObject(job, 1);
      CloseHandle(job);
    }
  }
};

bool Stop(const OutputLimits& limits, Clock::time_point deadline) {
  return Clock::now() >= deadline || (limits.cancelled && limits.cancelled->load());
}

// Takes what the pipe holds now; false when it holds more than the limit allows.
bool Drain(Run& run, const OutputLimits& limits, std::string& text) {
  char buffer[4096];
  DWORD available = 0;
  while (PeekNamedPipe(run.output, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    DWORD n = 0;
    if (!ReadFile(run.output, buffer, DWORD(std::min<size_t>(available, sizeof buffer)), &n,
                  nullptr) || n == 0)
      return true;
    text.append(buffer, n);
    if (text.size() > limits.bytes) return false;
  }
  return true;
}

// Another program started meanwhile may have inherited the pipe's other end, so the end of
// the output is the program's exit, not the pipe's.
bool Collect(Run& run, const OutputLimits& limits, Clock::time_point deadline, std::string& text) {
  for (;;) {
    if (Stop(limits, deadline) || !Drain(run, limits, text)) return false;
    if (WaitForSingleObject(run.process, kSliceMs) == WAIT_OBJECT_0) return Drain(run, limits, text);
  }
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return {};
  const std::wstring file = common::Wide(name) + L".exe";
  std::wstring folders = PathVariable();
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(L';', start);
    if (end == std::wstring::npos) end = folders.size();
    std::wstring folder = folders.substr(start, end - start);
    start = end + 1;
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
      folder = folder.substr(1, folder.size() - 2);
    if (!IsAbsolute(folder)) continue;
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    if (IsFile(folder + file)) return common::Narrow(folder + file);
  }
  return {};
}

std::optional<std::string> RunForOutput(const std::vector<std::string>& argv,
                                        const OutputLimits& limits) {
  const auto deadline = Clock::now() + limits.time;
  if (argv.empty()) return std::nullopt;
  Run run;
  HANDLE write = nullptr;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(&run.output, &write, &inherit, 0)) return std::nullopt;
  SetHandleInformation(run.output, HANDLE_FLAG_INHERIT, 0);
  run.job = KillOnCloseJob();
  if (run.job)
    run.process = StartInJob(argv, CurrentEnvironment(), run.job, write, nullptr);
  CloseHandle(write);
  if (!run.process) return std::nullopt;
  std::string text;
  if (!Collect(run, limits, deadline, text)) return std::nullopt;
  DWORD code = 1;
  if (!GetExitCodeProcess(run.process, &code) || code != 0) return std::nullopt;
  return text;
}

}  // namespace platform
