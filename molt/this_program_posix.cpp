// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "molt/this_program.h"

namespace Molt {

// Reads the /proc/self/exe link; when it cannot be read, the empty path stands for an unknown
// executable.
std::filesystem::path RunningExecutable() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : executable;
}

bool UnderDebugger() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The tracer's process id follows this 10-character tag, and atol skips the spaces before it.
    // A pid of 0, no such line or no readable file all count as no debugger.
    if (line.starts_with("TracerPid:")) return std::atol(line.c_str() + 10) != 0;
  }
  return false;
}

}  // namespace Molt
