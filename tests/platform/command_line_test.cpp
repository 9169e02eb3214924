// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLineTest, QuotesWhatTheRuntimeWouldSplitOrUnescape) {
  struct Case {
    std::vector<std::string> argv;
    std::string line;
  } cases[] = {
      {{"C:\\Program Files\\copilot.exe", "--port", "3000"},
       "\"C:\\Program Files\\copilot.exe\" --port 3000"},
      {{"a.exe", "two words", ""}, "\"a.exe\" \"two words\" \"\""},
      {{"a.exe", "say \"hi\""}, "\"a.exe\" \"say \\\"hi\\\"\""},
      {{"a.exe", "C:\\dir\\", "C:\\my dir\\"}, "\"a.exe\" C:\\dir\\ \"C:\\my dir\\\\\""},
      {{"a.exe", "back\\\\\"slash"}, "\"a.exe\" \"back\\\\\\\\\\\"slash\""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::JoinCommandLine(c.argv), c.line);
}

}  // namespace
