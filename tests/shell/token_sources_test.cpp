// SPDX-License-Identifier: GPL-3.0-or-later
// Where the token the CLI starts with comes from: --token, the stored credential, the
// variables GitHub's tools read, then `gh auth token`; through the real executable, with the
// fake CLI and a fake gh on PATH.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/credential_store.h"
#include "tests/support/fake_copilot.h"
#include "tests/support/pty_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::FakeCopilot;
using testing_support::PtySession;
using testing_support::TessaryPath;

// Green and red prompt markers: signed in and signed out.
constexpr const char* kSignedIn = "\x1b[32m[AI] ";
constexpr const char* kSignedOut = "\x1b[31m[AI] ";

// What the fake gh does when asked for "auth token"; any other question fails.
constexpr const char* kGhPrints = "echo gho_FromGh";
// Fails as gh does with no stored login: a message on stderr and exit status 1.
constexpr const char* kGhFails = "echo 'no oauth token found for github.com' >&2; exit 1";
// Runs the copied sleep from the test's bin folder, so GhStillRuns can find it there.
constexpr const char* kGhHangs = "exec \"$(dirname \"$0\")/gh-sleep\" 30";
// Prints 1 MiB of `a` with no newline.
constexpr const char* kGhFloods = "head -c 1048576 /dev/zero | tr '\\0' a";
// Puts a window-title escape sequence before the token, to check that gh's output never reaches
// the terminal.
constexpr const char* kGhEscapes = "printf '\\033]0;pwned\\007gho_Esc\\n'";

class TokenSourcesTest : public ::testing::Test {
 protected:
  // /bin/sleep is copied into the test's own folder, so a hanging gh can be told apart from other
  // sleep processes.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessary-tokens-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    fs::create_directories(folder_ / "bin");
    fs::copy_file("/bin/sleep", folder_ / "bin" / "gh-sleep");
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The script exits with 2 unless its first two arguments are `auth token`, so only that question
  // gets `body`.
  void FakeGh(const char* body) {
    fs::path gh = folder_ / "bin" / "gh";
    std::ofstream(gh) << "#!/bin/sh\n[ \"$1 $2\" = 'auth token' ] || exit 2\n" << body << "\n";
    chmod(gh.c_str(), 0755);
  }
  // Writes a credential as /login would, at the path the program reads under XDG_CONFIG_HOME.
  void Store(const std::string& token) {
    platform::CredentialStore(folder_ / "config" / "tessary" / "credentials")
        .Write("Tessary_AccessToken", {"Tessary", token});
  }
  // The fake gh comes first on PATH. TESSARY_DEBUG is set because the cases wait for the debug
  // lines that name the token's source.
  PtySession::Options Options(const FakeCopilot& cli) {
    PtySession::Options options = cli.Options();
    options.environment["XDG_CONFIG_HOME"] = (folder_ / "config").string();
    options.environment["PATH"] = (folder_ / "bin").string() + ":" + getenv("PATH");
    options.environment["TESSARY_DEBUG"] = "1";
    return options;
  }
  // True when ProcessesRunning reports any process for the test folder, such as a fake gh or its
  // copied sleep.
  bool GhStillRuns() const { return !testing_support::ProcessesRunning(folder_.string()).empty(); }

  fs::path folder_;
};

