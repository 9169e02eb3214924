// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that only change the session or the console.
#include <filesystem>
#include <system_error>

#include "common/path_text.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/terminal.h"
#include "shell/commands.h"
#include "shell/help_text.h"
#include "shell/session.h"
#include "shell/words.h"

using platform::ConsoleWrite;

namespace {

// Dereferences the stored session without a null check, so these commands rely on a session having
// been stored before dispatch.
CMDSESSION& Session() { return *cmdSession.load(); }

// Returns an empty string instead of throwing when the working folder cannot be read.
std::string CurrentDirectory() {
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  return error ? std::string() : common::Utf8FromPath(here);
}

}  // namespace

// Only words[1] is taken as the target, and with no argument nothing happens.
CommandResult ChangeDirectory(const std::string&, const Words& words) {
  if (words.size() < 2) return HandledQuietly;
  std::error_code error;
  std::filesystem::current_path(common::PathFromUtf8(words[1]), error);
  if (error) {
    platform::ConsoleWriteError("\x1b[31mInvalid directory: " + words[1] + "\x1b[0m\n");
    // On failure the process folder and the session folder both stay as they were.
    return HandledQuietly;
  }
  // The folder is read back from the process after the change, so a relative target such as ".."
  // is stored as its resolved path.
  Session().folder = CurrentDirectory();
  return Handled;
}

CommandResult ClearScreen(const std::string&, const Words&) {
  platform::ClearConsole();
  return Handled;
}

// The skill name is everything after the first word. Returning NewConversation makes the prompt
// loop drop and recreate the conversation with the updated options.
CommandResult DisableSkill(const std::string& line, const Words&) {
  std::string name = RestOfLine(line, 1);
  Session().options.disabledSkills.push_back(name);
  ConsoleWrite("\x1b[35m Skill " + name + " removed \x1b[0m\r\n");
  return NewConversation;
}

CommandResult AddSkillFolder(const std::string& line, const Words&) {
  std::string folder = RestOfLine(line, 1);
  std::error_code error;
  // An error from is_directory counts as "not a folder". The option list is then left unchanged
  // and Handled keeps the current conversation.
  if (!std::filesystem::is_directory(common::PathFromUtf8(folder), error)) {
    ConsoleWrite("\x1b[36mYou need to specify a directory.\x1b[0m\r\n");
    return Handled;
  }
  ConsoleWrite("\x1b[35m Folder " + folder + " added \x1b[0m\r\n");
  Session().options.skillDirectories.push_back(folder);
  return NewConversation;
}

CommandResult PrintHelp(const std::string&, const Words&) {
  ConsoleWrite(std::string(kHelpText) + "\n");
  return Handled;
}

// An unknown name leaves the mode unchanged but still prints it and renews the conversation.
// Streaming is reset to on only for chat mode, overriding any earlier toggle.
CommandResult SelectMode(const std::string& line, const Words&) {
  std::string name = RestOfLine(line, 1);
  CMDSESSION& session = Session();
  if (name == "chat") session.mode = kChatMode;
  if (name == "faust") session.mode = kFaustMode;
  if (name == "cmd") session.mode = kCmdMode;
  ConsoleWrite(std::string("\x1b[32mMode: ") + ModeName(session.mode) + ".\x1b[0m\r\n");
  session.options.streaming = session.mode == kChatMode;
  return NewConversation;
}

CommandResult SetRetries(const std::string&, const Words& words) {
  CMDSESSION& session = Session();
  // Both the configured count and the remaining count are reset to the same number.
  session.retries = session.retriesLeft = common::ReadNumber(words[1]);
  ConsoleWrite("\x1b[36mSet to " + std::to_string(session.retries) + ".\x1b[0m\r\n");
  return Handled;
}

CommandResult SetAutoCompile(const std::string&, const Words& words) {
  CMDSESSION& session = Session();
  if (words.size() == 2) {
    int level = common::ReadNumber(words[1]);
    // A level outside 0 to 2 becomes 2, so "5" or "-1" gives 2. With any other word count the
    // current level is only printed.
    session.autoCompile = level >= 0 && level <= 2 ? level : 2;
  }
  ConsoleWrite("\x1b[36mSet to " + std::to_string(session.autoCompile) + ".\x1b[0m\r\n");
  return Handled;
}

// NewConversation is returned because the options, including streaming, are passed to
// CreateSession when EnsureConversation opens a conversation.
CommandResult ToggleStreaming(const std::string&, const Words&) {
  bool& streaming = Session().options.streaming;
  streaming = !streaming;
  ConsoleWrite(std::string("\x1b[32mStreaming ") + (streaming ? "On" : "Off") + ".\x1b[0m\r\n");
  return NewConversation;
}

// Only the display of reasoning pieces reads this flag, so the conversation is kept.
CommandResult ToggleThinking(const std::string&, const Words&) {
  bool& thinking = Session().showThinking;
  thinking = !thinking;
  ConsoleWrite(std::string("\x1b[32mThinking ") + (thinking ? "On" : "Off") + ".\x1b[0m\r\n");
  return Handled;
}
