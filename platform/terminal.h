// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform {

/// True when standard input is a terminal or console (the line editor is used only then).
bool StandardInputIsTerminal();

/// True when standard output is a terminal or console: lines that rewrite themselves (progress)
/// are for people, not for files and pipes.
bool StandardOutputIsTerminal();

/// Remembers the settings of the terminal (Windows: the console's modes and code pages) so
/// they can be put back however the process ends, also while the line editor has the
/// terminal in its own mode. On Linux restoring is safe in a signal handler, and also switches
/// bracketed paste off again when the line editor had the terminal.
void SaveTerminalSettings();
void RestoreTerminalSettings();

/// Makes the console take UTF-8 and escape sequences for colours: on Windows the UTF-8 code
/// pages and virtual-terminal processing, and standard output written as bytes, with no line
/// ends rewritten. A Linux terminal needs nothing. Call after SaveTerminalSettings.
void PrepareConsole();

/// Clears the console and puts the cursor at its top left: on Linux with escape sequences,
/// on Windows by filling the screen buffer with blanks in its current colours.
void ClearConsole();

/// Told by the line editor when it takes the terminal into its own mode and gives it back.
void NoteLineEditorTerminal(bool inEditorMode);

/// Puts the terminal back on every way out: a normal exit, exit() from a library, and the
/// fatal signals or exceptions (restored, then the fault goes on as it would have).
void RestoreTerminalOnEveryEnd();

}  // namespace platform
