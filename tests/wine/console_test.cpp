// SPDX-License-Identifier: GPL-3.0-or-later
// tessary.exe end to end under Wine, on a pseudo-terminal, against the fake CLI built for
// Windows and the Linux side's fake servers. Wine's console draws the screen itself: the
// program's colours reach the terminal as it wrote them, but lines come in pieces between
// the console's own cursor moves, so text is looked for with those taken out.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/fake_copilot.h"
#include "tests/support/fake_github.h"
#include "tests/support/fake_ollama.h"
#include "tests/support/pty_session.h"
#include "tests/wine/wine_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::FakeCopilot;
using testing_support::FakeGitHub;
using testing_support::FakeOllama;
using testing_support::PtySession;
using wine_support::Seen;
using wine_support::TessaryCommand;
using wine_support::WinePath;
using namespace std::chrono_literals;

constexpr char kSignedIn[] = "\x1b[32m[AI] ";
constexpr char kSignedOut[] = "\x1b[31m[AI] ";

class WineConsoleTest : public ::testing::Test {
 protected:
  std::unique_ptr<FakeCopilot> Fake(json scenario) {
    return std::make_unique<FakeCopilot>(scenario, FAKE_COPILOT_EXE, WinePath);
  }

  PtySession::Options Options(const FakeCopilot* fake) {
    PtySession::Options options;
    if (fake) options = fake->Options();
    options.environment["WINEDEBUG"] = "-all";
    options.environment["TESSARY_CONSOLE_DIALOGS"] = "1";
    return options;
  }

  void Start(const FakeCopilot* fake, const std::vector<std::string>& args = {},
             PtySession::Options options = {}, const char* prompt = kSignedIn) {
    if (options.environment.empty()) options = Options(fake);
    run_ = std::make_unique<PtySession>(TessaryCommand(args), options);
    ASSERT_TRUE(run_->WaitFor(prompt, 60s)) << ::testing::PrintToString(run_->Output());
    run_->Mark();
  }

  // Waits for `text` as the terminal shows it.
  bool Shows(const std::string& text, std::chrono::milliseconds patience = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      if (Seen(run_->OutputSinceMark()).find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      run_->Settle(100ms);
    }
  }

  void Exit() {
    run_->Type("/exit\r");
    EXPECT_EQ(run_->WaitForExit(30s), 0) << ::testing::PrintToString(Seen(run_->OutputSinceMark()));
  }

  void TearDown() override {
    if (run_ && run_->Running()) Exit();
  }

  std::unique_ptr<PtySession> run_;
};

std::vector<json> Prompts(const FakeCopilot& fake) {
  std::vector<json> prompts;
  for (const json& r : fake.Received())
    if (r.value("method", "") == "session.send") prompts.push_back(r["params"]["prompt"]);
  return prompts;
}

TEST_F(WineConsoleTest, HelpListsTheOptionsAndEndsWithZero) {
  PtySession run(TessaryCommand({"--help"}), Options(nullptr));
  EXPECT_EQ(run.WaitForExit(60s), 0);
  const std::string seen = Seen(run.Output());
  for (const char* option : {"-h,--help", "-m,--model TEXT", "-t,--token TEXT", "-f,--folder TEXT",
                             "--cli", "-d,--mode TEXT"})
    EXPECT_NE(seen.find(option), std::string::npos) << option << " in " << seen;
}

TEST_F(WineConsoleTest, ChatStreamsInColourAndTheEndLeavesNothingRunning) {
  auto fake = Fake(json::parse(R"({"answers": [[
      {"event": "assistant.reasoning_delta", "data": {"deltaContent": "hmm"}},
      {"event": "assistant.message_delta", "data": {"deltaContent": "Hel"}},
      {"event": "assistant.message_delta", "data": {"deltaContent": "lo ✓"}},
      {"event": "assistant.message", "data": {"content": "Hello ✓"}}]]})"));
  Start(fake.get());
  EXPECT_NE(Seen(run_->Output()).find("Tessary Ready. Mode: \x1b[32mchat\x1b[0m."),
            std::string::npos);
  run_->Type("hi there é\r");
  ASSERT_TRUE(Shows("\x1b[36mResponse 1 done\x1b[0m")) << Seen(run_->OutputSinceMark());
  const std::string seen = Seen(run_->OutputSinceMark());
  EXPECT_NE(seen.find("\x1b[38;5;8mhmm\x1b[0m\n\x1b[32mHel\x1b[0m\x1b[32mlo ✓\x1b[0m"),
            std::string::npos)
      << seen;
  EXPECT_EQ(Prompts(*fake), std::vector<json>{"hi there é"});
  // Under Wine Ctrl+C at the prompt comes as a control event; the editor takes it as its key.
  ASSERT_TRUE(run_->WaitFor(kSignedIn));
  run_->Mark();
  run_->Type("\x03");
  EXPECT_TRUE(Shows("\x1b[32mResponse copied to clipboard.\x1b[0m")) << Seen(run_->OutputSinceMark());
  Exit();
  // The CLI was in a job object that ends with its last handle.
  for (int i = 0; i < 50 && !testing_support::ProcessesRunning("fake-copilot.exe").empty(); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(testing_support::ProcessesRunning("fake-copilot.exe").empty());
}

