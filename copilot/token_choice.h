// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Where the token the CLI is started with came from, in the order the sources are tried.
enum class TokenSource { None, Option, Stored, CopilotVariable, GhVariable, GithubVariable, GhCli };

struct ChosenToken {
  std::string token;
  TokenSource source = TokenSource::None;
};

/// Where the token came from, as /status says it after "Token: ": "given with --token",
/// "stored by /login", "from the environment variable GH_TOKEN", "from gh auth token", "none".
std::string TokenSourceText(TokenSource source);

/// Why `token` cannot be a GitHub token (longer than 4 KB, or characters no token has: only
/// visible ASCII is allowed, so a token can never carry a terminal sequence); empty when it
/// looks like one.
std::string TokenProblem(std::string_view token);

/// The token of the first source that gives one: `tokenOption`, the stored credential,
/// COPILOT_GITHUB_TOKEN, GH_TOKEN, GITHUB_TOKEN, then `gh auth token` when gh is installed.
/// A token that fails TokenProblem is passed over; for every source but gh (whose failures
/// are silent) a line in `refused` says which and why, never the token. Runs gh on the
/// calling thread for at most a few seconds.
ChosenToken ChooseToken(const std::string& tokenOption, std::vector<std::string>* refused = nullptr);

/// Ends a `gh auth token` under way and keeps later lookups from running gh; for the end of
/// the program.
void CancelTokenLookup();
