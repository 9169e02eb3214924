// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/workbench/auto_compile.h"

#include "common/terminal_text.h"
#include "faust/faust_engine.h"
#include "platform/console.h"
#include "rack/audio_in.h"
#include "rack/rack.h"
#include "rack/snippet_check.h"
#include "rack/workbench.h"
#include "shell/session.h"
#include "shell/submit_prompt.h"
#include "shell/workbench/probe_source.h"

using platform::ConsoleWrite;

namespace {

// Every source gets the same shared record appended to its chain. The cyan line is printed only
// when at least one source is loaded.
void ApplyToAllSources(const std::shared_ptr<VST>& record) {
  if (!sources.empty()) ConsoleWrite("\x1b[36mApplying to all sources...\x1b[0m\r\n");
  std::lock_guard guard(workbenchLock);
  for (const auto& source : sources) source->chain.push_back(record);
}

void QueueRetry(CMDSESSION& session, size_t position, const std::string& what,
                const std::string& prompt) {
  // The count is lowered before the message, so the number shown is what remains: with 2 left, the
  // line ends "(1)". Callers check that retriesLeft is above zero first, so it never drops below
  // zero here.
  --session.retriesLeft;
  // Erasing the failed snippet shifts every later snippet down one position.
  fausts.erase(fausts.begin() + static_cast<std::ptrdiff_t>(position));
  ConsoleWrite("\x1b[31m" + what + " failed, removing code and trying again (" +
               std::to_string(session.retriesLeft) + ")...\x1b[0m\r\n");
  retryPrompts.push_back(prompt);
}

// With no retries left, nothing more happens: the snippet stays in the list and no prompt is
// queued.
void CompileFailed(CMDSESSION& session, size_t position, const std::string& error) {
  if (session.retriesLeft > 0)
    QueueRetry(session, position, "Compilation",
               "Please try again because faust compiler generated this error: \r\n" + error);
}

// The facts come from the engine host, which runs model code: peer text.
void SoundFailed(CMDSESSION& session, size_t position, const std::string& facts) {
  std::string out;
  // Splits the facts on newlines. A last line without a newline still counts, since end becomes
  // the size, and empty lines are skipped.
  for (size_t at = 0, end; at < facts.size(); at = end + 1) {
    end = facts.find('\n', at);
    if (end == std::string::npos) end = facts.size();
    if (end > at) out += "\x1b[31m" + common::TerminalSafeLine(facts.substr(at, end - at)) + "\x1b[0m\r\n";
  }
  ConsoleWrite(out);
  // The model's prompt gets the facts unchanged; only the console copy is made terminal-safe.
  if (session.retriesLeft > 0)
    QueueRetry(session, position, "Sound check",
               "Please try again because the compiled code failed its sound check: \r\n" + facts);
}

// The snippet runs once on the probe before it may join the rack; false after saying why not.
bool SoundChecked(CMDSESSION& session, size_t position, VST& record) {
  std::vector<float> left, right;
  ProbeSourceFrames(&left, &right);
  std::string facts;
  // kNotChecked passes just like kSound, so a snippet that could not be checked still goes on to
  // LoadVst.
  switch (CheckSnippetSound(record, faustCode, left, right, &facts)) {
    case SnippetSound::kNotCompiled: CompileFailed(session, position, record.error); return false;
    case SnippetSound::kFaulty: SoundFailed(session, position, facts); return false;
    case SnippetSound::kSound:
    case SnippetSound::kNotChecked: return true;
  }
  return true;
}

}  // namespace

// An autoCompile of 0 does nothing, 2 also appends the new entry to every source's chain, and any
// other value only adds it to the rack. The snippet reaches vsts only after PrepareFaust, the
// sound check and LoadVst all succeed. A PrepareFaust failure queues no retry, while a sound or
// load failure may.
void AutoCompile(size_t position) {
  CMDSESSION& session = *cmdSession.load();
  if (session.autoCompile == 0) return;
  ConsoleWrite("\x1b[36mAuto-compiling code " + std::to_string(position) + "...\x1b[0m\r\n");
  if (PrepareFaust(position).empty()) {
    ConsoleWrite("\x1b[31mCompilation failed.\x1b[0m\r\n");
    return;
  }
  auto record = std::make_shared<VST>();
  record->file = faustDll;
  if (!SoundChecked(session, position, *record)) return;
  if (LoadVst(*record, true)) {
    {
      std::lock_guard guard(workbenchLock);
      vsts.push_back(record);
    }
    // Printed after the push, so vsts.size() is the new entry's 1-based number.
    ConsoleWrite("\x1b[36mCompilation successful, saved to VST #" + std::to_string(vsts.size()) +
                 ", see /vst for more.\x1b[0m\r\n");
    if (session.autoCompile == 2) ApplyToAllSources(record);
    // Success restores the full retry budget for the next failure.
    session.retriesLeft = session.retries;
    return;
  }
  CompileFailed(session, position, record->error);
}

void CaptureFaust(const std::string& answer) {
  std::optional<std::string> code = ExtractFaustCode(answer);
  if (!code) return;
  std::lock_guard guard(workbenchLock);
  fausts.push_back(std::move(*code));
  ConsoleWrite("\x1b[36mReceived faust code #" + std::to_string(fausts.size()) +
               ", see /faust for more.\x1b[0m\r\n");
  // The new snippet is the last one: the third snippet is announced as #3 and compiled at position
  // 2.
  AutoCompile(fausts.size() - 1);
}
