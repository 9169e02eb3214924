// SPDX-License-Identifier: GPL-3.0-or-later
// How tessary ends: a closed terminal, signals, a CLI that stops talking, /exit at any moment.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/fake_copilot.h"

namespace {

using nlohmann::json;
using testing_support::FakeCopilot;
using testing_support::PtySession;
using testing_support::TessaryPath;
using namespace std::chrono_literals;

// Prompt prefix with its colour escape, which Start waits for as the sign that start-up is done;
// ExitRightAfterStartWaitsForNothing waits only for the uncoloured part.
constexpr char kSignedIn[] = "\x1b[32m[AI] ";
// One answer that sends a single delta with the text "streaming" and then holds, so a test can act
// while the answer is still running.
constexpr char kHeldAnswer[] = R"([[{"event": "assistant.message_delta",
                                     "data": {"deltaContent": "streaming"}}, {"hold": true}]])";

// True while the process runs (a zombie has ended).
bool Alive(int pid) {
  // If the process has been reaped the file is missing, the text stays empty, rfind fails and the
  // pid counts as not alive.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state letter follows ") " after the command name, which may itself contain ')', hence the
  // last one: in "42 (a) b) S ..." paren+2 lands on 'S'.
  size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

// Waits a while for every CLI the fake saw started to end; true when none is left.
bool NoCliLeft(const FakeCopilot& fake) {
  // Polls up to 100 times with 20 ms between, about 2 s; Starts is re-read each round, so a CLI
  // started late is also counted.
  for (int i = 0; i < 100; ++i) {
    bool any = false;
    for (const json& start : fake.Starts()) any = any || Alive(start["pid"].get<int>());
    if (!any) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class LifetimeTest : public ::testing::Test {
 protected:
  void Start(json scenario, PtySession::Options options = {}) {
    fake_ = std::make_unique<FakeCopilot>(scenario);
    // The fake's variables overwrite any same-named entries the caller put in options.
    for (const auto& [name, value] : fake_->Environment()) options.environment[name] = value;
    run_ = std::make_unique<PtySession>(std::vector<std::string>{TessaryPath()}, options);
    // Start-up must reach the coloured prompt and must have launched at least one CLI.
    ASSERT_TRUE(run_->WaitFor(kSignedIn));
    ASSERT_FALSE(fake_->Starts().empty());
    run_->Mark();
  }
  // Returns only once the held answer's text has arrived, so the answer is still in progress
  // afterwards.
  void StartAnswer() {
    run_->Type("go on\r");
    ASSERT_TRUE(run_->WaitFor("streaming"));
  }
  int Aborts() {
    int count = 0;
    // A request without a method field reads as "" and is not counted.
    for (const json& r : fake_->Received()) count += r.value("method", "") == "session.abort";
    return count;
  }

  std::unique_ptr<FakeCopilot> fake_;
  std::unique_ptr<PtySession> run_;
};

TEST_F(LifetimeTest, AClosedTerminalEndsTessaryIdleOrMidAnswer) {
  // Covers all four mixes of owning the terminal and being idle or mid-answer; each Start replaces
  // fake_ and run_ from the previous round.
  for (bool owner : {true, false}) {
    for (bool midAnswer : {false, true}) {
      SCOPED_TRACE(std::string(owner ? "owns" : "does not own") + " the terminal, " +
                   (midAnswer ? "mid-answer" : "idle"));
      PtySession::Options options;
      options.controllingTerminal = owner;
      Start({{"answers", json::parse(kHeldAnswer)}}, options);
      if (midAnswer) StartAnswer();
      run_->CloseTerminal();
      // Only exiting within 3 s is checked here, not the exit status.
      EXPECT_TRUE(run_->WaitForExit(3s).has_value());
      EXPECT_TRUE(NoCliLeft(*fake_));
    }
  }
}

TEST_F(LifetimeTest, TerminateAndHangUpEndTessaryMidAnswer) {
  for (int signo : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signo));
    Start({{"answers", json::parse(kHeldAnswer)}});
    StartAnswer();
    run_->Signal(signo);
    // Shell convention 128 + signal number: 143 for SIGTERM, 129 for SIGHUP. Exactly one abort
    // must reach the CLI.
    EXPECT_EQ(run_->WaitForExit(3s), 128 + signo);
    EXPECT_EQ(Aborts(), 1);
    EXPECT_TRUE(NoCliLeft(*fake_));
  }
}

TEST_F(LifetimeTest, BreakAtAnIdlePromptEndsTessaryAndGivesTheTerminalBack) {
  Start(json::object());
  run_->Type("half typed\x1c");  // Ctrl+\, which the line editor has as a key
  // SIGQUIT is 3, so the status is 131; afterwards the terminal must be canonical with signal keys
  // on again.
  EXPECT_EQ(run_->WaitForExit(5s), 128 + SIGQUIT);
  std::optional<termios> after = run_->TerminalSettings();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(after->c_lflag & ICANON);
  EXPECT_TRUE(after->c_lflag & ISIG);
  EXPECT_TRUE(NoCliLeft(*fake_));
}

TEST_F(LifetimeTest, KillingTessaryEndsTheCli) {
  Start({{"answers", json::parse(kHeldAnswer)}});
  StartAnswer();
  run_->Signal(SIGKILL);
  // 137 for SIGKILL; tessary gets no chance to clean up, yet the CLI must still end.
  EXPECT_EQ(run_->WaitForExit(3s), 128 + SIGKILL);
  EXPECT_TRUE(NoCliLeft(*fake_));
}

TEST_F(LifetimeTest, ACliThatNeverConfirmsTheAbortLosesThePromptAndIsReplaced) {
  // Like kHeldAnswer, but the fake stalls instead of holding, so it never confirms an abort.
  Start({{"answers", json::parse(R"([[{"event": "assistant.message_delta",
                                         "data": {"deltaContent": "streaming"}},
                                        {"stall": true}]])")}});
  StartAnswer();
  // Ctrl+C asks for an abort, which the stalled fake never confirms.
  run_->Type("\x03");
  ASSERT_TRUE(run_->WaitFor("\x1b[31mCopilot did not answer the abort.\x1b[0m", 5s));
  // What arrived is kept as the answer.
  EXPECT_TRUE(run_->WaitFor("Response 1 done"));
  // Waits up to 250 × 20 ms, 5 s, for the replacement CLI to be started.
  for (int i = 0; i < 250 && fake_->Starts().size() < 2; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(fake_->Starts().size(), 2u);
  run_->Type("/exit\r");
  EXPECT_EQ(run_->WaitForExit(), 0);
  EXPECT_TRUE(NoCliLeft(*fake_));
}

TEST_F(LifetimeTest, InvalidUtf8ReachesTheCliRepaired) {
  PtySession::Options options;
  options.environment["LANG"] = "C.UTF-8";
  Start(json::object(), options);
  // Readline used to drop a byte that starts a sequence nothing completes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"caf\xff", "caf\xef\xbf\xbd"},
      {"caf\xe9", "caf\xef\xbf\xbd"},
      {"\xe9t\xc3\xa9", "\xef\xbf\xbdt\xc3\xa9"},
      {"a\xf0\x9f\x98z", "a\xef\xbf\xbdz"},
      {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
  };
  // The first four cases hold bytes no valid sequence completes and expect a replacement in their
  // place; the last is valid and must pass unchanged. Each prompt waits for its own "Response N
  // done", N counting from 1, before the next is typed.
  std::vector<json> expected;
  for (size_t i = 0; i < cases.size(); ++i) {
    run_->Type(cases[i].first + "\r");
    ASSERT_TRUE(run_->WaitFor("Response " + std::to_string(i + 1) + " done"));
    expected.push_back(cases[i].second);
  }
  std::vector<json> prompts;
  // Collects the prompt of every session.send in order; comparing whole vectors checks count and
  // order as well as content.
  for (const json& r : fake_->Received())
    if (r.value("method", "") == "session.send") prompts.push_back(r["params"]["prompt"]);
  EXPECT_EQ(prompts, expected);
  run_->Type("/exit\r");
  EXPECT_EQ(run_->WaitForExit(), 0);
}

TEST_F(LifetimeTest, AFatalSignalLeavesTheTerminalAsItWas) {
  for (int signo : {SIGSEGV, SIGABRT, SIGBUS}) {
    SCOPED_TRACE(strsignal(signo));
    Start(json::object());
    std::optional<termios> editing = run_->TerminalSettings();
    ASSERT_TRUE(editing.has_value());
    // ICANON off before the signal proves the line editor switched the terminal, so ICANON back on
    // afterwards shows it was restored.
    ASSERT_FALSE(editing->c_lflag & ICANON) << "the line editor has the terminal";
    run_->Signal(signo);
    ASSERT_TRUE(run_->WaitForExit(10s).has_value());
    std::optional<termios> after = run_->TerminalSettings();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->c_lflag & ICANON);
    EXPECT_TRUE(after->c_lflag & ECHO);
    EXPECT_TRUE(after->c_lflag & ISIG);
    const std::string& output = run_->Output();
    // Bracketed paste is switched on with ?2004h; a ?2004l must appear after its last switch-on,
    // so the terminal is not left in paste mode.
    size_t pasteOn = output.rfind("\x1b[?2004h");
    ASSERT_NE(pasteOn, std::string::npos);
    EXPECT_NE(output.find("\x1b[?2004l", pasteOn), std::string::npos);
    EXPECT_TRUE(NoCliLeft(*fake_));
  }
}

// A peer that takes connections and never says a word.
class SilentServer {
 public:
  // sin_port stays 0, so bind gets a free port from the kernel, read back with getsockname; with
  // the listen backlog, connects complete although nothing ever accepts or writes.
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 16);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { close(fd_); }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(LifetimeExitTest, ASilentOllamaHoldsUpThePromptsColourOnlyBriefly) {
  SilentServer ollama;
  FakeCopilot fake(json::object());
  PtySession::Options options = fake.Options();
  options.environment["OLLAMA_HOST"] = ollama.Host();
  PtySession run({TessaryPath()}, options);
  // The model listing gives up after 5 s in all (it waited 600 s before).
  EXPECT_TRUE(run.WaitFor(kSignedIn, 15s));
  run.Type("/exit\r");
  EXPECT_EQ(run.WaitForExit(), 0);
}

TEST(LifetimeExitTest, ExitRightAfterStartWaitsForNothing) {
  SilentServer ollama;
  std::string home = testing_support::TestHome() + "/fifo-home";
  std::filesystem::create_directories(home + "/tessary");
  std::string credentials = home + "/tessary/credentials";
  // mkfifo fails if the path already exists, so a leftover from an earlier run is removed first.
  std::filesystem::remove(credentials);
  // Opening a FIFO for reading blocks until a writer appears, and nothing here writes, so any read
  // of the credentials would wait forever.
  ASSERT_EQ(mkfifo(credentials.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
  } cases[] = {
      {"an Ollama that never answers", {{"OLLAMA_HOST", ollama.Host()}}},
      {"a credential file that is a FIFO", {{"XDG_CONFIG_HOME", home}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCopilot fake(json::object());
    PtySession::Options options = fake.Options();
    for (const auto& [name, value] : c.environment) options.environment[name] = value;
    PtySession run({TessaryPath()}, options);
    ASSERT_TRUE(run.WaitFor("[AI] "));
    // Gives start-up time to reach the silent peer or the FIFO, so /exit arrives while that work
    // is blocked.
    std::this_thread::sleep_for(300ms);
    run.Type("/exit\r");
    EXPECT_EQ(run.WaitForExit(3s), 0);
    EXPECT_TRUE(NoCliLeft(fake));
  }
  // The FIFO and its directory are made per run, so they are removed at the end.
  std::filesystem::remove_all(home);
}

// Keeps the first core busy, as a loaded machine does.
class BusyCore {
 public:
  BusyCore() {
    // The thread pins itself to CPU 0 and spins until stop_ is set.
    thread_ = std::thread([this] {
      cpu_set_t first;
      CPU_ZERO(&first);
      CPU_SET(0, &first);
      pthread_setaffinity_np(pthread_self(), sizeof first, &first);
      while (!stop_) {
      }
    });
  }
  ~BusyCore() {
    // stop_ is atomic so the spinning loop sees it; join must come before thread_ is destroyed, or
    // std::terminate is called.
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// /exit typed while the CLI is still being started: the CLI's group may not exist yet.
TEST(LifetimeExitTest, ExitDuringStartUpOnABusyCoreEnds) {
  BusyCore busy;
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE("try " + std::to_string(i));
    FakeCopilot fake(json::object());
    // taskset -c 0 puts tessary on the core BusyCore keeps busy, so the CLI start-up is slowed and
    // /exit after 100 ms can land before it finishes.
    PtySession run({"/usr/bin/taskset", "-c", "0", TessaryPath()}, fake.Options());
    std::this_thread::sleep_for(100ms);
    run.Type("/exit\r");
    // On failure prints everything tessary wrote, escapes included.
    ASSERT_EQ(run.WaitForExit(10s), 0) << ::testing::PrintToString(run.Output());
    EXPECT_TRUE(NoCliLeft(fake));
  }
}

}  // namespace
