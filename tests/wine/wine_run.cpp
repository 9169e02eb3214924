// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/wine/wine_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace wine_support {

std::string WindowsBuild() { return TESSARY_WINDOWS_BUILD; }

// The wine-run script from the source tree, the prefix inside the Windows build, the program, then
// args: ("/b/x.exe", {"read"}) gives {SRC/tests/wine/wine-run, BUILD/wine-prefix, /b/x.exe, read}.
std::vector<std::string> WineCommand(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<std::string> command = {std::string(TESSARY_SOURCE_DIR) + "/tests/wine/wine-run",
                                      WindowsBuild() + "/wine-prefix", exe};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::vector<std::string> TessaryCommand(const std::vector<std::string>& args) {
  return WineCommand(WindowsBuild() + "/tessary.exe", args);
}

std::string Seen(const std::string& output) {
  std::string seen;
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\r') continue;
    // A CSI sequence runs from ESC [ to its first byte in '@'..'~': colour (m) is kept whole, ESC
    // [ 3 C becomes three blanks and ESC [ C one, and any other is dropped.
    if (output[i] == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      size_t end = i + 2;
      while (end < output.size() && !(output[end] >= '@' && output[end] <= '~')) ++end;
      if (end < output.size() && output[end] == 'm') seen.append(output, i, end + 1 - i);
      if (end < output.size() && output[end] == 'C')
        seen.append(size_t(std::max(1, std::atoi(output.substr(i + 2, end - i - 2).c_str()))), ' ');
      // Moving to the final byte lets the loop's ++i step past it; an unfinished sequence ends the
      // scan.
      i = end;
      continue;
    }
    seen += output[i];
  }
  return seen;
}

std::string WinePath(const std::string& path) {
  // For example /tmp/x becomes Z:\tmp\x.
  std::string windows = "Z:" + path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

std::optional<std::string> RunToEnd(const std::vector<std::string>& command,
                                    const std::vector<std::string>& environment) {
  std::string line = "env WINEDEBUG=-all";
  // Environment entries come before the command so env sets them for it.
  for (const std::string& entry : environment) line += " '" + entry + "'";
  for (const std::string& word : command) line += " '" + word + "'";
  // Standard input is empty and standard error dropped, so only standard output is read.
  FILE* pipe = popen((line + " </dev/null 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  const int status = pclose(pipe);
  // A non-zero exit discards whatever was printed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

std::string StoredToken() {
  // The probe's read exits 1 when it met a problem, so that case reads as empty too.
  return RunToEnd(WineCommand(WindowsBuild() + "/tests/wine/credential-probe.exe", {"read"}))
      .value_or("");
}

void DeleteStoredToken() {
  // Its outcome is not checked.
  RunToEnd(WineCommand(WindowsBuild() + "/tests/wine/credential-probe.exe", {"delete"}));
}

}  // namespace wine_support
