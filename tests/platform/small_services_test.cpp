// SPDX-License-Identifier: GPL-3.0-or-later
// The small services whose rules are the same on both systems.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/dialog_keys.h"
#include "platform/open_external.h"
#include "platform/random_id.h"

namespace {

TEST(WebAddressTest, OnlyPlainWebAddressesReachTheOpener) {
  for (const char* good : {"https://github.com/login/device", "HTTP://example.org/a?b=c"})
    EXPECT_TRUE(platform::IsWebAddress(good)) << good;
  for (const char* bad : {"file:///etc/passwd", "C:\\Windows\\notepad.exe", "javascript:x",
                          "https://a b", "https://x\r\ny", "http", ""})
    EXPECT_FALSE(platform::IsWebAddress(bad)) << bad;
}

TEST(DialogKeysTest, ButtonsAnswerTheirKeysAndTheClosingKeysPressTheLast) {
  platform::ConsoleDialog dialog;
  dialog.buttons = {{'c', "Copy"}, {'g', "Go"}, {'x', "Close"}};
  struct Case {
    int key;
    bool enterCloses;
    char button;
  } cases[] = {{'c', false, 'c'}, {'G', false, 'g'}, {27, false, 'x'},  {3, false, 'x'},
               {'q', false, 'x'}, {'\r', false, 0},  {'\r', true, 'x'}, {'z', true, 0},
               {0, true, 0},      {-1, true, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(platform::ButtonForKey(dialog, c.key, c.enterCloses), c.button) << c.key;
  EXPECT_EQ(platform::ButtonForKey(platform::ConsoleDialog{}, 'q', true), 0);
}

TEST(RandomIdTest, UuidsAndHexAreWellFormedAndDiffer) {
  const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int k = 0; k < 20; ++k) {
    std::string id = platform::NewUuid();
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    seen.insert(id);
    std::string hex = platform::RandomHex(16);
    EXPECT_TRUE(std::regex_match(hex, std::regex("[0-9a-f]{32}"))) << hex;
    seen.insert(hex);
  }
  EXPECT_EQ(seen.size(), 40u);
}

}  // namespace
