// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/job_windows.h"

#include "common/wide.h"
#include "platform/command_line.h"

namespace platform {
namespace {

// The null device for each standard stream, handed to the child and to nothing else.
struct NullStreams {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  NullStreams() {
    // The handles are made inheritable so they can reach the child, and the handle list in
    // StartInJob limits which ones actually do.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                        OPEN_EXISTING, 0, nullptr);
    output = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
  }
  ~NullStreams() {
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  }
  bool Valid() const { return input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE; }
};

// Stores the last Windows error as text when the caller asked for it. It returns the null handle
// that StartInJob gives on failure.
HANDLE Failed(std::string* error) {
  if (error) *error = common::ErrorText(GetLastError());
  return nullptr;
}

}  // namespace

// With kill-on-close set, closing the last handle to the job ends every process in it, so the
// caller's handle ties the children's lives to its own.
HANDLE KillOnCloseJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Each entry is ended by one null and the block by another, so {"A=1", "B=2"} becomes
// A=1\0B=2\0\0.
std::wstring EnvironmentBlock(const std::vector<std::string>& environment) {
  std::wstring block;
  for (const std::string& entry : environment) {
    block += common::Wide(entry);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

HANDLE StartInJob(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  HANDLE job, HANDLE output, std::string* error) {
  NullStreams streams;
  if (!streams.Valid()) return Failed(error);
  HANDLE standardOutput = output ? output : streams.output;
  // Only these handles are inherited, whatever else this process holds open.
  HANDLE inherited[] = {streams.input, streams.output, standardOutput};
  // Without an output handle, the third entry would repeat streams.output, so only the first two
  // go in the list.
  DWORD inheritedSize = output ? sizeof inherited : 2 * sizeof(HANDLE);
  SIZE_T size = 0;
  // This first call only reports the buffer size needed for one attribute. It fails by design, so
  // its result is not checked.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributeBuffer(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return Failed(error);
  UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                            inheritedSize, nullptr, nullptr);

  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = streams.input;
  startup.StartupInfo.hStdOutput = standardOutput;
  startup.StartupInfo.hStdError = streams.output;
  startup.lpAttributeList = attributes;
  std::wstring commandLine = common::Wide(JoinCommandLine(argv));
  std::wstring block = EnvironmentBlock(environment);
  PROCESS_INFORMATION started = {};
  // CREATE_SUSPENDED holds the child before its first instruction until it is in the job.
  // Inheritance must be on for the handle list to take effect.
  BOOL ok = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                           CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED |
                               EXTENDED_STARTUPINFO_PRESENT,
                           block.data(), nullptr, &startup.StartupInfo, &started);
  // The error is saved at once, since the cleanup call below could change the last error.
  DWORD startError = GetLastError();
  // The attribute list is no longer needed once CreateProcessW has returned, whether or not it
  // succeeded.
  DeleteProcThreadAttributeList(attributes);
  if (!ok) {
    if (error) *error = common::ErrorText(startError);
    return nullptr;
  }
  // A child that cannot join the job is ended while still suspended, so it never runs outside the
  // job.
  if (!AssignProcessToJobObject(job, started.hProcess)) {
    if (error) *error = common::ErrorText(GetLastError());
    TerminateProcess(started.hProcess, 1);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return nullptr;
  }
  // Only the thread handle is closed here; the process handle goes to the caller, who must close
  // it.
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  return started.hProcess;
}

}  // namespace platform
