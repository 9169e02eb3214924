// SPDX-License-Identifier: GPL-3.0-or-later
// /login and /logout through the real executable, with a fake GitHub and a fake CLI.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/credential_store.h"
#include "tests/support/fake_copilot.h"
#include "tests/support/fake_github.h"
#include "tests/support/pty_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::FakeCopilot;
using testing_support::FakeGitHub;
using testing_support::PtySession;
using testing_support::TessaryPath;

// Green and red prompt markers: signed in and signed out.
constexpr const char* kSignedIn = "\x1b[32m[AI] ";
constexpr const char* kSignedOut = "\x1b[31m[AI] ";
// The dialog's title, whose absence shows that no dialog was opened.
constexpr const char* kDialogTitle = "Copilot Authentication";
// The build's own id is a placeholder that /login refuses to send; the tests bring one.
constexpr const char* kClientId = "Iv1.0123456789abcdef";

class SignInTest : public ::testing::Test {
 protected:
  // Each test gets its own config folder under the temp directory. mkdtemp fills in the X's in
  // place.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessary-signin-XXXXXX").string();
    config_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(config_); }

  // The CLI counts as signed in exactly when it is given a token.
  PtySession::Options Options(const FakeCopilot& cli, const FakeGitHub& github) {
    PtySession::Options options = cli.Options();
    options.environment["XDG_CONFIG_HOME"] = config_.string();
    options.environment["TESSARY_GITHUB_URL"] = github.Url();
    options.environment["TESSARY_SIGNIN_POLL_MS"] = "20";
    options.environment["TESSARY_GITHUB_CLIENT_ID"] = kClientId;
    return options;
  }
  fs::path CredentialFile() const { return config_ / "tessary" / "credentials"; }
  // Reads the token back through the same store the program uses. Empty when the file is missing
  // or refused.
  std::optional<platform::Credential> StoredToken() const {
    return platform::CredentialStore(CredentialFile()).Read("Tessary_AccessToken");
  }

  fs::path config_;
};

TEST_F(SignInTest, LoginStoresTheTokenAndLogoutRemovesIt) {
  FakeCopilot cli(nlohmann::json{{"authenticated_with_token", true}});
  FakeGitHub github;
  {
    // The session lives in its own block, so it has ended before the second run reads the stored
    // token.
    PtySession run({TessaryPath()}, Options(cli, github));
    ASSERT_TRUE(run.WaitFor(kSignedOut));
    run.Mark();
    run.Type("/login\r");
    // The user code being shown means the device request succeeded and polling has begun.
    ASSERT_TRUE(run.WaitFor(FakeGitHub::kUserCode));
    std::string dialog = run.OutputSinceMark();
    EXPECT_NE(dialog.find(kDialogTitle), std::string::npos);
    EXPECT_NE(dialog.find("GitHub Authentication Required"), std::string::npos);
    // An OSC 8 hyperlink to the device page, so the terminal can make the address clickable.
    EXPECT_NE(dialog.find("\x1b]8;;https://github.com/login/device\x1b\\"), std::string::npos);
    run.Mark();
    github.Grant();  // nobody presses a key: the dialog must close by itself
    ASSERT_TRUE(run.WaitFor(kSignedIn));
    ASSERT_TRUE(StoredToken());
    EXPECT_EQ(StoredToken()->secret, "gho_FakeToken123");
    EXPECT_EQ(StoredToken()->user, "Tessary");
    struct stat info;
    ASSERT_EQ(stat(CredentialFile().c_str(), &info), 0);
    // Only the owner may read or write the stored token.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The CLI was started once at launch without a token, then restarted with the new one.
    EXPECT_EQ(cli.Starts().size(), 2u);
    EXPECT_EQ(cli.TokenOfLastStart(), "gho_FakeToken123");
    run.Type("/exit\r");
    EXPECT_EQ(run.WaitForExit(), 0);
  }
  {
    // The next run starts signed in from the stored token; /login then does nothing.
    PtySession run({TessaryPath()}, Options(cli, github));
    ASSERT_TRUE(run.WaitFor(kSignedIn));
    EXPECT_EQ(cli.TokenOfLastStart(), "gho_FakeToken123");
    run.Mark();
    run.Type("/login\r");
    // /login while signed in gives a prompt again, and no dialog is opened.
    ASSERT_TRUE(run.WaitFor(kSignedIn));
    EXPECT_EQ(run.OutputSinceMark().find(kDialogTitle), std::string::npos);
    run.Mark();
    run.Type("/logout\r");
    ASSERT_TRUE(run.WaitFor(kSignedOut));
    EXPECT_FALSE(fs::exists(CredentialFile()));
    run.Type("/exit\r");
    EXPECT_EQ(run.WaitForExit(), 0);
  }
  // The first request is the device-code request, and its form body carries the client id.
  EXPECT_EQ(github.Requests().front().body, std::string("client_id=") + kClientId + "&");
}

