// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/prompt_loop.h"

#include <exception>

#include "common/utf8.h"
#include "platform/console.h"
#include "shell/backend.h"
#include "shell/cmd_mode.h"
#include "shell/dispatch.h"
#include "shell/prompt.h"
#include "shell/session.h"
#include "shell/submit_prompt.h"

namespace {

// Busy is a scope guard: commandBusy is cleared on every exit, including when an exception
// propagates to the loop.
void HandleLine(const std::string& line, PromptState state) {
  struct Busy {
    Busy() { commandBusy.store(true); }
    ~Busy() { commandBusy.store(false); }
  } busy;
  // A line is tried first as a command, then as a shell built-in, then, in cmd mode only, run
  // locally, and only after all of these is it sent to the model.
  switch (DispatchCommand(line)) {
    case RestartBackend:
      RestartBackendThread();
      break;
    case SignedOut:
      ClearAuthenticated();
      break;
    case NewConversation:
      DropConversation();
      // The drop must come first, since EnsureConversation returns at once while a conversation is
      // still open.
      EnsureConversation();
      break;
    case NotACommand:
      if (RunShellBuiltin(line) == Handled) break;
      if (cmdSession.load()->mode == kCmdMode && RunLocally(line)) break;
      SubmitPrompt(line, state);
      break;
    default:
      break;
  }
}

}  // namespace

void RunPromptLoop(platform::LineEditor& editor) {
  std::shared_ptr<CMDSESSION> session = cmdSession.load();
  for (;;) {
    std::optional<std::string> line = editor.ReadLine(PromptNow(session->folder));
    PromptState state = ShownPromptState();
    // A null line ends the loop only at end of input; any other null result just shows the prompt
    // again.
    if (!line) {
      if (editor.AtEndOfInput()) return;
      continue;
    }
    if (line->empty()) continue;
    // The exit words must match exactly and are checked before repair and dispatch, so "/exit "
    // with a trailing space goes on to dispatch.
    if (*line == "/exit" || *line == "/quit") return;
    // A Latin-1 terminal or a stray byte must not reach the JSON encoder, which throws on it.
    std::string repaired = common::RepairUtf8(*line);
    try {
      HandleLine(repaired, state);
    } catch (const std::exception& error) {
      // promptBusy is cleared here because an exception can skip the reset inside prompt
      // submission. The loop then carries on with the next line.
      promptBusy.store(0);
      platform::ConsoleWrite(std::string("\x1b[31m") + error.what() + "\x1b[0m\r\n");
    }
  }
}
