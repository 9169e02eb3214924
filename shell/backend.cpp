// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/backend.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/debug.h"
#include "copilot/account.h"
#include "copilot/copilot_raw.h"
#include "copilot/extract.h"
#include "copilot/token_choice.h"
#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/random_id.h"
#include "shell/session.h"

namespace {

std::mutex threadsLock;
std::vector<std::thread> startupThreads;
std::string savedTokenOption;
platform::LineEditor* savedEditor = nullptr;

// Each refused token is said once a run, not at every restart of the back-end.
std::mutex refusalsLock;
std::set<std::string> refusalsShown;

void SayRefusals(const std::vector<std::string>& refused) {
  std::lock_guard guard(refusalsLock);
  for (const std::string& line : refused)
    if (refusalsShown.insert(line).second)
      platform::ConsoleWriteError("\x1b[31m" + line + "\x1b[0m\r\n");
}

// Another program may take the port between the search and the CLI's listen; the CLI then
// ends at once and the next free port is tried.
std::shared_ptr<COPILOT_RAW> LaunchClient(const std::string& path, const std::string& token) {
  std::shared_ptr<COPILOT_RAW> client;
  int port = 3000;
  for (int attempt = 0; attempt < 3; ++attempt) {
    client = std::make_shared<COPILOT_RAW>(path, FindFreePort(port), token, 0);
    if (client->Connected() || !client->ChildEnded()) break;
    port = int(client->port) + 1;
  }
  return client;
}

void StartBackend(std::string tokenOption, platform::LineEditor* editor) {
  std::string unpackProblem;
  std::string path = CopilotExecutable(&unpackProblem);
  std::vector<std::string> refused;
  ChosenToken chosen = ChooseToken(tokenOption, &refused);
  SayRefusals(refused);
  common::DebugLine("copilot: " + (chosen.source == TokenSource::None
                                        ? std::string("no token")
                                        : "the token is " + TokenSourceText(chosen.source)));
  std::shared_ptr<COPILOT_RAW> client = LaunchClient(path, chosen.token);
  client->tokenSource = TokenSourceText(chosen.source);
  if (!unpackProblem.empty()) client->SetLaunchFailure(unpackProblem);
  // The loop may have ended while the CLI came up; then this client must not outlive it.
  if (quitting.load()) return;
  copilot.store(client);
  SetCopilotStatus(GetStatus(*client));
  statusKnown.store(true, std::memory_order_release);
  if (editor) editor->RequestRedraw();
}

// The thread's top: nothing a peer sends may end the program from here.
void RunStartBackend(std::string tokenOption, platform::LineEditor* editor) {
  try {
    StartBackend(std::move(tokenOption), editor);
  } catch (const std::exception& error) {
    platform::ConsoleWriteError(std::string("\x1b[31m") + error.what() + "\x1b[0m\r\n");
  }
}

}  // namespace

void StartBackendThread(const std::string& tokenOption, platform::LineEditor* editor) {
  std::lock_guard guard(threadsLock);
  savedTokenOption = tokenOption;
  savedEditor = editor;
  startupThreads.emplace_back(RunStartBackend, tokenOption, editor);
}

void RestartBackendThread() {
  std::lock_guard guard(threadsLock);
  startupThreads.emplace_back(RunStartBackend, savedTokenOption, savedEditor);
}

void JoinBackendThreads() {
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(threadsLock);
    threads.swap(startupThreads);
  }
  for (std::thread& thread : threads) thread.join();
}

int RunInteractiveCli(const std::string& tokenOption) {
  std::string problem;
  std::string path = CopilotExecutable(&problem);
  std::vector<std::string> refused;
  std::string token = ChooseToken(tokenOption, &refused).token;
  SayRefusals(refused);
  std::string tokenName = token.empty() ? "" : platform::NewUuid();
  std::vector<std::string> args = LaunchArguments(path, tokenName, 0, 100);
  std::vector<std::string> environment = platform::CurrentEnvironment();
  if (!token.empty()) environment.push_back(tokenName + "=" + token);
  // On Linux this process becomes the CLI; on Windows the CLI has a console of its own and
  // stays open after we end.
  if (!path.empty() && platform::HandOver(args, environment)) return 0;
  std::string why = problem.empty() ? std::string("Copilot is not installed.")
                                    : "Copilot cannot be started: " + problem + ".";
  platform::ConsoleWriteError("\x1b[31m" + why + "\x1b[0m\n");
  return 1;
}
