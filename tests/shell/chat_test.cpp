// SPDX-License-Identifier: GPL-3.0-or-later
// Chat end to end: tessary on a pseudo-terminal, the fake CLI behind it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "common/base64.h"
#include "shell/faust_prompt.h"
#include "tests/support/fake_copilot.h"
#include "tests/support/fake_ollama.h"

namespace {

using nlohmann::json;
using testing_support::FakeCopilot;
using testing_support::PtySession;
using testing_support::TessaryPath;
using namespace std::chrono_literals;

// The prompt's colour shows the sign-in state: green "[AI] " once the fake CLI reports signed in,
// red otherwise. The tests wait for one of these to know the shell takes input again.
constexpr char kSignedIn[] = "\x1b[32m[AI] ";
constexpr char kSignedOut[] = "\x1b[31m[AI] ";

// The outer array holds one step list per prompt, as the two-answer test below shows. Besides
// events, the steps can sleep, hold the answer open or kill the fake.
json Answer(const char* steps) { return json::parse(steps); }

class ChatTest : public ::testing::Test {
 protected:
  // Starts tessary on a fake CLI with these answers and waits for the signed-in prompt.
  void Start(json answers, json extra = json::object(), std::string ollamaHost = "") {
    // The extra keys configure the fake. "answers" is written over them, so a caller's own
    // "answers" key would be replaced.
    json scenario = extra;
    scenario["answers"] = std::move(answers);
    fake_ = std::make_unique<FakeCopilot>(scenario);
    PtySession::Options options = fake_->Options();
    if (!ollamaHost.empty()) options.environment["OLLAMA_HOST"] = ollamaHost;
    run_ = std::make_unique<PtySession>(std::vector<std::string>{TessaryPath()}, options);
    // The expected prompt follows the scenario's "authenticated" flag, true when absent. On
    // failure, the message shows the output, how often the fake was started and every request it
    // received.
    ASSERT_TRUE(run_->WaitFor(scenario.value("authenticated", true) ? kSignedIn : kSignedOut))
        << ::testing::PrintToString(run_->Output()) << " fake started "
        << fake_->Starts().size() << " times, received "
        << ::testing::PrintToString(nlohmann::json(fake_->Received()).dump());
    // The mark keeps the start-up output out of OutputSinceMark in the test bodies.
    run_->Mark();
  }
  // Only session.send requests count, in the order the fake received them. Aborts and other
  // methods are left out.
  std::vector<json> Prompts() {
    std::vector<json> prompts;
    for (const json& r : fake_->Received())
      if (r.value("method", "") == "session.send") prompts.push_back(r["params"]["prompt"]);
    return prompts;
  }
  // Tessary is exited with /exit only while it still runs, and must exit with 0.
  // ACliThatCannotBeUsedSaysWhyInRed calls this by hand mid-test and then replaces fake_ and run_,
  // so the automatic call afterwards acts on the second session.
  void TearDown() override {
    if (run_ && run_->Running()) {
      run_->Type("/exit\r");
      EXPECT_EQ(run_->WaitForExit(), 0) << ::testing::PrintToString(run_->OutputSinceMark());
    }
  }

  std::unique_ptr<FakeCopilot> fake_;
  std::unique_ptr<PtySession> run_;
};

// Reasoning is printed in grey (38;5;8), and each delta is wrapped in its own green escape. The
// first answer is numbered 1.
TEST_F(ChatTest, AnswerStreamsInGreenAndCtrlCCopiesIt) {
  Start(Answer(R"([[{"event": "assistant.reasoning_delta", "data": {"deltaContent": "hmm"}},
                    {"event": "assistant.message_delta", "data": {"deltaContent": "Hel"}},
                    {"event": "assistant.message_delta", "data": {"deltaContent": "lo ✓"}},
                    {"event": "assistant.message", "data": {"content": "Hello ✓"}}]])"));
  run_->Type("hi there\r");
  ASSERT_TRUE(run_->WaitFor("\x1b[36mResponse 1 done\x1b[0m\r\n"));
  EXPECT_NE(run_->OutputSinceMark().find("\x1b[38;5;8mhmm\x1b[0m\r\n\x1b[32mHel\x1b[0m\x1b[32mlo ✓\x1b[0m"
                                         "\r\n\x1b[36mResponse 1 done"),
            std::string::npos);
  EXPECT_EQ(Prompts(), std::vector<json>{"hi there"});

