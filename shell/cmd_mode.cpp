// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/cmd_mode.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/path_text.h"
#include "shell/command_result.h"
#include "shell/session.h"

namespace fs = std::filesystem;

namespace {

// A started program gets at most this much of the line, as the command-line buffer allowed.
constexpr size_t kCommandLineLimit = 9999;

const char* const kBuiltinWords[] = {"dir"};

bool IsDirectory(const fs::path& path) {
  std::error_code error;  // an unreadable path simply does not name a folder
  return fs::is_directory(path, error);
}

bool EnterFolder(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error).lexically_normal();
  if (error) return false;
  fs::current_path(absolute, error);
  if (error) return false;
  // A root keeps its separator; any other folder is named without a trailing one.
  if (absolute.has_relative_path() && !absolute.has_filename()) absolute = absolute.parent_path();
  cmdSession.load()->folder = common::Utf8FromPath(absolute);
  return true;
}

}  // namespace

int RunShellBuiltin(const std::string& line) {
  for (const char* word : kBuiltinWords) {
    // The whole first word: "directions to the station" is a sentence for the model.
    std::string_view rest = std::string_view(line).substr(std::min(line.size(), std::strlen(word)));
    if (line.rfind(word, 0) != 0 || !(rest.empty() || rest[0] == ' ' || rest[0] == '\t')) continue;
    RunThroughShell(line.substr(0, kCommandLineLimit), cmdSession.load()->folder);
    return Handled;
  }
  return NotACommand;
}

bool RunLocally(const std::string& line) {
  const std::string folder = cmdSession.load()->folder;
  const fs::path asTyped = common::PathFromUtf8(line);
  if (IsDirectory(asTyped) && EnterFolder(asTyped)) return true;
  fs::path candidate = IsAbsoluteLine(line) ? asTyped : common::PathFromUtf8(folder) / asTyped;
  if (IsDirectory(candidate) && EnterFolder(candidate)) return true;
  if (RunProgramLine(line.substr(0, kCommandLineLimit), folder)) return true;
  return OpenWithDesktop(line, common::Utf8FromPath(candidate), folder);
}
