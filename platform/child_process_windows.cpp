// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include <cwchar>
#include <mutex>
#include <set>

#include "common/wide.h"
#include "platform/child_process.h"
#include "platform/command_line.h"

namespace platform {

// Each child lives in a job of its own that kills every process in it when its last handle
// closes: on release, and when this process ends however it ends (a crash, TerminateProcess).
// Tools the child started are in the job too.
struct ChildProcess::Handle {
  HANDLE job = nullptr;
  HANDLE process = nullptr;
};

namespace {

// Every child's job, so that an end that runs no destructors can take them along. Never
// destroyed: a child may be ended during static destruction.
std::mutex& JobsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::set<HANDLE>& Jobs() {
  static auto* jobs = new std::set<HANDLE>;
  return *jobs;
}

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

// "NAME=value\0...\0\0" in UTF-16, as CreateProcessW takes it with CREATE_UNICODE_ENVIRONMENT.
std::wstring EnvironmentBlock(const std::vector<std::string>& environment) {
  std::wstring block;
  for (const std::string& entry : environment) {
    block += common::Wide(entry);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// The null device for each standard stream, handed to the child and to nothing else.
struct NullStreams {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  NullStreams() {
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

// Started suspended and put in `job` before it runs a single instruction, so nothing it
// starts can escape the job.
HANDLE StartInJob(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  HANDLE job) {
  NullStreams streams;
  if (!streams.Valid()) return nullptr;
  // Only the two null handles are inherited, whatever else this process holds open.
  HANDLE inherited[] = {streams.input, streams.output};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributeBuffer(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return nullptr;
  UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                            sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = streams.input;
  startup.StartupInfo.hStdOutput = streams.output;
  startup.StartupInfo.hStdError = streams.output;
  startup.lpAttributeList = attributes;
  std::wstring commandLine = common::Wide(JoinCommandLine(argv));
  std::wstring block = EnvironmentBlock(environment);
  PROCESS_INFORMATION started = {};
  BOOL ok = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                           CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED |
                               EXTENDED_STARTUPINFO_PRESENT,
                           block.data(), nullptr, &startup.StartupInfo, &started);
  DeleteProcThreadAttributeList(attributes);
  if (!ok) return nullptr;
  if (!AssignProcessToJobObject(job, started.hProcess)) {
    TerminateProcess(started.hProcess, 1);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return nullptr;
  }
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  return started.hProcess;
}

}  // namespace

void EndEveryChildProcess() {
  std::lock_guard guard(JobsLock());
  for (HANDLE job : Jobs()) TerminateJobObject(job, 1);
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; entry && *entry; entry += wcslen(entry) + 1)
    entries.push_back(common::Narrow(entry));
  if (block) FreeEnvironmentStringsW(block);
  return entries;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment)
    : handle_(std::make_unique<Handle>()) {
  if (argv.empty() || argv[0].empty()) return;
  handle_->job = KillOnCloseJob();
  if (!handle_->job) return;
  handle_->process = StartInJob(argv, environment, handle_->job);
  if (!handle_->process) {
    CloseHandle(handle_->job);
    handle_->job = nullptr;
    return;
  }
  std::lock_guard guard(JobsLock());
  Jobs().insert(handle_->job);
}

ChildProcess::~ChildProcess() { Terminate(); }

bool ChildProcess::Running() {
  return handle_->process && WaitForSingleObject(handle_->process, 0) == WAIT_TIMEOUT;
}

void ChildProcess::Terminate() {
  if (!handle_->job) return;
  {
    std::lock_guard guard(JobsLock());
    Jobs().erase(handle_->job);
  }
  // Ends the child and what it started; waited for briefly so the port and the file it held
  // are free when this returns.
  TerminateJobObject(handle_->job, 0);
  WaitForSingleObject(handle_->process, 2000);
  CloseHandle(handle_->process);
  CloseHandle(handle_->job);
  handle_->process = nullptr;
  handle_->job = nullptr;
}

bool HandOver(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  if (argv.empty() || argv[0].empty()) return false;
  std::wstring commandLine = common::Wide(JoinCommandLine(argv));
  std::wstring block = EnvironmentBlock(environment);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  // In no job of ours: it stays open after we end.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_CONSOLE, block.data(), nullptr,
                      &startup, &started))
    return false;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

}  // namespace platform