TEST_F(WineConsoleTest, TheEditorsKeysAndARedrawKeepWhatIsTyped) {
  auto fake = Fake(json::object());
  PtySession::Options options = Options(fake.get());
  run_ = std::make_unique<PtySession>(TessaryCommand(), options);
  ASSERT_TRUE(run_->WaitFor("Tessary Ready", 60s));
  // Typed while the back-end may still be coming up: the prompt's redraw keeps it.
  run_->Type("abc");
  ASSERT_TRUE(run_->WaitFor(kSignedIn));
  run_->Type("\x1b[D\x1b[DX");        // left, left: aXbc
  run_->Type("\x1b[HY\x1b[F\x7f");    // home, end, backspace: YaXb
  run_->Type("\x1b[D\x1b[3~Z");        // left, delete: YaXZ
  run_->Type("\x16 ✓🎵\r");            // Ctrl+V changes nothing; 🎵 comes as two units
  ASSERT_TRUE(Shows("Response 1 done")) << Seen(run_->OutputSinceMark());
  EXPECT_EQ(Prompts(*fake), std::vector<json>{"YaXZ ✓🎵"});
}

TEST_F(WineConsoleTest, TheBuiltInCliIsUnpackedOnceIntoProgramData) {
  const fs::path cli = fs::path(TESSARY_SOURCE_DIR) / "node_modules/@github/copilot-win32-x64/copilot.exe";
  std::error_code error;
  if (fs::file_size(fs::path(wine_support::WindowsBuild()) / "tessary.exe", error) < fs::file_size(cli, error))
    GTEST_SKIP() << "this Windows build was made without the Copilot CLI";
  const fs::path unpacked = fs::path(wine_support::WindowsBuild()) /
                            "wine-prefix/drive_c/ProgramData/933bd016-0397-42c9-b3e0-eaa7900ef53e/copilot.exe";
  fs::remove(unpacked, error);
  for (int start = 0; start < 2; ++start) {
    PtySession::Options options = Options(nullptr);
    options.environment["TESSARY_COPILOT_CLI"] = "";  // the built-in one
    // The CLI for Windows does not start under Wine: the prompt turns red once that is known.
    Start(nullptr, {}, options, kSignedOut);
    Exit();
    ASSERT_TRUE(fs::exists(unpacked));
    EXPECT_EQ(fs::file_size(unpacked), fs::file_size(cli));
    if (start == 0) {
      const auto written = fs::last_write_time(unpacked);
      fs::last_write_time(unpacked, written - std::chrono::hours(1));
    } else {
      EXPECT_LT(fs::last_write_time(unpacked), fs::file_time_type::clock::now() - std::chrono::minutes(30))
          << "the same bytes were written again";
    }
  }
  std::ifstream digest(fs::path(unpacked) += ".sha256");
  std::string text;
  digest >> text;
  EXPECT_EQ(text.size(), 64u);
}

TEST_F(WineConsoleTest, LinesFromAPipeAreReadToTheEnd) {
  auto fake = Fake(json::object());
  PtySession::Options options = Options(fake.get());
  options.stdinIsTerminal = false;
  run_ = std::make_unique<PtySession>(TessaryCommand(), options);
  run_->Type("/thinking\n/help\n");
  run_->CloseInput();
  EXPECT_EQ(run_->WaitForExit(60s), 0);
  const std::string seen = Seen(run_->Output());
  EXPECT_NE(seen.find("Thinking Off."), std::string::npos) << seen;
  EXPECT_NE(seen.find("Exit Tessary"), std::string::npos) << seen;
}

