// SPDX-License-Identifier: GPL-3.0-or-later
#include "copilot/stored_token.h"
#include "platform/credential_store.h"

// A missing credential and a failed read both give an empty string; only the store's Read can fill
// `problem`.
std::string ReadStoredToken(std::string* problem) {
  auto credential = platform::DefaultCredentialStore().Read(kTokenTarget, problem);
  return credential ? credential->secret : std::string();
}

bool StoreToken(const std::string& token, std::string* error) {
  // Refused before the store is touched, with the same limit and wording that TokenProblem uses.
  if (token.size() > kMaxTokenSize) {
    if (error) *error = "the token is longer than 4 KB";
    return false;
  }
  return platform::DefaultCredentialStore().Write(kTokenTarget, {kTokenUser, token}, error);
}

bool DeleteStoredToken(std::string* error) {
  return platform::DefaultCredentialStore().Delete(kTokenTarget, error);
}

// Only the reason text from the store's Trusted check is returned; empty means it reported
// nothing.
std::string StoredTokenProblem() {
  std::string problem;
  platform::DefaultCredentialStore().Trusted(&problem);
  return problem;
}
