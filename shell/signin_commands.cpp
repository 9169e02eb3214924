// SPDX-License-Identifier: GPL-3.0-or-later
// /login and /logout: the device-flow sign-in and the stored token.
#include "common/terminal_text.h"
#include "copilot/device_signin.h"
#include "copilot/stored_token.h"
#include "copilot/token_choice.h"
#include "platform/console.h"
#include "shell/commands.h"
#include "shell/session.h"

namespace {

// GitHub would only answer the placeholder with an error page, after a request that already
// told it about us; so nothing is sent, and the user learns what does work.
constexpr const char* kNoSignInApplication =
    "\x1b[31mThis build has no GitHub sign-in application, so /login cannot ask GitHub for a "
    "token. These ways work:\r\n"
    "  gh auth login (the GitHub CLI), then start Tessary again\r\n"
    "  GH_TOKEN=<token> in the environment, or tessary --token <token>\r\n"
    "  the client id of your own GitHub OAuth application: built in with cmake "
    "-DTESSARY_GITHUB_CLIENT_ID=<id>, or in the variable TESSARY_GITHUB_CLIENT_ID\x1b[0m\r\n";

}  // namespace

CommandResult SignIn(const std::string&, const Words&) {
  // The shell's own notion decides, not the store: after /logout the flow runs again even
  // though the running CLI still holds its token.
  if (IsAuthenticated()) return HandledQuietly;
  const std::string clientId = GitHubClientId();
  if (clientId.empty() || clientId == kNoClientId) {
    platform::ConsoleWriteError(kNoSignInApplication);
    return Handled;
  }
  // Nothing is written where someone else could have planted the file.
  if (std::string problem = StoredTokenProblem(); !problem.empty()) {
    platform::ConsoleWriteError("\x1b[31mThe sign-in token cannot be stored: " + problem +
                                ".\x1b[0m\r\n");
    return Handled;
  }
  std::string failure;
  std::string token = DeviceSignIn(clientId, &failure);
  if (token.empty()) {
    if (!failure.empty())
      platform::ConsoleWriteError("\x1b[31m" + common::TerminalSafeLine(failure) + "\x1b[0m\r\n");
    return Handled;
  }
  // A token that cannot be kept would be lost silently and the restart would come up signed
  // out again, so say why. One that would be refused at the next start is not kept at all.
  std::string error = TokenProblem(token);
  if (!error.empty() || !StoreToken(token, &error)) {
    platform::ConsoleWriteError("\x1b[31mThe sign-in token could not be stored: " + error +
                                "\x1b[0m\r\n");
    return Handled;
  }
  return RestartBackend;
}

CommandResult SignOut(const std::string&, const Words&) {
  std::string error;
  if (!DeleteStoredToken(&error))
    platform::ConsoleWriteError("\x1b[31mThe stored token could not be removed: " + error +
                                ".\x1b[0m\r\n");
  return SignedOut;
}