  // Ctrl+C is typed only after the prompt is back. At the idle prompt it copies the final
  // message's content, base64-encoded, through OSC 52.
  ASSERT_TRUE(run_->WaitFor(kSignedIn));
  run_->Mark();
  run_->Type("\x03");
  EXPECT_TRUE(run_->WaitFor("\x1b]52;c;" + common::EncodeBase64("Hello ✓") + "\x07"));
  EXPECT_TRUE(run_->WaitFor("\x1b[32mResponse copied to clipboard.\x1b[0m"));
}

// 200 000 bytes are too much for OSC 52. The copy is refused in red with the answer's size, and no
// OSC 52 sequence is written.
TEST_F(ChatTest, AnAnswerTooLargeForTheTerminalIsNotWrittenAsOsc52) {
  const std::string huge(200 * 1000, 'x');
  json step = {{"event", "assistant.message"}, {"data", {{"content", huge}}}};
  Start(json::array({json::array({step})}));
  run_->Type("/streaming\r");
  ASSERT_TRUE(run_->WaitFor("Streaming Off."));
  run_->Mark();
  run_->Type("hi\r");
  ASSERT_TRUE(run_->WaitFor("Response 1 done"));
  // The line editor is back (bracketed paste on again after the answer): Ctrl+C is its key.
  auto editorBack = [&] {
    const std::string out = run_->OutputSinceMark();
    return out.find("\x1b[?2004h", out.find("Response 1 done")) != std::string::npos;
  };
  // This polls up to 200 times 50 ms, about 10 s, for bracketed paste to be switched on after the
  // done line.
  for (int i = 0; i < 200 && !editorBack(); ++i) run_->Settle(std::chrono::milliseconds(50));
  ASSERT_TRUE(editorBack());
  run_->Mark();
  run_->Type("\x03");
  EXPECT_TRUE(run_->WaitFor("\x1b[31mResponse of 200000 bytes "));
  EXPECT_EQ(run_->OutputSinceMark().find("\x1b]52;"), std::string::npos);
}

// With streaming off, the delta "piece" never appears. Only the final message is printed, in
// green, right before the done line.
TEST_F(ChatTest, WithStreamingOffTheAnswerIsPrintedOnceAtTheEnd) {
  Start(Answer(R"([[{"event": "assistant.message_delta", "data": {"deltaContent": "piece"}},
                    {"event": "assistant.message", "data": {"content": "whole answer"}}]])"));
  run_->Type("/streaming\r");
  ASSERT_TRUE(run_->WaitFor("\x1b[32mStreaming Off.\x1b[0m"));
  run_->Type("go\r");
  ASSERT_TRUE(run_->WaitFor("Response 1 done"));
  std::string out = run_->OutputSinceMark();
  EXPECT_EQ(out.find("piece"), std::string::npos);
  EXPECT_NE(out.find("\x1b[32mwhole answer\x1b[0m\r\n\x1b[36mResponse 1 done"), std::string::npos)
      << ::testing::PrintToString(out);
}

// The raw JSON-RPC event is echoed in red, and no answer is counted, so the line reads "Response 0
// done".
TEST_F(ChatTest, AnErrorIsShownInRedAndKeepsTheOldNumber) {
  Start(Answer(R"([[{"event": "session.error", "data": {"message": "quota gone"}}]])"));
  run_->Type("hello\r");
  ASSERT_TRUE(run_->WaitFor("Response 0 done"));
  EXPECT_NE(run_->OutputSinceMark().find("\x1b[31m{\"jsonrpc\":\"2.0\",\"method\":\"session.event\""),
            std::string::npos);
  EXPECT_NE(run_->OutputSinceMark().find("quota gone"), std::string::npos);
}