TEST_F(SignInTest, WithoutAClientIdLoginSendsNothingAndNamesTheWaysThatWork) {
  // Runs only when the build has the placeholder id, because only then must /login refuse to
  // contact GitHub.
  if (std::string(BUILT_IN_CLIENT_ID) != "TESSARY-NO-CLIENT-ID")
    GTEST_SKIP() << "this tessary is built with a client id of its own";
  FakeCopilot cli(nlohmann::json{{"authenticated_with_token", true}});
  FakeGitHub github;
  PtySession::Options options = Options(cli, github);
  options.environment.erase("TESSARY_GITHUB_CLIENT_ID");
  PtySession run({TessaryPath()}, options);
  ASSERT_TRUE(run.WaitFor(kSignedOut));
  run.Mark();
  run.Type("/login\r");
  ASSERT_TRUE(run.WaitFor("\x1b[31mThis build has no GitHub sign-in application"));
  ASSERT_TRUE(run.WaitFor(kSignedOut));
  std::string said = run.OutputSinceMark();
  // Every alternative way to sign in must be named in the message.
  for (const char* way : {"gh auth login", "GH_TOKEN", "--token", "-DTESSARY_GITHUB_CLIENT_ID="})
    EXPECT_NE(said.find(way), std::string::npos) << way;
  EXPECT_EQ(said.find(kDialogTitle), std::string::npos);
  run.Type("/exit\r");
  EXPECT_EQ(run.WaitForExit(), 0);
  EXPECT_TRUE(github.Requests().empty());
  EXPECT_FALSE(fs::exists(CredentialFile()));
}

TEST_F(SignInTest, AStoreOthersCouldHaveWrittenIsRefusedAloud) {
  const std::string planted = "tessary-credentials 1\nTessary_AccessToken\tTessary\tZ2hvX1BsYW50ZWQ=\n";
  fs::path elsewhere = config_ / "elsewhere";
  // Two kinds of store that others could have planted: a symbolic link, and a file in a folder
  // anyone may write.
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "a file anyone may write");
    // The folder is rebuilt on each pass, so the link case leaves nothing behind for the file
    // case.
    fs::remove_all(CredentialFile().parent_path());
    fs::create_directories(CredentialFile().parent_path());
    if (link) {
      std::ofstream(elsewhere) << planted;
      fs::create_symlink(elsewhere, CredentialFile());
    } else {
      std::ofstream(CredentialFile()) << planted;
      chmod(CredentialFile().c_str(), 0666);
      // The folder is made writable by anyone too, and the message names the folder rather than
      // the file.
      chmod(CredentialFile().parent_path().c_str(), 0777);
    }
    FakeCopilot cli(nlohmann::json{{"authenticated_with_token", true}});
    FakeGitHub github;
    PtySession run({TessaryPath()}, Options(cli, github));
    ASSERT_TRUE(run.WaitFor("\x1b[31mThe stored sign-in token is not used: " +
                            (link ? CredentialFile().string() + " is a symbolic link"
                                  : CredentialFile().parent_path().string() +
                                        " may be written by others")));
    ASSERT_TRUE(run.WaitFor(kSignedOut));
    // The refused token never reaches the CLI, which is started with an empty one.
    EXPECT_EQ(cli.TokenOfLastStart(), "");
    run.Type("/login\r");
    // /login refuses to write into the same unsafe place.
    EXPECT_TRUE(run.WaitFor("\x1b[31mThe sign-in token cannot be stored: "));
    run.Mark();
    run.Type("/logout\r");
    if (link) {
      // The link goes, the file it points at stays as it was: no token is left where
      // Tessary looks.
      EXPECT_TRUE(run.WaitFor(kSignedOut));
      EXPECT_EQ(run.OutputSinceMark().find("could not be removed"), std::string::npos);
    } else {
      EXPECT_TRUE(run.WaitFor("\x1b[31mThe stored token could not be removed: "));
    }
    run.Type("/exit\r");
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_TRUE(github.Requests().empty());
    if (link) {
      // symlink_status checks the link itself, so a removed link counts as gone even while its
      // target remains.
      EXPECT_FALSE(fs::exists(fs::symlink_status(CredentialFile())));
      std::ifstream in(elsewhere);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), planted);
    }
  }
}

