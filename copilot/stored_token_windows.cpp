// SPDX-License-Identifier: GPL-3.0-or-later
// The token in the Windows Credential Manager: a generic credential whose blob is the token
// in UTF-16, without a terminator.
// In this order: the later Windows headers need what the first ones declare.
#include <windows.h>
#include <wincred.h>

#include "common/wide.h"
#include "copilot/stored_token.h"

namespace {

const wchar_t* Target() {
  static const std::wstring target = common::Wide(kTokenTarget);
  return target.c_str();
}

}  // namespace

std::string ReadStoredToken(std::string* problem) {
  PCREDENTIALW credential = nullptr;
  if (!CredReadW(Target(), CRED_TYPE_GENERIC, 0, &credential)) {
    DWORD error = GetLastError();
    if (error != ERROR_NOT_FOUND && problem)
      *problem = "the Credential Manager cannot be read: " + common::ErrorText(error);
    return {};
  }
  std::wstring_view blob(reinterpret_cast<const wchar_t*>(credential->CredentialBlob),
                         credential->CredentialBlobSize / sizeof(wchar_t));
  std::string token = common::Narrow(blob);
  CredFree(credential);
  return token;
}

bool StoreToken(const std::string& token, std::string* error) {
  if (token.size() > kMaxTokenSize) {
    if (error) *error = "the token is longer than 4 KB";
    return false;
  }
  std::wstring blob = common::Wide(token);
  std::wstring user = common::Wide(kTokenUser);
  CREDENTIALW credential = {};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<wchar_t*>(Target());
  credential.CredentialBlobSize = DWORD(blob.size() * sizeof(wchar_t));
  credential.CredentialBlob = reinterpret_cast<BYTE*>(blob.data());
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  credential.UserName = user.data();
  if (CredWriteW(&credential, 0)) return true;
  if (error)
    *error = "the Credential Manager did not take it: " + common::ErrorText(GetLastError());
  return false;
}

bool DeleteStoredToken(std::string* error) {
  if (CredDeleteW(Target(), CRED_TYPE_GENERIC, 0)) return true;
  DWORD code = GetLastError();
  if (code == ERROR_NOT_FOUND) return true;
  if (error) *error = "the Credential Manager did not remove it: " + common::ErrorText(code);
  return false;
}

// The Credential Manager keeps each user's credentials to that user: nothing to refuse.
std::string StoredTokenProblem() { return {}; }