// The first message to the CLI is the faust prompt built for the engine's data folder under the
// test home. The user's line follows as a second session.send.
TEST_F(ChatTest, FaustModeOpensAConversationWithTheFaustPrompt) {
  Start(json::array());
  run_->Type("/mode faust\r");
  ASSERT_TRUE(run_->WaitFor("\x1b[32mMode: faust.\x1b[0m"));
  run_->Type("make a reverb\r");
  ASSERT_TRUE(run_->WaitFor("Response 1 done"));
  std::vector<json> prompts = Prompts();
  ASSERT_EQ(prompts.size(), 2u);
  // The prompt names the folder the engine keeps its library link in.
  EXPECT_EQ(prompts[0], FaustPrompt(testing_support::TestHome() +
                                    "/.local/share/tessary/933bd016-0397-42c9-b3e0-eaa7900ef53e"));
  EXPECT_EQ(prompts[1], "make a reverb");
}

// After the partial delta the fake dies. The loss is reported within 15 s, and the next prompt
// starts a second fake, which plays the same script and dies again.
TEST_F(ChatTest, ACliThatDiesMidAnswerEndsThePromptAtOnce) {
  Start(Answer(R"([[{"event": "assistant.message_delta", "data": {"deltaContent": "par"}},
                    {"sleep": 0.2}, {"die": true}]])"));
  run_->Type("hello\r");
  ASSERT_TRUE(run_->WaitFor("\x1b[31mThe connection to Copilot was lost.\x1b[0m", 15s));
  EXPECT_TRUE(run_->WaitFor("Response 0 done"));
  // The next prompt finds a new back-end (which plays the same script again).
  ASSERT_TRUE(run_->WaitFor(kSignedIn));
  run_->Mark();
  run_->Type("again\r");
  EXPECT_TRUE(run_->WaitFor("Response 0 done", 15s));
  EXPECT_EQ(fake_->Starts().size(), 2u);
  EXPECT_EQ(Prompts().back(), "again");
}

// A held answer stays open until Ctrl+C. That sends session.abort, ends the prompt with no answer
// counted, and leaves tessary running.
TEST_F(ChatTest, CtrlCDuringAnAnswerAbortsIt) {
  Start(Answer(R"([[{"event": "assistant.message_delta", "data": {"deltaContent": "long"}},
                    {"hold": true}]])"));
  run_->Type("tell me everything\r");
  ASSERT_TRUE(run_->WaitFor("long"));
  run_->Type("\x03");
  EXPECT_TRUE(run_->WaitFor("Response 0 done", 5s));
  EXPECT_TRUE(run_->Running());
  bool aborted = false;
  for (const json& r : fake_->Received()) aborted = aborted || r.value("method", "") == "session.abort";
  EXPECT_TRUE(aborted);
}

// The first answer completes, and the second is held open. The first Ctrl+C after an answer is
// swallowed: no abort within 300 ms. The second one aborts, and the count stays at 1.
TEST_F(ChatTest, AfterAnAnswerTheFirstCtrlCIsOnlyConsumed) {
  Start(Answer(R"([[{"event": "assistant.message", "data": {"content": "first"}}],
                   [{"event": "assistant.message_delta", "data": {"deltaContent": "second"}},
                    {"hold": true}]])"));
  run_->Type("one\r");
  ASSERT_TRUE(run_->WaitFor("Response 1 done"));
  run_->Type("two\r");
  ASSERT_TRUE(run_->WaitFor("second"));
  auto aborts = [&] {
    int count = 0;
    for (const json& r : fake_->Received()) count += r.value("method", "") == "session.abort";
    return count;
  };
  run_->Type("\x03");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(aborts(), 0);
  EXPECT_TRUE(run_->Running());
  run_->Mark();
  run_->Type("\x03");
  EXPECT_TRUE(run_->WaitFor("Response 1 done", 5s));
  EXPECT_EQ(aborts(), 1);
}

// A signed-out fake whose model list fails gives /models no Copilot rows. The prompt is refused
// with a hint to log in, and nothing is sent.
TEST_F(ChatTest, SignedOutRefusesPromptsAndListsNoModels) {
  Start(json::array(), {{"authenticated", false}, {"models_error", true}});
  run_->Type("/models\r");
  run_->Type("hello\r");
  ASSERT_TRUE(run_->WaitFor("\x1b[31mNot authenticated, run /login\x1b[0m"));
  EXPECT_EQ(run_->OutputSinceMark().find("[Copilot]"), std::string::npos);
  EXPECT_TRUE(Prompts().empty());
}

