// SPDX-License-Identifier: GPL-3.0-or-later
#include <filesystem>
#include <system_error>

#include "platform/process.h"
#include "shell/cmd_launch.h"
#include "shell/words.h"

const char kCmdModePrompt[] =
    "You are an expert cmd line tool assistant for Linux. For each direction you will be given, "
    "you return a json containing commands, parameters, comments like this:\n{\n\"commands\": [\n"
    "{\"cmd\": \"dir\",\"host\":\"sh|bash\", \"args\": [\"~/Downloads\"]},\n"
    "{\"cmd\": \"filter\",\"host\":\"sh|bash\", \"args\": [\"size > 100MB\"]},\n"
    "{\"cmd\": \"del\",\"host\":\"sh|bash\", \"args\": [\"*.*\",\"/q\"]}\n]\n}\n";

namespace {

bool LooksLikeAddress(const std::string& line) {
  size_t colon = line.find("://");
  return colon != std::string::npos && colon > 0 && line.find(' ') == std::string::npos;
}

}  // namespace

void RunThroughShell(const std::string& line, const std::string& folder) {
  // The whole line is one argument to the shell, so its own quoting, pipes and globs apply; the
  // result is dropped, which keeps a line that cannot start silent.
  platform::RunInForeground({"/bin/sh", "-c", line}, folder);
}

bool RunProgramLine(const std::string& line, const std::string& folder) {
  // The words go to the program without a shell, so nothing is globbed or piped; an empty word
  // list starts nothing and gives false.
  std::vector<std::string> words = SplitWords(line);
  return !words.empty() && platform::RunInForeground(words, folder);
}

bool OpenWithDesktop(const std::string& line, const std::string& path, const std::string&) {
  std::error_code error;
  // With the error_code overload a path that cannot be examined does not throw; it simply counts
  // as missing.
  bool exists = std::filesystem::exists(path, error);
  return (exists || LooksLikeAddress(line)) &&
         platform::StartDetached({"xdg-open", exists ? path : line});
}

// rfind from position 0 only tests whether the line begins with '/'.
bool IsAbsoluteLine(const std::string& line) { return line.rfind('/', 0) == 0; }
