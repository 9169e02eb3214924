// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/// The full path of the program `name` in the folders of PATH (Windows: `name`.exe), or
/// empty. Folders given relative to the working folder are passed over: a program found
/// there would be whatever the folder Tessary was started in holds.
std::string FindProgram(const std::string& name);

/// Bounds on a helper program whose output is read.
struct OutputLimits {
  std::chrono::milliseconds time{3000};
  size_t bytes = 8192;
  /// Checked while waiting; when it turns true the program is ended at once.
  const std::atomic<bool>* cancelled = nullptr;
};

/// Runs `argv` (argv[0] a full path, no shell) with standard input and error on the null
/// device, and returns what it wrote on standard output once it has exited with code 0. It
/// and everything it started are ended, and nothing is returned, when it fails to start,
/// fails, writes more than `limits.bytes`, runs longer than `limits.time` or is cancelled.
/// Blocks the calling thread until then.
std::optional<std::string> RunForOutput(const std::vector<std::string>& argv,
                                        const OutputLimits& limits);

}  // namespace platform
