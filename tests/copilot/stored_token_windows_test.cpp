// SPDX-License-Identifier: GPL-3.0-or-later
// The sign-in token in the Windows Credential Manager: a generic credential whose blob is the
// token in UTF-16.
#include <gtest/gtest.h>

// In this order: the later Windows headers need what the first ones declare.
#include <windows.h>
#include <wincred.h>

#include "copilot/stored_token.h"

namespace {

TEST(StoredTokenTest, TheCredentialHoldsTheTokenAsUtf16UnderTheUsersName) {
  ASSERT_TRUE(DeleteStoredToken());
  EXPECT_TRUE(DeleteStoredToken()) << "a missing credential is no failure";
  std::string problem;
  EXPECT_EQ(ReadStoredToken(&problem), "");
  EXPECT_EQ(problem, "");
  EXPECT_EQ(StoredTokenProblem(), "");

  ASSERT_TRUE(StoreToken("gho_Token✓"));
  EXPECT_EQ(ReadStoredToken(), "gho_Token✓");
  PCREDENTIALW credential = nullptr;
  ASSERT_TRUE(CredReadW(L"Tessary_AccessToken", CRED_TYPE_GENERIC, 0, &credential));
  EXPECT_EQ(std::wstring(credential->UserName), L"Tessary");
  EXPECT_EQ(credential->Persist, DWORD(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(credential->CredentialBlob),
                         credential->CredentialBlobSize / 2),
            L"gho_Token\u2713");
  CredFree(credential);

  std::string error;
  EXPECT_FALSE(StoreToken(std::string(5000, 'x'), &error));
  EXPECT_EQ(error, "the token is longer than 4 KB");
  EXPECT_EQ(ReadStoredToken(), "gho_Token✓") << "a refused token changes nothing";
  ASSERT_TRUE(DeleteStoredToken());
  EXPECT_EQ(ReadStoredToken(), "");
}

}  // namespace
