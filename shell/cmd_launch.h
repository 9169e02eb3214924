// SPDX-License-Identifier: GPL-3.0-or-later
// What cmd mode asks of the system's shell: the command interpreter, programs, and the
// desktop's opener.
#pragma once

#include <string>

/// The first prompt of every cmd-mode conversation: asks for JSON plans of this system's
/// commands.
extern const char kCmdModePrompt[];

/// Runs `line` through the command interpreter (/bin/sh -c, cmd.exe /c) in `folder`, on this
/// console, and waits for it. A line that cannot be started is dropped without a word.
void RunThroughShell(const std::string& line, const std::string& folder);

/// Starts the program `line` begins with, with the rest of the line as its arguments, in
/// `folder` on this console, and waits for it. False when no such program could be started.
bool RunProgramLine(const std::string& line, const std::string& folder);

/// Hands `line` to the desktop's opener without waiting: on Linux only an existing file or
/// folder (`path`, the line as a path in `folder`) or an address; on Windows whatever the
/// shell's "open" takes. False when nothing took it.
bool OpenWithDesktop(const std::string& line, const std::string& path, const std::string& folder);

/// Whether the line, read as a path, is absolute: from "/" on Linux; from a drive letter, a
/// backslash or a slash on Windows.
bool IsAbsoluteLine(const std::string& line);