// The prompt turns red while the first line waits to be typed: that line is answered for red.
TEST_F(ChatTest, TheFirstLineAtARedPromptIsToldToSignIn) {
  // The first line typed at a red prompt gets the /login hint, not a "Not yet authenticated"
  // message.
  Start(json::array(), {{"authenticated", false}});
  run_->Type("hello\r");
  ASSERT_TRUE(run_->WaitFor("\x1b[31mNot authenticated, run /login\x1b[0m"));
  EXPECT_EQ(run_->Output().find("Not yet authenticated"), std::string::npos);
}

// Each broken CLI path is set through TESSARY_COPILOT_CLI in a local PtySession. The reason comes
// from the failed exec, or from a CLI that exits before connecting. /status repeats it with
// "Token: none.", and "c" closes that dialog. fake_ and run_ stay empty here, so TearDown does
// nothing.
TEST_F(ChatTest, ACliThatCannotStartIsNamedWithTheReason) {
  std::string folder = testing_support::TestHome() + "/broken-clis";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/not-executable") << "#!/bin/sh\n";
  std::ofstream(folder + "/not-a-program") << "plain text, no #! line\n";
  // An executable text file without a #! line makes exec fail with "Exec format error".
  chmod((folder + "/not-a-program").c_str(), 0755);
  const std::pair<std::string, std::string> cases[] = {
      {"/nonexistent/copilot", "/nonexistent/copilot: No such file or directory"},
      {folder + "/not-executable", folder + "/not-executable: Permission denied"},
      {folder + "/not-a-program", folder + "/not-a-program: Exec format error"},
      {"/bin/false", "/bin/false ended before it took the connection"},
  };
  for (const auto& [cli, reason] : cases) {
    SCOPED_TRACE(cli);
    PtySession::Options options;
    options.environment["TESSARY_COPILOT_CLI"] = cli;
    PtySession run({TessaryPath()}, options);
    ASSERT_TRUE(run.WaitFor(kSignedOut));
    run.Type("hello\r");
    EXPECT_TRUE(run.WaitFor("\x1b[31mCopilot cannot be started: " + reason + ".\x1b[0m"))
        << ::testing::PrintToString(run.Output());
    run.Type("/status\r");
    EXPECT_TRUE(run.WaitFor("Copilot cannot be started: " + reason + ".\r\nToken: none."));
    run.Mark();
    run.Type("c");
    ASSERT_TRUE(run.WaitFor(kSignedOut));
    run.Type("/exit\r");
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(run.Output().find("Not yet authenticated"), std::string::npos);
  }
  std::filesystem::remove_all(folder);
}

TEST_F(ChatTest, ACliThatCannotBeUsedSaysWhyInRed) {
  // The fake answers the conversation request with this JSON-RPC error, and its message is shown
  // in red.
  Start(json::array(), {{"create_error", {{"code", -32602}, {"message", "Model gpt-4.1 is not available"}}}});
  run_->Type("hello\r");
  ASSERT_TRUE(run_->WaitFor(
      "\x1b[31mCopilot could not open a conversation: Model gpt-4.1 is not available\x1b[0m"));
  // The first session is ended here so that the members can be reused for a second scenario.
  TearDown();
  // A sign-in status of the wrong shape is no reason to ask for /login.
  fake_ = std::make_unique<FakeCopilot>(json{{"auth_result", {{"isAuthenticated", "yes"}}}});
  run_ = std::make_unique<PtySession>(std::vector<std::string>{TessaryPath()}, fake_->Options());
  ASSERT_TRUE(run_->WaitFor(kSignedOut));
  run_->Type("hello\r");
  ASSERT_TRUE(run_->WaitFor("\x1b[31mCopilot's sign-in status could not be read.\x1b[0m"));
  EXPECT_EQ(run_->Output().find("run /login"), std::string::npos);
}