// The cases follow the order --token, stored token, COPILOT_GITHUB_TOKEN, GH_TOKEN, GITHUB_TOKEN,
// gh. A refused token passes the turn to the next source.
TEST_F(TokenSourcesTest, TheFirstSourceWithATokenThatLooksRightIsUsed) {
  // 6,000 characters, above the 4 KB limit for a stored token.
  const std::string longStored(6000, 's');
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    const char* gh = nullptr;          // the fake gh's answer; none on PATH without it
    std::string stored{};              // a token stored beforehand
    std::string option{};              // --token
    std::string expected{};            // what the CLI is given
    const char* source = nullptr;      // as /status says it; null: none
    const char* refused = nullptr;     // the red line that says a token is passed over
  } cases[] = {
      {"nothing anywhere", {}},
      {"COPILOT_GITHUB_TOKEN first",
       {{"COPILOT_GITHUB_TOKEN", "gho_Copilot"}, {"GH_TOKEN", "gho_Gh"}, {"GITHUB_TOKEN", "gho_Hub"}},
       kGhPrints, {}, {}, "gho_Copilot",
       "from the environment variable COPILOT_GITHUB_TOKEN"},
      {"GH_TOKEN before GITHUB_TOKEN", {{"GH_TOKEN", "gho_Gh"}, {"GITHUB_TOKEN", "gho_Hub"}},
       nullptr, {}, {}, "gho_Gh", "from the environment variable GH_TOKEN"},
      {"GITHUB_TOKEN before gh", {{"GITHUB_TOKEN", "gho_Hub"}}, kGhPrints, {}, {}, "gho_Hub",
       "from the environment variable GITHUB_TOKEN"},
      {"gh that knows a token", {}, kGhPrints, {}, {}, "gho_FromGh", "from gh auth token"},
      {"gh that fails", {}, kGhFails},
      {"gh that hangs", {}, kGhHangs},
      {"gh that prints 1 MB", {}, kGhFloods},
      {"gh that prints escape sequences", {}, kGhEscapes},
      {"a variable with a blank in it", {{"GH_TOKEN", "gho_a b"}}, kGhPrints, {}, {}, "gho_FromGh",
       "from gh auth token", "GH_TOKEN is not used: it holds characters no token has."},
      {"a stored token beside a variable", {{"GH_TOKEN", "gho_Gh"}}, kGhPrints, "gho_Stored", {},
       "gho_Stored", "stored by /login"},
      {"--token beside a stored token and a variable", {{"GH_TOKEN", "gho_Gh"}}, nullptr,
       "gho_Stored", "gho_Option", "gho_Option", "given with --token"},
      {"a stored token of 6,000 characters", {{"GH_TOKEN", "gho_Gh"}}, nullptr, longStored, {},
       "gho_Gh", "from the environment variable GH_TOKEN",
       "The stored sign-in token is not used: it is longer than 4 KB."},
      {"--token of 100 KB", {}, nullptr, {}, std::string(100 << 10, 't'), "", nullptr,
       "The --token option is not used: it is longer than 4 KB."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no stored credential and no gh, then adds only what it names.
    fs::remove_all(folder_ / "config");
    fs::remove(folder_ / "bin" / "gh");
    if (c.gh) FakeGh(c.gh);
    if (!c.stored.empty()) Store(c.stored);
    FakeCopilot cli(nlohmann::json{{"authenticated_with_token", true}});
    PtySession::Options options = Options(cli);
    for (const auto& [name, value] : c.variables) options.environment[name] = value;
    std::vector<std::string> argv = {TessaryPath()};
    if (!c.option.empty()) argv.insert(argv.end(), {"--token", c.option});
    PtySession run(argv, options);
    // The prompt's colour shows whether any token was given to the CLI.
    ASSERT_TRUE(run.WaitFor(c.expected.empty() ? kSignedOut : kSignedIn)) << run.Output();
    EXPECT_EQ(cli.TokenOfLastStart(), c.expected);
    const std::string source = c.source ? c.source : "none";
    // The debug line and the red refusal are printed at start-up, so 1 s is enough.
    EXPECT_TRUE(run.WaitFor(c.source ? "copilot: the token is " + source : "copilot: no token", 1s));
    if (c.refused) {
      EXPECT_TRUE(run.WaitFor(std::string("\x1b[31m") + c.refused, 1s));
    }
    run.Type("/status\r");
    EXPECT_TRUE(run.WaitFor("Token: " + source + ".")) << run.Output();
    run.Mark();
    // One key after /status, then the prompt must come back before /exit is typed.
    run.Type("c");
    ASSERT_TRUE(run.WaitFor("[AI] "));
    run.Type("/exit\r");
    EXPECT_EQ(run.WaitForExit(), 0);
    // Nothing another program sent reached the terminal, and no token was shown.
    EXPECT_EQ(run.Output().find("\x1b]0;"), std::string::npos);
    if (!c.expected.empty()) {
      // The token itself must not appear anywhere in the session's output.
      EXPECT_EQ(run.Output().find(c.expected), std::string::npos);
    }
    EXPECT_FALSE(GhStillRuns());
    // Only /login stores a token.
    std::optional<platform::Credential> kept =
        platform::CredentialStore(folder_ / "config" / "tessary" / "credentials")
            .Read("Tessary_AccessToken");
    // The store is left as the case set it, so a token from another source is never written. Empty
    // means nothing was stored.
    EXPECT_EQ(kept ? kept->secret : "", c.stored);
  }
}

TEST_F(TokenSourcesTest, ExitDoesNotWaitForAHangingGh) {
  FakeGh(kGhHangs);
  FakeCopilot cli(nlohmann::json{{"authenticated_with_token", true}});
  PtySession run({TessaryPath()}, Options(cli));
  ASSERT_TRUE(run.WaitFor("[AI] "));
  // This waits up to 100 × 10 ms = 1 s for the hanging gh to start.
  for (int i = 0; i < 100 && !GhStillRuns(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(GhStillRuns());
  run.Type("/exit\r");
  // gh's own time limit is 3 s; the end of the program does not wait it out.
  EXPECT_EQ(run.WaitForExit(2s), 0);
  // Once the program has exited, no fake gh or copied sleep is left running.
  EXPECT_FALSE(GhStillRuns());
}

}  // namespace
