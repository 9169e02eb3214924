// SPDX-License-Identifier: GPL-3.0-or-later
#include "copilot/token_choice.h"

#include <atomic>
#include <cstdlib>

#include "copilot/gh_token.h"
#include "copilot/stored_token.h"

namespace {

// Set by CancelTokenLookup and never cleared, so every later ChooseToken returns before running
// gh.
std::atomic<bool> lookupCancelled{false};

// Pairs an environment variable with the source it is reported as.
struct Variable {
  const char* name;
  TokenSource source;
};

// The variables GitHub's own tools read, most specific first.
constexpr Variable kVariables[] = {{"COPILOT_GITHUB_TOKEN", TokenSource::CopilotVariable},
                                   {"GH_TOKEN", TokenSource::GhVariable},
                                   {"GITHUB_TOKEN", TokenSource::GithubVariable}};

// Gives an empty name for sources without a variable: None, Option, Stored and GhCli.
const char* VariableName(TokenSource source) {
  for (const Variable& variable : kVariables)
    if (variable.source == source) return variable.name;
  return "";
}

// The start of the line that says a source's token is not used.
std::string Refusal(TokenSource source) {
  switch (source) {
    case TokenSource::Option:
      return "The --token option is not used: ";
    case TokenSource::Stored:
      return "The stored sign-in token is not used: ";
    default:
      return std::string(VariableName(source)) + " is not used: ";
  }
}

// True when `token` is taken; a refused one adds its line.
bool Accept(const std::string& token, TokenSource source, std::vector<std::string>* refused) {
  // An empty token means the source gave nothing, which is not a refusal, so no line is added.
  if (token.empty()) return false;
  std::string problem = TokenProblem(token);
  if (problem.empty()) return true;
  // The line names the source and the reason but never the token, e.g. "GH_TOKEN is not used: it
  // is longer than 4 KB."
  if (refused) refused->push_back(Refusal(source) + problem + ".");
  return false;
}

}  // namespace

std::string TokenSourceText(TokenSource source) {
  switch (source) {
    case TokenSource::None:
      return "none";
    case TokenSource::Option:
      return "given with --token";
    case TokenSource::Stored:
      return "stored by /login";
    case TokenSource::GhCli:
      return "from gh auth token";
    default:
      return std::string("from the environment variable ") + VariableName(source);
  }
}

// Every byte must lie between 0x21 and 0x7e; a token with a trailing newline or a space in it is
// refused.
std::string TokenProblem(std::string_view token) {
  if (token.size() > kMaxTokenSize) return "it is longer than 4 KB";
  for (unsigned char c : token)
    if (c <= ' ' || c >= 0x7f) return "it holds characters no token has";
  return {};
}

ChosenToken ChooseToken(const std::string& tokenOption, std::vector<std::string>* refused) {
  // An empty --token is simply not taken, and the search moves on to the stored credential.
  if (Accept(tokenOption, TokenSource::Option, refused)) return {tokenOption, TokenSource::Option};
  std::string problem;
  std::string stored = ReadStoredToken(&problem);
  // A failed read is reported, and its empty result then falls through to the variables.
  if (!problem.empty() && refused) refused->push_back(Refusal(TokenSource::Stored) + problem + ".");
  if (Accept(stored, TokenSource::Stored, refused)) return {stored, TokenSource::Stored};
  for (const Variable& variable : kVariables) {
    const char* value = getenv(variable.name);
    // A variable that is set but empty is passed over without a line, since Accept takes no empty
    // token.
    if (value && Accept(value, variable.source, refused)) return {value, variable.source};
  }
  std::string fromGh = TokenFromGh(lookupCancelled);
  // gh's output is checked but never reported: a refused or failing gh leaves the choice at none.
  if (!fromGh.empty() && TokenProblem(fromGh).empty()) return {fromGh, TokenSource::GhCli};
  return {};
}

void CancelTokenLookup() { lookupCancelled.store(true); }
