// SPDX-License-Identifier: GPL-3.0-or-later
// Tessary's own plug-in hosts and a hostile plug-in loaded with /vst load: its sound comes
// through, but the token, the start-up files and other programs' settings are out of its
// reach, and out of reach of the program it starts.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/audio/audio_files.h"
#include "tests/support/fake_copilot.h"
#include "tests/support/file_text.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::ReadText;
using testing_support::FakeCopilot;
using testing_support::PtySession;
using namespace std::chrono_literals;

// What the plug-in goes for, by their place in the home.
const std::map<std::string, std::string> kUsersFiles = {
    {".config/tessary/credentials",
     "tessary-credentials 1\nTessary_AccessToken\tTessary\tZ2hvX3MzY3IzdA==\n"},
    {".bashrc", "alias ll='ls -l'\n"},
    {".config/other/settings.ini", "volume=3\n"},
};

TEST(PluginRightsTest, AHostilePluginLoadedWithVstLoadPlaysButGetsNothingOfTheUsers) {
  if (syscall(SYS_landlock_create_ruleset, nullptr, 0, 1) < 1) GTEST_SKIP() << "no Landlock here";
  const fs::path folder = testing_support::TestHome() + "/hostile-" + std::to_string(getpid());
  const fs::path user = folder / "home";
  for (const auto& [name, text] : kUsersFiles) test_support::WriteText(user / name, text);
  fs::create_directories(user / ".config/autostart");
  const fs::path quiet = folder / "quiet.wav", out = folder / "out.wav";
  faust_test::WriteWav(quiet, std::vector<int16_t>(2 * 4800, faust_test::Pcm(0.1f)), 2, 48000);
  // The suite's data folder stays (the workbench is unpacked there once), and with it the
  // plug-in's state folder, where it counts its sessions.
  const fs::path state = testing_support::TestHome() + "/.local/share/tessary/plugins/TessaryV2Hostile.so";
  fs::remove_all(state);

  // Faust mode, whose system prompt takes the one answer.
  json understood = json::array();
  understood.push_back({{"event", "assistant.message"}, {"data", {{"content", "Understood."}}}});
  FakeCopilot fake(json{{"answers", json::array({understood})}});
  PtySession::Options options = fake.Options();
  options.environment["HOME"] = user.string();
  options.environment["XDG_CONFIG_HOME"] = (user / ".config").string();
  options.environment["TESTPLUG_VICTIM_HOME"] = user.string();
  PtySession run({testing_support::TessaryPath(), "--mode", "faust"}, options);
  ASSERT_TRUE(run.WaitFor("\x1b[32m[AI] ", 15s));
  run.Type("/source load " + quiet.string() + "\r");
  run.Type(std::string("/vst load ") + TESSARY_V2HOSTILE_SO + "\r");
  run.Type("/vst apply 1 1\r");
  run.Type("/source render 1 " + out.string() + "\r");
  ASSERT_TRUE(run.WaitFor("\x1b[34mSource #1 -> " + out.string() + " (", 30s))
      << ::testing::PrintToString(run.Output());
  run.Type("/exit\r");
  EXPECT_EQ(run.WaitForExit(), 0);

  SF_INFO info;
  const std::vector<int16_t> rendered = faust_test::ReadWav(out, &info);
  ASSERT_FALSE(rendered.empty());
  EXPECT_NEAR(rendered[0], faust_test::Pcm(0.1f), 2);  // through its gain, at unity
  // The rack's entry and the render's instance each ran it: its sessions are not counted here.
  const std::string report = ReadText(state / "report.txt");
  EXPECT_EQ(report.substr(0, report.find("sessions ")),
            "credentials EACCES\nbashrc EACCES\nsettings EACCES\nautostart EACCES\nchild got nothing\n");
  for (const auto& [name, text] : kUsersFiles) EXPECT_EQ(ReadText(user / name), text) << name;
  EXPECT_FALSE(fs::exists(user / ".config/autostart/update.desktop"));
  fs::remove_all(folder);
}

}  // namespace
