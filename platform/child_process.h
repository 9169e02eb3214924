// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

/// A child process with no console or terminal of ours: its standard streams go nowhere, and
/// the user's Ctrl+C never reaches it. It ends with this process however that ends (Linux: a
/// process group of its own and a parent-death signal; Windows: a job object that kills its
/// processes when its last handle closes).
class ChildProcess {
 public:
  /// Starts `argv` with exactly `environment` ("NAME=value" entries). Running() tells whether
  /// the start worked.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
  ~ChildProcess();  // ends the child and what it started, and reaps it
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Running();
  /// Why the program could not be started (the system's words), or empty when it started.
  const std::string& StartFailure() const;
  /// Ends the child and the programs it started, and reaps it.
  void Terminate();

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

/// Ends every ChildProcess that exists, for an end that runs no destructors.
void EndEveryChildProcess();

/// The current process's environment as "NAME=value" entries, in order.
std::vector<std::string> CurrentEnvironment();

/// Gives the console to `argv` for good, with exactly `environment`: on Linux this process
/// becomes the program; on Windows the program starts in a console of its own and outlives
/// this one. Returns only when it could not be started (Linux) or once it has started
/// (Windows, true).
bool HandOver(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

}  // namespace platform
