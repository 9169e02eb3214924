// SPDX-License-Identifier: GPL-3.0-or-later
#include "copilot/gh_token.h"

#include "copilot/stored_token.h"
#include "platform/program_output.h"

namespace {

// gh answers from its own files (or the system's key store) at once; anything slower is
// stuck, and the back-end's start waits for it.
constexpr std::chrono::milliseconds kPatience{3000};

}  // namespace

std::string TokenFromGh(const std::atomic<bool>& cancelled) {
  if (cancelled.load()) return {};
  std::string gh = platform::FindProgram("gh");
  if (gh.empty()) return {};
  // Room for the longest token we take and its line end; more is not a token.
  platform::OutputLimits limits{kPatience, kMaxTokenSize + 2, &cancelled};
  std::optional<std::string> output = platform::RunForOutput({gh, "auth", "token"}, limits);
  if (!output) return {};
  std::string token = std::move(*output);
  if (!token.empty() && token.back() == '\n') token.pop_back();
  if (!token.empty() && token.back() == '\r') token.pop_back();
  return token;
}
