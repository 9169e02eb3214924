// SPDX-License-Identifier: GPL-3.0-or-later
// /source: audio files played through their own plug-in chains, and rendered to WAV files.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "audio/render.h"
#include "audio/source_look.h"
#include "audio/source_reader.h"
#include "audio/source_thread.h"
#include "common/terminal_text.h"
#include "platform/console.h"
#include "rack/audio_in.h"
#include "rack/rack.h"
#include "rack/workbench.h"
#include "shell/commands.h"
#include "shell/render_state.h"
#include "shell/session.h"
#include "shell/words.h"
#include "shell/workbench/entry_number.h"
#include "shell/workbench/figures.h"
#include "shell/workbench/picture.h"
#include "shell/workbench/progress_line.h"

using platform::ConsoleWrite;

namespace {

constexpr char kSourceHelp[] =
    "/source load <file>\t Adds specified file as an audio source\r\n"
    "/source play <N>\t Play/Resume the Nth source\r\n"
    "/source pause <N>\t Pause the Nth source\r\n"
    "/source stop <N>\t Stop the Nth source\r\n"
    "/source list\t\t List the sources with their state and plug-in chain\r\n"
    "/source render <N> <file> Render the Nth source through its chain into a WAV file\r\n"
    "/source look <N> [file.png] Draw the Nth source's spectrum and level before and after its chain";

void PrintRed(const std::string& text) { ConsoleWrite("\x1b[31m" + text + ".\x1b[0m\r\n"); }

// The index is checked under the lock. The returned shared pointer keeps the source alive after
// the lock is released.
std::shared_ptr<AUDIO_IN> SourceAt(const std::string& word) {
  std::lock_guard guard(workbenchLock);
  std::optional<size_t> position = EntryPosition(word, sources.size(), kSourceNames);
  return position ? sources[*position] : nullptr;
}

void LoadSource(const std::string& file) {
  std::string error;
  std::error_code ec;
  // The error_code form of exists does not throw. A missing file gets the ENOENT text rather than
  // a decoder message.
  if (!std::filesystem::exists(file, ec)) return PrintRed("Cannot read " + file + ": " + std::strerror(ENOENT));
  if (!audio::CanRead(file, &error)) return PrintRed("Cannot play " + file + ": " + error);
  std::lock_guard guard(workbenchLock);
  // Printed under the lock, so the number shown matches the slot that the push fills.
  ConsoleWrite("\x1b[36m#" + std::to_string(sources.size() + 1) + ": " + file + "...\x1b[0m\r\n");
  sources.push_back(StartSource(file, quitting));
}

const char* StateName(const AUDIO_IN& source) {
  switch (source.state.load()) {
    case kSourcePlaying: return "playing";
    case kSourcePaused: return "paused";
    // Any state other than playing or paused reads as ended or stopped, depending on the ended
    // flag.
    default: return source.ended.load() ? "ended" : "stopped";
  }
}

void ListSources() {
  std::lock_guard guard(workbenchLock);
  std::string out;
  for (size_t i = 0; i < sources.size(); ++i) {
    std::string chain;
    // Chain entries are shown by their rack numbers; an entry no longer in vsts is left out.
    for (const auto& entry : sources[i]->chain) {
      auto at = std::find(vsts.begin(), vsts.end(), entry);
      if (at != vsts.end()) chain += (chain.empty() ? "" : " ") + std::to_string(at - vsts.begin() + 1);
    }
    out += "\x1b[36m#" + std::to_string(i + 1) + ": " + sources[i]->file + ", " +
           StateName(*sources[i]) + ", chain: " + (chain.empty() ? "none" : chain) + "\x1b[0m\r\n";
  }
  ConsoleWrite(out);
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// Said as the rack says it of its own entries, for the render's instances of them.
void PrintBypassed(const audio::RenderReport& report) {
  // Each bypassed entry is named by its current rack number, looked up under the lock. The text is
  // built first and written only after the lock is released.
  std::string out;
  {
    std::lock_guard guard(workbenchLock);
    for (const auto& [entry, why] : report.bypassed) {
      auto at = std::find(vsts.begin(), vsts.end(), entry);
      if (at == vsts.end()) continue;  // unloaded while it rendered
      out += "\x1b[31mVST #" + std::to_string(at - vsts.begin() + 1) + " (" +
             common::TerminalSafeLine(entry->name) + ") " + why + " and was bypassed.\x1b[0m\r\n";
    }
  }
  ConsoleWrite(out);
}

void Render(AUDIO_IN& source, size_t number, const std::string& file) {
  const std::string label = "Rendering source #" + std::to_string(number) + " to " + file + ": ";
  audio::RenderReport report;
  std::string error;
  RenderGuard guard;
  ProgressLine line(label);
  // A total that is not positive makes the progress show only the seconds done, with no share or
  // time left.
  const double total = audio::DeclaredSeconds(source.file);
  const bool done = audio::RenderSource(
      source, file, RenderCancel(), [&](double seconds) { line.Show(seconds, total); }, &report, &error);
  // Cleared before the outcome is printed, so the result starts on a clean line.
  line.Clear();
  if (!done) return PrintRed("Render of source #" + std::to_string(number) + " failed: " + error);
  PrintBypassed(report);
  ConsoleWrite("\x1b[34mSource #" + std::to_string(number) + " -> " + file + " (" +
               Seconds(report.seconds) + ", tail " + Seconds(report.tailSeconds) + ").\x1b[0m\r\n");
}

std::string Decibels(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dBFS", value);
  return text;
}

// Rendered in memory as /source render would write it; the picture and one line of levels.
void Look(AUDIO_IN& source, size_t number, const std::string& pictureFile) {
  const std::string label = "Looking at source #" + std::to_string(number) + ": ";
  std::string error;
  std::optional<audio::SourceLook> look;
  {
    // The guard is scoped to the look itself and released before the levels and the figure are
    // printed. Progress here rewrites its line on every callback, without ProgressLine's delay or
    // rate limit.
    RenderGuard guard;
    look = audio::LookAtSource(
        source, RenderCancel(),
        [&](double seconds) { ConsoleWrite("\r\x1b[36m" + label + Seconds(seconds) + "\x1b[0m\x1b[K"); }, &error);
  }
  // Clears the progress line whether or not the look succeeded.
  ConsoleWrite("\r\x1b[K");
  if (!look) return PrintRed("Cannot look at source #" + std::to_string(number) + ": " + error);
  PrintBypassed(look->report);
  // Only the file name, made terminal-safe, goes into the line and the title.
  const std::string name = common::TerminalSafeLine(std::filesystem::path(source.file).filename().string());
  ConsoleWrite("\x1b[36mSource #" + std::to_string(number) + " (" + name + "): before peak " +
               Decibels(look->before.peak) + ", RMS " + Decibels(look->before.rms) + "; after peak " +
               Decibels(look->after.peak) + ", RMS " + Decibels(look->after.rms) + ".\x1b[0m\r\n");
  ShowFigure(LookFigure(*look, "Source #" + std::to_string(number) + " (" + name + ")"), pictureFile);
}

void SetState(const std::string& word, int32_t state) {
  std::shared_ptr<AUDIO_IN> source = SourceAt(word);
  if (!source) return;
  // Playing again clears ended, so /source list no longer calls a replayed source ended.
  if (state == kSourcePlaying) source->ended.store(false);
  source->SetState(state);
  static const char* const kReplies[] = {"\x1b[31mStopped source ", "\x1b[33mPaused source ",
                                         "\x1b[34mPlaying source "};
  ConsoleWrite(kReplies[state] + source->file + ".\x1b[0m\r\n");
}

}  // namespace

CommandResult SourceCommand(const std::string& line, const Words& words) {
  const std::string sub = words.size() > 1 ? words[1] : "";
  // A bare /source prints the help; a subcommand that is not listed here prints nothing.
  if (words.size() == 1) {
    ConsoleWrite(std::string("\x1b[36m") + kSourceHelp + "\x1b[0m\r\n");
  } else if (sub == "load") {
    if (ArgumentsGiven(words, {"file"})) LoadSource(RestOfLine(line, 2));
  } else if (sub == "play" || sub == "pause" || sub == "stop") {
    // Play, pause and stop share one path, mapped to the state constants.
    const int32_t state = sub == "play" ? kSourcePlaying : sub == "pause" ? kSourcePaused : kSourceStopped;
    if (ArgumentsGiven(words, {"source number"})) SetState(words[2], state);
  } else if (sub == "list") {
    ListSources();
  } else if (sub == "render") {
    if (!ArgumentsGiven(words, {"source number", "file"})) return Handled;
    if (auto source = SourceAt(words[2])) {
      // The word already passed SourceAt, so it is read again only for its 1-based number. The
      // file comes from RestOfLine after the number.
      Render(*source, *WorkbenchIndex(words[2], sources.size()) + 1, RestOfLine(line, 3));
    }
  } else if (sub == "look") {
    if (!ArgumentsGiven(words, {"source number"})) return Handled;
    if (auto source = SourceAt(words[2])) {
      // The picture file is optional; without a fourth word the figure is only shown, not saved.
      Look(*source, *WorkbenchIndex(words[2], sources.size()) + 1, words.size() > 3 ? RestOfLine(line, 3) : "");
    }
  }
  return Handled;
}