TEST_F(WineConsoleTest, TheInteractiveCliStartsOnItsOwnAndTessaryEnds) {
  auto fake = Fake(json::object());
  PtySession run(TessaryCommand({"--cli", "--token", "gho_Cli"}), Options(fake.get()));
  EXPECT_EQ(run.WaitForExit(60s), 0);
  std::vector<json> starts;
  for (int i = 0; i < 50 && (starts = fake->Starts()).empty(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(starts.size(), 1u);
  std::vector<std::string> argv = starts[0]["argv"];
  EXPECT_EQ(std::count(argv.begin(), argv.end(), "--acp"), 0);
  EXPECT_EQ(std::count(argv.begin(), argv.end(), "all"), 1);
  auto name = std::find(argv.begin(), argv.end(), "--auth-token-env");
  ASSERT_NE(name, argv.end());
  EXPECT_EQ(starts[0]["environ"].value(*std::next(name), ""), "gho_Cli");
}

TEST_F(WineConsoleTest, CtrlCReachesTheControlHandlerAndAbortsTheAnswer) {
  auto fake = Fake(json::parse(R"({"answers": [[
      {"event": "assistant.message_delta", "data": {"deltaContent": "partial"}},
      {"hold": true}]]})"));
  Start(fake.get());
  run_->Type("go on\r");
  ASSERT_TRUE(Shows("partial"));
  run_->Type("\x03");
  // Only the pieces came, never a whole answer: nothing is kept, and the count stays.
  ASSERT_TRUE(Shows("\x1b[36mResponse 0 done")) << Seen(run_->OutputSinceMark());
  bool aborted = false;
  for (const json& r : fake->Received())
    aborted = aborted || r.value("method", "") == "session.abort";
  EXPECT_TRUE(aborted);
  ASSERT_TRUE(run_->WaitFor(kSignedIn));
}

TEST_F(WineConsoleTest, LoginKeepsTheTokenInTheCredentialManagerForTheNextStart) {
  wine_support::DeleteStoredToken();
  auto fake = Fake(json{{"authenticated_with_token", true}});
  FakeGitHub github;
  PtySession::Options options = Options(fake.get());
  options.environment["TESSARY_GITHUB_URL"] = github.Url();
  options.environment["TESSARY_SIGNIN_POLL_MS"] = "20";
  options.environment["TESSARY_GITHUB_CLIENT_ID"] = "Iv1.0123456789abcdef";
  Start(fake.get(), {}, options, kSignedOut);
  run_->Type("/login\r");
  ASSERT_TRUE(Shows(FakeGitHub::kUserCode)) << Seen(run_->OutputSinceMark());
  EXPECT_TRUE(Shows("Copilot Authentication"));
  run_->Mark();
  github.Grant();
  ASSERT_TRUE(run_->WaitFor(kSignedIn, 30s)) << Seen(run_->OutputSinceMark());
  EXPECT_EQ(wine_support::StoredToken(), "gho_FakeToken123");
  Exit();

  Start(fake.get(), {}, options, kSignedIn);
  std::vector<json> starts = fake->Starts();
  ASSERT_FALSE(starts.empty());
  std::vector<std::string> argv = starts.back()["argv"];
  auto name = std::find(argv.begin(), argv.end(), "--auth-token-env");
  ASSERT_NE(name, argv.end());
  EXPECT_EQ(starts.back()["environ"].value(*std::next(name), ""), "gho_FakeToken123");
  run_->Type("/logout\r");
  ASSERT_TRUE(run_->WaitFor(kSignedOut));
  Exit();
  EXPECT_EQ(wine_support::StoredToken(), "");
}

