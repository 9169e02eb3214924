// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/program_output.h"
#include "platform/spawn.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait looks at the cancel flag.
constexpr milliseconds kSlice{20};
// A killed program that does not go (stuck in the kernel) is left to its parent-death signal.
constexpr milliseconds kReapLimit{2000};

// True for a regular file the caller may execute; stat follows symbolic links, so a link to such a
// file counts too.
bool Executable(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Owns the read end of the pipe and the child for one RunForOutput call; its destructor runs on
// every return, so a child not yet reaped is killed and waited for whichever way the call ends.
struct Run {
  pid_t pid = -1;
  int output = -1;
  bool reaped = false;
  int status = 0;

  ~Run() {
    if (output >= 0) close(output);
    if (pid <= 0 || reaped) return;
    // The negative pid reaches the process group whose id is the child's pid, the second call the
    // child itself.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    WaitForAtMost(pid, kReapLimit);
  }
};

bool Stop(const OutputLimits& limits, Clock::time_point deadline) {
  return Clock::now() >= deadline || (limits.cancelled && limits.cancelled->load());
}

// Reads until the program closes its output; false when a limit ended it first.
bool ReadAll(Run& run, const OutputLimits& limits, Clock::time_point deadline, std::string& text) {
  char buffer[4096];
  for (;;) {
    if (Stop(limits, deadline)) return false;
    struct pollfd ready = {run.output, POLLIN, 0};
    // Waiting at most kSlice means the deadline and cancel flag are checked every 20 ms; an
    // interrupted poll just goes round again.
    if (poll(&ready, 1, int(kSlice.count())) < 0 && errno != EINTR) return false;
    if (ready.revents == 0) continue;
    ssize_t n = read(run.output, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A read of 0 bytes means every writer has closed the pipe: the output is complete.
    if (n <= 0) return true;
    text.append(buffer, size_t(n));
    // Even one byte over fails: with the default 8192, 8192 bytes pass and 8193 do not.
    if (text.size() > limits.bytes) return false;
  }
}

bool WaitForExit(Run& run, const OutputLimits& limits, Clock::time_point deadline) {
  while (!Stop(limits, deadline)) {
    // Marking it reaped keeps the destructor from killing a pid that is already gone.
    if (WaitForAtMost(run.pid, kSlice, &run.status)) return run.reaped = true;
  }
  return false;
}

}  // namespace

std::string FindProgram(const std::string& name) {
  const char* path = getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string::npos) return {};
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // Empty entries, which POSIX reads as the working folder, are skipped with the relative ones.
    if (folder.empty() || folder[0] != '/') continue;
    std::string candidate = folder + "/" + name;
    if (Executable(candidate)) return candidate;
  }
  return {};
}

std::optional<std::string> RunForOutput(const std::vector<std::string>& argv,
                                        const OutputLimits& limits) {
  const auto deadline = Clock::now() + limits.time;
  int fds[2];
  // O_CLOEXEC keeps both ends from staying open in programs that are started later.
  if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  SpawnOptions options;
  options.discardOutput = true;
  options.output = fds[1];
  options.endWithUs = true;
  Run run;
  run.pid = Spawn(argv, options);
  // Our copy of the write end must go, or the read would never see end of file, since we would
  // still count as a writer.
  close(fds[1]);
  run.output = fds[0];
  // run.output is set before this check, so a failed start still closes the read end.
  if (run.pid < 0) return std::nullopt;
  std::string text;
  if (!ReadAll(run, limits, deadline, text) || !WaitForExit(run, limits, deadline))
    return std::nullopt;
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) return std::nullopt;
  return text;
}

}  // namespace platform
