// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/copy_response.h"

#include "platform/clipboard.h"
#include "platform/console.h"
#include "shell/session.h"

// Copies the newest stored response to the clipboard and reports the outcome on the console. It
// returns false only when there is no session or no response, and true even when the copy fell
// short.
bool CopyLastResponse() {
  std::shared_ptr<CMDSESSION> session = cmdSession.load();
  if (!session) return false;
  std::string last;
  {
    // The response is copied out under the session's cross-thread lock, so the clipboard call runs
    // without holding it.
    std::lock_guard guard(session->crossThreadLock);
    if (session->responses.empty()) return false;
    last = session->responses.back();
  }
  copyTaken.store(1);
  std::string shortfall = platform::CopyToClipboard(last);
  if (shortfall.empty()) {
    platform::ConsoleWrite("\r\n\x1b[32mResponse copied to clipboard.\x1b[0m");
  } else {
    platform::ConsoleWrite("\r\n\x1b[31mResponse of " + std::to_string(last.size()) + " bytes " +
                           shortfall + ".\x1b[0m");
  }
  return true;
}