TEST_F(WineConsoleTest, WithoutAStoredTokenTheVariablesAndThenGhExeOnPathAreAsked) {
  wine_support::DeleteStoredToken();
  struct Case {
    const char* name;
    const char* variable;  // GH_TOKEN
    const char* gh;        // what gh.exe does
    const char* expected;  // the token the CLI is given
    const char* source;    // as /status says it
  } cases[] = {
      {"GH_TOKEN before gh.exe", "gho_Gh", "token:gho_FromGh", "gho_Gh",
       "from the environment variable GH_TOKEN"},
      {"gh.exe that knows a token", nullptr, "token:gho_FromGh", "gho_FromGh", "from gh auth token"},
      {"gh.exe that fails", nullptr, "fail", "", "none"},
      {"gh.exe that hangs", nullptr, "hang", "", "none"},
      {"gh.exe that prints 1 MB", nullptr, "flood", "", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = Fake(json{{"authenticated_with_token", true}});
    PtySession::Options options = Options(fake.get());
    options.environment["WINEPATH"] = WinePath(FAKE_GH_FOLDER);
    options.environment["FAKE_GH"] = c.gh;
    if (c.variable) options.environment["GH_TOKEN"] = c.variable;
    Start(fake.get(), {}, options, *c.expected ? kSignedIn : kSignedOut);
    EXPECT_EQ(fake->TokenOfLastStart(), c.expected);
    run_->Type("/status\r");
    EXPECT_TRUE(Shows(std::string("Token: ") + c.source + ".")) << Seen(run_->OutputSinceMark());
    run_->Mark();
    run_->Type("c");
    ASSERT_TRUE(run_->WaitFor("[AI] "));
    Exit();
    EXPECT_TRUE(testing_support::ProcessesRunning("gh.exe").empty());
    EXPECT_EQ(wine_support::StoredToken(), "");
  }
}

TEST_F(WineConsoleTest, OllamaModelsFollowCopilotsAndAnswer) {
  FakeOllama ollama(json::parse(R"({
      "models": [{"model": "llama3:8b", "capabilities": ["completion"]}],
      "answers": [{"response": "local one"}]})"));
  auto fake = Fake(json::object());
  PtySession::Options options = Options(fake.get());
  options.environment["OLLAMA_HOST"] = ollama.Host();
  Start(fake.get(), {}, options);
  run_->Type("/models\r");
  // The console turns the tabs into blanks.
  ASSERT_TRUE(Shows("[Ollama]")) << Seen(run_->OutputSinceMark());
  const std::string seen = Seen(run_->OutputSinceMark());
  EXPECT_NE(seen.find("\x1b[33m01. 0000"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\x1b[36m02. 0000"), std::string::npos) << seen;
  EXPECT_NE(seen.find("llama3:8b [llama3:8b] \x1b[0m"), std::string::npos) << seen;
  run_->Type("/model 2\r");
  ASSERT_TRUE(Shows("\x1b[32mActive model llama3:8b (Rate 0).\x1b[0m"));
  run_->Type("hello local\r");
  ASSERT_TRUE(Shows("\x1b[32mlocal one\x1b[0m\n\x1b[36mResponse 1 done"))
      << Seen(run_->OutputSinceMark());
  EXPECT_TRUE(Prompts(*fake).empty()) << "nothing went to Copilot";
}

TEST_F(WineConsoleTest, CmdModeRunsDirThroughCmdAndShowsThePlan) {
  const fs::path folder =
      fs::temp_directory_path() / ("tessary-wine-cmd-" + std::to_string(getpid()));
  fs::create_directories(folder / "inner");
  std::ofstream(folder / "inner" / "marker-file.txt") << "x";
  auto fake = Fake(json::parse(R"({"answers": [[],
      [{"event": "assistant.message_delta", "data": {"deltaContent": "{\"commands\": [{\"cmd\": \"dir\"}]}"}},
       {"event": "assistant.message", "data": {"content": "{\"commands\": [{\"cmd\": \"dir\"}]}"}}]]})"));
  Start(fake.get(), {"--mode", "cmd", "--folder", WinePath(folder.string())});
  run_->Type("inner\r");
  ASSERT_TRUE(Shows("inner>")) << Seen(run_->OutputSinceMark());
  run_->Mark();
  run_->Type("dir\r");
  ASSERT_TRUE(Shows("marker-file.txt")) << Seen(run_->OutputSinceMark());
  run_->Mark();
  run_->Type("list the big files\r");
  ASSERT_TRUE(Shows("\x1b[32m{\"commands\": [{\"cmd\": \"dir\"}]}\x1b[0m"))
      << Seen(run_->OutputSinceMark());
  // The conversation began with the Windows commands' system prompt.
  std::vector<json> prompts = Prompts(*fake);
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_NE(prompts[0].get<std::string>().find("assistant for Windows"), std::string::npos);
  EXPECT_EQ(prompts[1], "list the big files");
  Exit();
  fs::remove_all(folder);
}

}  // namespace
