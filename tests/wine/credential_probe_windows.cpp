// SPDX-License-Identifier: GPL-3.0-or-later
// Reads or removes the stored sign-in token, as tessary.exe keeps it, for the tests that drive
// tessary.exe under Wine: "read" prints the token (nothing when there is none), "delete"
// removes it, "write TOKEN" stores one. Exit code 0 on success.
#include <cstdio>
#include <cstring>
#include <string>

#include "copilot/stored_token.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "read") == 0) {
    std::string problem;
    std::string token = ReadStoredToken(&problem);
    std::fputs(token.c_str(), stdout);
    return problem.empty() ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "delete") == 0) return DeleteStoredToken() ? 0 : 1;
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) return StoreToken(argv[2]) ? 0 : 1;
  std::fputs("usage: credential-probe read|delete|write TOKEN\n", stderr);
  return 2;
}
