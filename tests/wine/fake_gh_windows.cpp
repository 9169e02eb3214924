// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the GitHub CLI on Windows, built as gh.exe for tessary.exe under Wine (which
// cannot wait for a Linux program). It answers only "gh auth token", as FAKE_GH says:
//   token:VALUE   prints VALUE and a line end
//   fail          says it knows no token and exits with 1
//   hang          waits a minute
//   flood         prints 1 MB
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || std::wcscmp(argv[1], L"auth") != 0 || std::wcscmp(argv[2], L"token") != 0)
    return 2;
  const char* mode = std::getenv("FAKE_GH");
  const std::string what = mode ? mode : "";
  if (what.rfind("token:", 0) == 0) {
    std::printf("%s\n", what.c_str() + 6);
  } else if (what == "hang") {
    Sleep(60000);
  } else if (what == "flood") {
    std::string block(1 << 16, 'a');
    for (int i = 0; i < 16; ++i) std::fwrite(block.data(), 1, block.size(), stdout);
  } else {
    std::fprintf(stderr, "no oauth token found for github.com\n");
    return 1;
  }
  return 0;
}
