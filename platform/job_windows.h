// SPDX-License-Identifier: GPL-3.0-or-later
// Children in job objects, for the Windows files of the process services only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

/// A job that kills every process in it when its last handle closes, or null.
HANDLE KillOnCloseJob();

/// "NAME=value\0...\0\0" in UTF-16, as CreateProcessW takes it with CREATE_UNICODE_ENVIRONMENT.
std::wstring EnvironmentBlock(const std::vector<std::string>& environment);

/// Starts `argv` with exactly `environment`, no window, and standard input and error on the
/// null device; standard output goes to `output` (an inheritable handle) or, when that is
/// null, to the null device too. The process is put in `job` before it runs a single
/// instruction, so nothing it starts can escape the job. Its handle, or null with `error`
/// saying why.
HANDLE StartInJob(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  HANDLE job, HANDLE output, std::string* error);

}  // namespace platform
