// SPDX-License-Identifier: GPL-3.0-or-later
// /vst: the rack of loaded plug-ins and the chains of the sources that use them.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "audio/measure_entry.h"
#include "audio/measure_table.h"
#include "common/terminal_text.h"
#include "faust/bundle.h"
#include "platform/console.h"
#include "platform/write_target.h"
#include "plexar/editor/editor.h"
#include "plexar/parameter_text.h"
#include "plexar/remote/remote_vst.h"
#include "plexar/vst.h"
#include "rack/audio_in.h"
#include "rack/ears_first.h"
#include "rack/rack.h"
#include "rack/workbench.h"
#include "shell/commands.h"
#include "shell/render_state.h"
#include "shell/words.h"
#include "shell/workbench/entry_number.h"
#include "shell/workbench/figures.h"
#include "shell/workbench/picture.h"
#include "shell/workbench/measure_for_model.h"
#include "shell/workbench/progress_line.h"

using platform::ConsoleWrite;
using plexar::HRESULT;

namespace {

constexpr char kVstHelp[] =
    "/vst list\t\t\t\t List all vst loaded plugins\r\n"
    "/vst load <file>\t\t\t Adds manually specific VST\r\n"
    "/vst param <N> <pname> pvalue\t\t Sets VST parameter value\r\n"
    "/vst apply <N> <S>\t\t\t Applies Nth VST to source S\r\n"
    "/vst remove <N> <S>\t\t\t Removes Nth VST from the source S\r\n"
    "/vst unload  <N>\t\t\t Removes Nth VST from all sources and unloads it\r\n"
    "/vst edit <N> [params]\t\t\t Opens the Nth VST's editor, or its parameter list\r\n"
    "/vst reload <N>\t\t\t\t Starts a crashed or bypassed VST again with its last settings\r\n"
    "/vst measure <N> [file.png]\t\t Measures the Nth VST: response, latency, levels, distortion;\r\n"
    "\t\t\t\t\t draws its response, also into a PNG file";

void PrintRed(const std::string& text) { ConsoleWrite("\x1b[31m" + text + ".\x1b[0m\r\n"); }

std::optional<size_t> RackIndex(const std::string& word) {
  return EntryPosition(word, vsts.size(), kRackNames);
}

// The entry a typed number names, held, and its number as the user types it; null after the
// red line that says why (or when the entry went meanwhile).
std::shared_ptr<VST> RackEntry(const std::string& word, std::string* number) {
  std::optional<size_t> position = RackIndex(word);
  if (!position) return nullptr;
  std::lock_guard guard(workbenchLock);
  if (*position >= vsts.size()) return nullptr;
  *number = std::to_string(*position + 1);
  return vsts[*position];
}

// A rack entry and a source, or nothing after the red line that says which number is wrong.
bool EntryAndSource(const Words& words, size_t* entry, std::shared_ptr<AUDIO_IN>* source) {
  std::optional<size_t> position = RackIndex(words[2]);
  if (!position) return false;
  std::lock_guard guard(workbenchLock);
  std::optional<size_t> s = EntryPosition(words[3], sources.size(), kSourceNames);
  if (!s) return false;
  *entry = *position, *source = sources[*s];
  return true;
}

void RemoveFromChain(AUDIO_IN& source, const std::shared_ptr<VST>& record) {
  std::lock_guard guard(workbenchLock);
  auto& chain = source.chain;
  chain.erase(std::remove(chain.begin(), chain.end(), record), chain.end());
}

void Apply(const Words& words, bool add) {
  size_t entry = 0;
  std::shared_ptr<AUDIO_IN> source;
  if (!EntryAndSource(words, &entry, &source)) return;
  const std::string number = std::to_string(entry + 1);
  if (add) {
    std::lock_guard guard(workbenchLock);
    source->chain.push_back(vsts[entry]);
    ConsoleWrite("\x1b[34mVST #" + number + " -> " + source->file + ".\x1b[0m\r\n");
  } else {
    RemoveFromChain(*source, vsts[entry]);
    ConsoleWrite("\x1b[34m VST #" + number + " X " + source->file + ".\x1b[0m\r\n");
  }
}

// A bare number is a normalised value, anything else a plain value the plug-in reads
// ("8Hz", "-6dB", "On"). The reply says what the parameter now is in the plug-in's terms, and
// the entry keeps the value for the list and a later reload.
void SetParameter(const Words& words) {
  std::string number;
  std::shared_ptr<VST> record = RackEntry(words[2], &number);
  if (!record) return;
  const std::string& name = words[3];
  const std::string& typed = words[4];
  auto param = std::find_if(record->params.begin(), record->params.end(),
                            [&](const plexar::ParameterRecord& p) { return p.name == name; });
  if (param == record->params.end()) {
    return ConsoleWrite("\x1b[31m Invalid parameter " + common::TerminalSafeLine(name) + ".\x1b[0m\r\n");
  }
  const plexar::TypedValue result = plexar::SetTypedValue(*record->plugin, param->id, typed);
  if (!result.ok) {
    return PrintRed("Cannot set " + common::TerminalSafeLine(name) + " of VST #" + number + " to " +
                    common::TerminalSafeLine(typed) + ": " + common::TerminalSafeLine(result.error));
  }
  {
    std::lock_guard guard(workbenchLock);  // renders copy the values under it
    param->value = result.normalized;
  }
  std::string shown = common::TerminalSafeLine(typed);
  if (std::optional<float> bare = plexar::BareNumber(typed)) {
    std::ostringstream text;
    text << *bare;
    shown = text.str();
  }
  const std::string plain = common::TerminalSafeLine(plexar::ShownValue(*record->plugin, param->id));
  ConsoleWrite("\x1b[34m " + common::TerminalSafeLine(name) + " VST #" + number + " = " + shown + (plain.empty() ? "" : " (" + plain + ")") +
               ".\x1b[0m\r\n");
}

void LoadPlugin(const std::string& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return PrintRed("Cannot read " + file + ": " + std::strerror(ENOENT));
  auto record = std::make_shared<VST>();
  record->file = file;
  if (!LoadVst(*record, false)) {
    // The reason may quote a plug-in's own words or a bundle's code.
    const std::string why = record->error.empty() ? "" : ": it " + common::TerminalSafe(record->error);
    return PrintRed("Cannot load " + file + " as a VST 2 or VST 3 plug-in" + why);
  }
  {
    std::lock_guard guard(workbenchLock);
    vsts.push_back(record);
  }
  ConsoleWrite("\x1b[34m VST " + file + " -> VST #" + std::to_string(vsts.size()) + ".\x1b[0m\r\n");
}

void Unload(const std::string& word) {
  std::optional<size_t> position = RackIndex(word);
  if (!position) return;
  std::shared_ptr<VST> record;
  std::vector<std::shared_ptr<AUDIO_IN>> all;
  {
    std::lock_guard guard(workbenchLock);
    if (*position >= vsts.size()) return;
    record = vsts[*position];
    all = sources;
  }
  for (const auto& source : all) {
    RemoveFromChain(*source, record);
    ConsoleWrite("\x1b[34mVST #" + std::to_string(*position + 1) + " X " + source->file + ".\x1b[0m\r\n");
  }
  std::lock_guard guard(workbenchLock);
  vsts.erase(vsts.begin() + static_cast<std::ptrdiff_t>(*position));
}

// Opens the plug-in's own editor, or its parameter list when it has none (compiled Faust
// effects) or when asked. The windows live on the editor's UI thread: the prompt goes on.
void Edit(const Words& words) {
  std::string number;
  std::shared_ptr<VST> record = RackEntry(words[2], &number);
  if (!record) return;
  if (!plexar::editor::EditorsAvailable()) {
    if (plexar::editor::DisplayGone())
      return PrintRed("The display for editor windows is gone (its X server ended); editors open there again once it answers");
    return PrintRed("No display for editor windows: DISPLAY is not set or its X server does not answer");
  }
  const bool listOnly = words.size() >= 4 && words[3] == "params";
  HRESULT hr = listOnly ? plexar::E_FAIL : record->plugin->ShowEditor(nullptr, 0, 0);
  const bool list = !plexar::Succeeded(hr);
  if (list) hr = record->plugin->ShowEditor(nullptr, 2, 0);
  if (!plexar::Succeeded(hr)) return PrintRed("Cannot open the editor of VST #" + number);
  ConsoleWrite("\x1b[34m " + std::string(list ? "Parameters of" : "Editor of") + " VST #" + number +
               " (" + common::TerminalSafeLine(record->name) + ").\x1b[0m\r\n");
}

// A compiled entry is saved as a bundle that runs its code; a plug-in file is copied.
void Save(const std::string& word, const std::string& file) {
  std::string number;
  std::shared_ptr<VST> held = RackEntry(word, &number);
  if (!held) return;
  const VST& record = *held;
  std::string where = file, error;
  if (!record.code.empty()) {
    where = WriteFaustBundle(record.code, file, &error);
  } else if (std::optional<std::string> place = platform::WritableFile(file, &error)) {
    std::error_code ec;
    std::filesystem::copy_file(record.file, *place, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) where.clear(), error = ec.message();
  } else {
    where.clear();
  }
  if (where.empty()) return PrintRed("Cannot save VST #" + number + " to " + file + ": " + error);
  ConsoleWrite("\x1b[34mVST " + number + " -> " + where + ".\x1b[0m\r\n");
}

// What an entry runs: which snippet it was compiled from, or its file.
std::string Origin(const VST& record) {
  if (record.code.empty()) return "file " + common::TerminalSafeLine(record.file);
  auto snippet = std::find(fausts.begin(), fausts.end(), record.code);
  if (snippet == fausts.end()) return "compiled code";
  return "compiled snippet #" + std::to_string(snippet - fausts.begin() + 1);
}

// The sources whose chains hold the entry: "in 1 (drums.wav), 3 (voice.flac)".
std::string Users(const std::shared_ptr<VST>& record) {
  std::string out;
  for (size_t s = 0; s < sources.size(); ++s) {
    const auto& chain = sources[s]->chain;
    if (std::find(chain.begin(), chain.end(), record) == chain.end()) continue;
    out += (out.empty() ? "in " : ", ") + std::to_string(s + 1) + " (" +
           common::TerminalSafeLine(std::filesystem::path(sources[s]->file).filename().string()) + ")";
  }
  return out.empty() ? "in no source" : out;
}

// The parameters' current plain values, cut short with a count of the rest.
std::string Values(VST& record) {
  constexpr size_t kShort = 100;
  std::string out;
  size_t shown = 0;
  for (const auto& param : record.params) {
    std::string one = common::TerminalSafeLine(param.name) + " " +
                      common::TerminalSafeLine(plexar::ShownValue(*record.plugin, param.id));
    if (!out.empty() && out.size() + one.size() > kShort) break;
    out += (out.empty() ? "" : ", ") + one;
    ++shown;
  }
  if (shown < record.params.size()) out += " (+" + std::to_string(record.params.size() - shown) + " more)";
  return out.empty() ? "no parameters" : out;
}

// What the plug-in reports now: many know their latency only once they run.
std::string Latency(VST& record) {
  int32_t frames = 0;
  if (record.plugin->GetLatency(&frames) != plexar::S_OK || frames <= 0) return "";
  return ", latency " + std::to_string(frames) + " frames";
}

// The rack's size, then a line for every entry; one whose host has ended says so in red.
// The values are asked for outside the workbench lock: a host may take its time answering.
void List() {
  std::vector<std::shared_ptr<VST>> rack;
  std::vector<std::string> heads;
  {
    std::lock_guard guard(workbenchLock);
    rack = vsts;
    for (const auto& record : rack) heads.push_back(Origin(*record) + ", " + Users(record));
  }
  std::string out = "\x1b[36mVSTs: " + std::to_string(rack.size()) + "\x1b[0m\r\n";
  for (size_t k = 0; k < rack.size(); ++k) {
    VST& record = *rack[k];
    const std::string number = std::to_string(k + 1);
    auto* remote = plexar::remote::AsRemote(record.plugin);
    const auto refusal = static_cast<rack::Refusal>(record.refused.load());
    const std::string why = refusal != rack::Refusal::kNone ? rack::RefusalText(refusal)
                            : remote                        ? remote->EndText()
                                                            : "";
    if (!why.empty()) {
      out += "\x1b[31m#" + number + ": " + common::TerminalSafeLine(record.name) + ", " + why +
             ", bypassed (/vst reload " + number + ")\x1b[0m\r\n";
      continue;
    }
    out += "\x1b[36m#" + number + ": " + common::TerminalSafeLine(record.name) + " by " +
           common::TerminalSafeLine(record.vendor) + (IsInstrument(record) ? ", instrument" : "") +
           ", " + heads[k] + Latency(record) + "; " +
           Values(record) + "\x1b[0m\r\n";
  }
  ConsoleWrite(out);
}

// Suspended and resumed on the way back, so that what made the refused output (a NaN in a
// filter's state) is cleared: the entry starts as if new, with its settings.
void ReloadRefused(VST& record, const std::string& number) {
  {
    std::lock_guard guard(record.processLock);
    record.plugin->Suspend(0);
    record.plugin->Resume(0);
    record.refused.store(0);
  }
  ConsoleWrite("\x1b[34mVST #" + number + " (" + common::TerminalSafeLine(record.name) +
               ") runs again.\x1b[0m\r\n");
}

void Reload(const std::string& word) {
  std::string number;
  std::shared_ptr<VST> record = RackEntry(word, &number);
  if (!record) return;
  if (record->refused.load() != 0 && record->plugin) return ReloadRefused(*record, number);
  auto* remote = plexar::remote::AsRemote(record->plugin);
  if (!remote || remote->EndText().empty()) return PrintRed("VST #" + number + " is running");
  if (!plexar::Succeeded(remote->Reload())) return PrintRed("Cannot start VST #" + number + " again");
  ConsoleWrite("\x1b[34mVST #" + number + " (" + common::TerminalSafeLine(record->name) +
               ") runs again.\x1b[0m\r\n");
}

// Offline through an instance of the entry's own, as a render runs; Ctrl+C cancels it.
void Measure(const std::string& word, const std::string& pictureFile) {
  std::string number;
  std::shared_ptr<VST> record = RackEntry(word, &number);
  if (!record) return;
  ConsoleWrite("\x1b[36mMeasuring VST #" + number + "...\x1b[0m\r\n");
  std::string error;
  std::optional<audio::measure::Measurement> measurement;
  {
    RenderGuard guard;
    ProgressLine line("Measuring VST #" + number + ": ", std::chrono::seconds(1));
    measurement = audio::MeasureEntry(*record, RenderCancel(), &error,
                                      [&](double done, double total) { line.Show(done, total); });
  }
  if (!measurement) return PrintRed("Cannot measure VST #" + number + ": " + common::TerminalSafeLine(error));
  std::string out = "\x1b[36mVST #" + number + " (" + common::TerminalSafeLine(record->name) +
                    "), 48 kHz, left and right:\r\n";
  for (const std::string& line : audio::measure::TableLines(*measurement)) out += line + "\r\n";
  ConsoleWrite(out + "\x1b[0m");
  ShowFigure(MeasurementFigure(*measurement, "VST #" + number + " (" + common::TerminalSafeLine(record->name) + ")"),
             pictureFile);
  TableForTheModel(number, record->name, *measurement);
}

}  // namespace