// Each case ends with a red message and the prompt signed out, and nothing is stored.
TEST_F(SignInTest, AFailingSignInServerIsNamed) {
  FakeCopilot cli(nlohmann::json{{"authenticated_with_token", true}});
  // `shown` is the text that must appear; `dead` points the program at an address with no server.
  struct Case {
    const char* name;
    FakeGitHub::Script script;
    bool dead;
    const char* shown;
  } cases[] = {
      {"a dead server", {}, true, " could not be reached."},
      {"an answer that is not JSON", {.deviceAnswer = "<html>busy</html>"}, false,
       " did not answer in JSON (HTTP status 200)."},
      {"a token too long to keep", {.grantAfterPolls = 0, .token = std::string(5000, 't')}, false,
       "The sign-in token could not be stored: it is longer than 4 KB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGitHub github(c.script);
    PtySession::Options options = Options(cli, github);
    // Port 1 on loopback normally has no listener, so the connection is refused at once.
    if (c.dead) options.environment["TESSARY_GITHUB_URL"] = "http://127.0.0.1:1";
    PtySession run({TessaryPath()}, options);
    ASSERT_TRUE(run.WaitFor(kSignedOut));
    run.Type("/login\r");
    EXPECT_TRUE(run.WaitFor(c.shown));
    EXPECT_TRUE(run.WaitFor(kSignedOut));
    EXPECT_FALSE(fs::exists(CredentialFile()));
    run.Type("/exit\r");
    EXPECT_EQ(run.WaitForExit(), 0);
  }
}

// Each of q, Esc and Ctrl+C must close the dialog, and the next /login must start a new flow.
TEST_F(SignInTest, CancelKeepsNothingAndTheFlowCanRunAgain) {
  FakeCopilot cli(nlohmann::json{{"authenticated_with_token", true}});
  FakeGitHub github;
  PtySession run({TessaryPath()}, Options(cli, github));
  ASSERT_TRUE(run.WaitFor(kSignedOut));
  for (const char* cancel : {"q", "\x1b", "\x03"}) {
    run.Mark();
    run.Type("/login\r");
    ASSERT_TRUE(run.WaitFor(FakeGitHub::kUserCode)) << cancel;
    run.Mark();
    run.Type(cancel);
    ASSERT_TRUE(run.WaitFor(kSignedOut)) << cancel;
  }
  EXPECT_FALSE(fs::exists(CredentialFile()));
  // The CLI was never restarted, because no token was ever obtained.
  EXPECT_EQ(cli.Starts().size(), 1u);
  run.Type("/exit\r");
  EXPECT_EQ(run.WaitForExit(), 0);
}

// No terminal, so the dialog draws nothing and waits. The grant comes on the third poll.
TEST_F(SignInTest, WithoutATerminalTheDialogOnlyPrintsAndWaitsForTheToken) {
  FakeCopilot cli(nlohmann::json{{"authenticated_with_token", true}});
  FakeGitHub github({.grantAfterPolls = 2});
  PtySession::Options options = Options(cli, github);
  options.stdinIsTerminal = false;
  PtySession run({TessaryPath()}, options);
  // A plain newline ends the line, because input is not a terminal.
  run.Type("/login\n");
  ASSERT_TRUE(run.WaitFor(FakeGitHub::kUserCode)) << run.Output();
  // End of input makes the program exit, and the token is still stored afterwards.
  run.CloseInput();
  EXPECT_EQ(run.WaitForExit(), 0);
  ASSERT_TRUE(StoredToken());
  EXPECT_EQ(StoredToken()->secret, "gho_FakeToken123");
}

}  // namespace
