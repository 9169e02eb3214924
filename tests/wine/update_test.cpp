// SPDX-License-Identifier: GPL-3.0-or-later
// tessary.exe updates itself from the update server at its start, under Wine: the running
// executable cannot be replaced on Windows, so it goes aside, and the next start runs the new
// file and removes the old one.
#include <gtest/gtest.h>

#include "tests/molt/update_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/wine/wine_run.h"

namespace molt_test {
namespace {

using testing_support::PtySession;
using namespace std::chrono_literals;

constexpr char kOldSuffix[] = ".{1DAE2EA5-922C-4049-AD37-0AA3E0EE7DC1}.old";

class WineUpdateTest : public UpdateFixture {
 protected:
  // One start of the installed tessary.exe on a terminal, ended at its prompt; what it said.
  std::string StartOnce() {
    PtySession::Options options;
    options.environment = {
        {"WINEDEBUG", "-all"}, {"TESSARY_DEBUG", "1"}, {"TESSARY_UPDATE_URL", server->Endpoint()}};
    PtySession run(wine_support::WineCommand((install() / "tessary.exe").string()), options);
    EXPECT_TRUE(run.WaitFor("[AI] ", 60s)) << run.Output();
    run.Type("/exit\r");
    EXPECT_EQ(run.WaitForExit(30s), 0);
    return wine_support::Seen(run.Output());
  }
};

TEST_F(WineUpdateTest, TheRunningExecutableGoesAsideAndTheNextStartRunsTheNewOne) {
  const Molt::Bytes program = ReadFile(wine_support::WindowsBuild() + "/tessary.exe");
  ASSERT_FALSE(program.empty());
  // The new version: the same program with other bytes after its end, which the loader
  // ignores.
  Molt::Bytes newer = program;
  const Molt::Bytes tail = RandomBytes(20000, 7);
  newer.insert(newer.end(), tail.begin(), tail.end());
  std::filesystem::create_directories(install());
  WriteFile(install() / "tessary.exe", program);
  AddFile("tessary.exe", newer, false);
  Publish();
  StartServer();

  std::string said = StartOnce();
  EXPECT_NE(said.find("update: result 0,"), std::string::npos) << said;  // updated, in use
  EXPECT_EQ(ReadFile(install() / "tessary.exe"), newer);
  EXPECT_TRUE(std::filesystem::exists(install() / (std::string("tessary.exe") + kOldSuffix)));
  // Only the changed blocks came, not the whole file.
  EXPECT_LT(BytesSent("patch"), program.size() / 10);

  said = StartOnce();
  EXPECT_NE(said.find("update: result 1,"), std::string::npos) << said;  // nothing differs
  EXPECT_EQ(ListTree(install()), std::vector<std::string>{"tessary.exe"});
}

}  // namespace
}  // namespace molt_test
