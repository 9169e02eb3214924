// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/line_editor.h"

/// Starts the back-end on its own thread: unpacks the CLI, launches and connects it, takes
/// the account snapshot, then asks the editor to redraw the prompt in its new colour.
void StartBackendThread(const std::string& tokenOption, platform::LineEditor* editor);

/// Starts the back-end again with the token option and editor of the first start.
void RestartBackendThread();

/// Waits for every start-up thread; called once the prompt loop has ended.
void JoinBackendThreads();

/// Hands the console to the interactive CLI: on Linux this process becomes it; on Windows it
/// starts in a console of its own. Returns the exit code to end with: 0 once the CLI has
/// started on Windows, and on Linux only when it could not be started.
int RunInteractiveCli(const std::string& tokenOption);
