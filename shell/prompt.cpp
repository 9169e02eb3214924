// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/prompt.h"

#include <atomic>

#include "shell/session.h"

namespace {

// Stays Unknown until PromptNow first runs.
std::atomic<PromptState> shownState{PromptState::Unknown};

}  // namespace

PromptState CurrentPromptState() {
  // Until the status has been read, the sign-in check is not consulted and the prompt stays
  // uncoloured.
  if (!statusKnown.load(std::memory_order_acquire)) return PromptState::Unknown;
  return IsAuthenticated() ? PromptState::SignedIn : PromptState::SignedOut;
}

// Green when signed in, red when signed out. Unknown leaves the switch for the plain form, so
// folder "/tmp" gives "[AI] /tmp> " with no colour codes.
std::string BuildPrompt(PromptState state, const std::string& folder) {
  switch (state) {
    case PromptState::SignedIn:
      return "\x1b[32m[AI] " + folder + ">\x1b[0m ";
    case PromptState::SignedOut:
      return "\x1b[31m[AI] " + folder + ">\x1b[0m ";
    case PromptState::Unknown:
      break;
  }
  return "[AI] " + folder + "> ";
}

std::string PromptNow(const std::string& folder) {
  PromptState state = CurrentPromptState();
  shownState.store(state);
  return BuildPrompt(state, folder);
}

PromptState ShownPromptState() { return shownState.load(); }

// The mode name is shown in green and the /mode hint in red.
std::string BannerText(int32_t mode) {
  return std::string("Tessary Ready. Mode: \x1b[32m") + ModeName(mode) +
         "\x1b[0m. Change mode with \x1b[31m/mode chat|cmd|faust\x1b[0m.\n";
}
