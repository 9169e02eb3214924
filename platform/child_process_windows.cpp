// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include <cwchar>
#include <mutex>
#include <set>

#include "common/wide.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/job_windows.h"

namespace platform {

// Each child lives in a job of its own that kills every process in it when its last handle
// closes: on release, and when this process ends however it ends (a crash, TerminateProcess).
// Tools the child started are in the job too.
struct ChildProcess::Handle {
  HANDLE job = nullptr;
  HANDLE process = nullptr;
  std::string startFailure;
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
  if (argv.empty() || argv[0].empty()) {
    handle_->startFailure = "no program named";
    return;
  }
  handle_->job = KillOnCloseJob();
  if (!handle_->job) {
    handle_->startFailure = common::ErrorText(GetLastError());
    return;
  }
  handle_->process = StartInJob(argv, environment, handle_->job, nullptr, &handle_->startFailure);
  if (!handle_->process) {
    CloseHandle(handle_->job);
    handle_->job = nullptr;
    return;
  }
  std::lock_guard guard(JobsLock());
  Jobs().insert(handle_->job);
}

ChildProcess::~ChildProcess() { Terminate(); }

const std::string& ChildProcess::StartFailure() const { return handle_->startFailure; }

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
