// SPDX-License-Identifier: GPL-3.0-or-later
#include "faust/engine/voices.h"

#include <faust/dsp/dsp.h>
#include <faust/dsp/poly-dsp.h>
#include <faust/gui/GUI.h>
#include <faust/gui/meta.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

// libfaust's GUI classes keep these for every program that includes them; this module
// defines them once. Nothing here updates GUIs through them: Voices copies the shared
// controls itself, on the instance's own audio thread.
std::list<GUI*> GUI::fGuiList;
ztimedmap GUI::gTimedZoneMap;

namespace faust_engine {
namespace {

constexpr int kDefaultVoices = 8;
constexpr int kMostVoices = 64;

struct OptionsReader : Meta {
  std::string options;
  void declare(const char* key, const char* value) override {
    if (key && value && std::string(key) == "options") options += value;
  }
};

struct LabelReader : UI {
  std::set<std::string> labels;
  void Add(const char* label) {
    if (label) labels.insert(label);
  }
  void openTabBox(const char*) override {}
  void openHorizontalBox(const char*) override {}
  void openVerticalBox(const char*) override {}
  void closeBox() override {}
  void addButton(const char* label, FAUSTFLOAT*) override { Add(label); }
  void addCheckButton(const char* label, FAUSTFLOAT*) override { Add(label); }
  void addVerticalSlider(const char* label, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override { Add(label); }
  void addHorizontalSlider(const char* label, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override { Add(label); }
  void addNumEntry(const char* label, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override { Add(label); }
  void addHorizontalBargraph(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) override {}
  void addVerticalBargraph(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) override {}
  void addSoundfile(const char*, const char*, Soundfile**) override {}
  void declare(FAUSTFLOAT*, const char*, const char*) override {}
};

// "[nvoices:12]" anywhere in the options: 12; -1 when absent or not a number.
int DeclaredVoices(const std::string& options) {
  const size_t at = options.find("[nvoices:");
  if (at == std::string::npos) return -1;
  const char* start = options.c_str() + at + 9;
  char* end = nullptr;
  const long n = std::strtol(start, &end, 10);
  return end != start && *end == ']' ? static_cast<int>(std::clamp(n, 0L, 1000000L)) : -1;
}

}  // namespace

VoiceFacts ReadVoiceFacts(dsp& instance) {
  OptionsReader meta;
  instance.metadata(&meta);
  LabelReader ui;
  instance.buildUserInterface(&ui);
  const auto has = [&](const char* label) { return ui.labels.count(label) > 0; };
  const bool convention = has("gate") && (has("freq") || has("key"));
  const int declared = DeclaredVoices(meta.options);
  const bool midiOn = meta.options.find("[midi:on]") != std::string::npos;
  VoiceFacts facts;
  // [midi:on] alone also marks the MIDI-driven effects Faust knows; only a program that
  // takes no audio is played by notes for it.
  facts.instrument = convention || declared > 0 || (midiOn && instance.getNumInputs() == 0);
  if (facts.instrument) facts.voices = declared > 0 ? std::min(declared, kMostVoices) : kDefaultVoices;
  return facts;
}

dsp* MakePolyphonic(dsp* voice, int count, mydsp_poly** notes) {
  // Voices start and stop as notes come and go, and share one set of controls.
  auto* poly = new mydsp_poly(voice, std::clamp(count, 1, kMostVoices), true, true);
  *notes = poly;
  return poly;
}

namespace {

// The zones of a program's controls in the order it declares them, with their labels.
struct ZoneReader : LabelReader {
  std::vector<std::pair<std::string, float*>> zones;
  void Zone(const char* label, float* zone) { zones.emplace_back(label ? label : "", zone); }
  void addButton(const char* label, FAUSTFLOAT* zone) override { Zone(label, zone); }
  void addCheckButton(const char* label, FAUSTFLOAT* zone) override { Zone(label, zone); }
  void addVerticalSlider(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override { Zone(label, zone); }
  void addHorizontalSlider(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override { Zone(label, zone); }
  void addNumEntry(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override { Zone(label, zone); }
};

std::vector<std::pair<std::string, float*>> Zones(dsp& instance) {
  ZoneReader reader;
  instance.buildUserInterface(&reader);
  return std::move(reader.zones);
}

bool PlayedByNotes(const std::string& label) {
  for (const char* name : {"freq", "gain", "gate", "key", "vel", "velocity"})
    if (label == name) return true;
  return false;
}

}  // namespace

Voices::Voices(mydsp_poly& notes) : notes_(notes), controls_(*notes.fVoiceGroup) {
  const auto shared = Zones(controls_);
  for (size_t k = 0; k < shared.size(); ++k) {
    if (!PlayedByNotes(shared[k].first)) links_.push_back({shared[k].second, {}});
  }
  for (dsp_voice* voice : notes.fVoiceTable) {
    const auto own = Zones(*voice);
    size_t link = 0;
    for (size_t k = 0; k < own.size() && k < shared.size(); ++k) {
      if (!PlayedByNotes(shared[k].first)) links_[link++].second.push_back(own[k].second);
    }
  }
}

void Voices::Share() const {
  for (const auto& [from, to] : links_)
    for (float* zone : to) *zone = *from;
}

void Voices::NoteOn(int channel, int pitch, int velocity) {
  if (velocity == 0) return NoteOff(channel, pitch);
  notes_.keyOn(channel, pitch, velocity);
}

void Voices::NoteOff(int channel, int pitch) {
  // libfaust complains on standard error of a note off it has no voice for; a note whose
  // voice was taken by a newer one is simply over.
  const bool playing = std::any_of(notes_.fVoiceTable.begin(), notes_.fVoiceTable.end(),
                                   [pitch](const dsp_voice* v) { return v->fCurNote == pitch; });
  if (playing) notes_.keyOff(channel, pitch, 127);
}

void Voices::AllNotesOff(bool hard) { notes_.allNotesOff(hard); }

int Voices::MaxFrames() { return MIX_BUFFER_SIZE; }

}  // namespace faust_engine
