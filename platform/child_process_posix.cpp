// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/child_process.h"
#include "platform/spawn.h"

extern char** environ;

namespace platform {
namespace {

// Every child's group, so that an abrupt end can take them along. Never destroyed: a child
// may be ended during static destruction.
std::mutex& GroupsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::set<pid_t>& Groups() {
  static auto* groups = new std::set<pid_t>;
  return *groups;
}

constexpr std::chrono::milliseconds kReapLimit{2000};

}  // namespace

void EndEveryChildProcess() {
  std::lock_guard guard(GroupsLock());
  for (pid_t group : Groups()) kill(-group, SIGKILL);
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

struct ChildProcess::Handle {
  pid_t pid = -1;
  bool reaped = false;
  std::string startFailure;
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment)
    : handle_(std::make_unique<Handle>()) {
  SpawnOptions options;
  options.environment = &environment;
  options.discardOutput = true;
  options.endWithUs = true;
  handle_->pid = Spawn(argv, options);
  if (handle_->pid <= 0) {
    handle_->startFailure = argv.empty() || argv[0].empty() ? "no program named" : strerror(errno);
    return;
  }
  std::lock_guard guard(GroupsLock());
  Groups().insert(handle_->pid);
}

ChildProcess::~ChildProcess() { Terminate(); }

const std::string& ChildProcess::StartFailure() const { return handle_->startFailure; }

bool ChildProcess::Running() {
  if (handle_->pid <= 0 || handle_->reaped) return false;
  int status = 0;
  pid_t done = waitpid(handle_->pid, &status, WNOHANG);
  if (done == handle_->pid) handle_->reaped = true;
  return done == 0;
}

void ChildProcess::Terminate() {
  const pid_t pid = handle_->pid;
  if (pid <= 0) return;
  {
    std::lock_guard guard(GroupsLock());
    Groups().erase(pid);
  }
  // The group outlives a child that already exited when it left helpers behind.
  kill(-pid, SIGKILL);
  if (!handle_->reaped) {
    // The pid as well: a group can be missing when the child never got to form it.
    kill(pid, SIGKILL);
    // A child stuck in the kernel (a dead network file system) is left to its parent-death
    // signal rather than holding up the caller.
    handle_->reaped = WaitForAtMost(pid, kReapLimit);
  }
  handle_->pid = -1;
}

bool HandOver(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // The control signals are blocked here; the program must get them as usual.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(argv[0].c_str(), args.data(), envp.data());
  return false;
}

}  // namespace platform