CommandResult VstCommand(const std::string& line, const Words& words) {
  const std::string sub = words.size() > 1 ? words[1] : "";
  if (words.size() == 1) {
    ConsoleWrite(std::string("\x1b[36m") + kVstHelp + "\x1b[0m\r\n");
  } else if (sub == "apply" || sub == "remove") {
    if (ArgumentsGiven(words, {"VST number", "source number"})) Apply(words, sub == "apply");
  } else if (sub == "param") {
    if (!ArgumentsGiven(words, {"VST number", "parameter name"})) return Handled;
    if (words.size() < 5) SayMissing("value", words[3]);
    else SetParameter(words);
  } else if (sub == "load") {
    if (ArgumentsGiven(words, {"file"})) LoadPlugin(RestOfLine(line, 2));
  } else if (sub == "unload") {
    if (ArgumentsGiven(words, {"VST number"})) Unload(words[2]);
  } else if (sub == "list") {
    List();
  } else if (sub == "reload") {
    if (ArgumentsGiven(words, {"VST number"})) Reload(words[2]);
  } else if (sub == "edit") {
    if (ArgumentsGiven(words, {"VST number"})) Edit(words);
  } else if (sub == "measure") {
    if (ArgumentsGiven(words, {"VST number"})) Measure(words[2], words.size() > 3 ? RestOfLine(line, 3) : "");
  } else if (sub == "save") {
    if (ArgumentsGiven(words, {"VST number", "file"})) Save(words[2], RestOfLine(line, 3));
  }
  return Handled;
}