// q closes the status dialog like c, and the next line is still sent as a prompt.
TEST_F(ChatTest, QClosesTheStatusDialogAndThePromptAfterItIsKept) {
  Start(json::array());
  run_->Type("/status\r");
  ASSERT_TRUE(run_->WaitFor("[c] Close"));
  run_->Type("q");
  ASSERT_TRUE(run_->WaitFor(kSignedIn));
  run_->Type("hello\r");
  ASSERT_TRUE(run_->WaitFor("Response 1 done"));
  EXPECT_EQ(Prompts(), std::vector<json>{"hello"});
}

TEST_F(ChatTest, ModelsComeFromTheCli) {
  Start(json::array(), {{"models", {{"models", {{{"id", "gpt-4.1"}, {"name", "GPT-4.1"}},
                                                {{"id", "o9"}, {"name", "O Nine"},
                                                 {"billing", {{"tokenPrices", {{"outputPrice", 12}}}}}}}}}}});
  run_->Type("/models\r");
  // A row holds a two-digit one-based index, the output price padded to four digits (12 becomes
  // 0012), the provider, the name and the id. The first row is yellow and the second cyan.
  EXPECT_TRUE(run_->WaitFor("\x1b[33m01. 0000\t[Copilot]\tGPT-4.1 [gpt-4.1] \x1b[0m\r\n"
                            "\x1b[36m02. 0012\t[Copilot]\tO Nine [o9] \x1b[0m\r\n"))
      << ::testing::PrintToString(run_->OutputSinceMark());
  // Models are picked by their one-based listing number, so 2 selects "O Nine" with rate 12.
  run_->Type("/model 2\r");
  EXPECT_TRUE(run_->WaitFor("\x1b[32mActive model O Nine (Rate 12).\x1b[0m"));
}

// The mute fake connects but never answers the handshake. Once it has received anything (waiting
// up to 50 times 20 ms), /exit must still finish within 5 s.
TEST_F(ChatTest, ExitDoesNotWaitForACliThatNeverAnswers) {
  FakeCopilot mute(json::object({{"mute", true}}));
  PtySession run({TessaryPath()}, mute.Options());
  ASSERT_TRUE(run.WaitFor("[AI] "));
  // Give the back-end time to connect and hang in its handshake.
  for (int i = 0; i < 50 && mute.Received().empty(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(mute.Received().empty());
  run.Type("/exit\r");
  EXPECT_EQ(run.WaitForExit(5s), 0);
}

// Given OLLAMA_HOST, Ollama's models are listed after Copilot's, and prompts to one of them go to
// /api/generate.
TEST_F(ChatTest, OllamaModelsFollowTheCopilotOnesAndAnswerPrompts) {
  testing_support::FakeOllama ollama(json::parse(R"({
      "models": [{"model": "llama3:8b", "capabilities": ["completion"]}],
      "answers": [{"response": "local one", "context": [7, 8]}, {"response": "local two"}]})"));
  Start(json::array(), json::object(), ollama.Host());
  run_->Type("/models\r");
  ASSERT_TRUE(run_->WaitFor("\x1b[33m01. 0000\t[Copilot]\tGPT-4.1 [gpt-4.1] \x1b[0m\r\n"
                            "\x1b[36m02. 0000\t[Ollama]\tllama3:8b [llama3:8b] \x1b[0m\r\n"));
  run_->Type("/model 2\r");
  ASSERT_TRUE(run_->WaitFor("\x1b[32mActive model llama3:8b (Rate 0).\x1b[0m"));
  run_->Type("hello local\r");
  ASSERT_TRUE(run_->WaitFor("\x1b[32mlocal one\x1b[0m\r\n\x1b[36mResponse 1 done"));
  run_->Type("and again\r");
  ASSERT_TRUE(run_->WaitFor("Response 2 done"));
  std::vector<json> bodies;
  for (const json& r : ollama.Requests())
    if (r["path"] == "/api/generate") bodies.push_back(json::parse(r["body"].get<std::string>()));
  ASSERT_EQ(bodies.size(), 2u);
  // The second request sends back the context [7, 8] returned with the first answer, and nothing
  // reaches Copilot.
  EXPECT_EQ(bodies[1]["context"], json::parse("[7,8]"));
  EXPECT_TRUE(Prompts().empty()) << "nothing went to Copilot";
}

}  // namespace
