// SPDX-License-Identifier: GPL-3.0-or-later
// Instruments: programs that follow Faust's voice convention (freq, gain and gate controls,
// or key and vel) or ask for voices ([nvoices:N], [midi:on]) are played by notes, through
// libfaust's own voice allocation. Its headers stay in voices.cpp.
#pragma once

#include <utility>
#include <vector>

class dsp;
class mydsp_poly;

namespace faust_engine {

struct VoiceFacts {
  bool instrument = false;
  int voices = 0;  ///< [nvoices:N], or 8 when the code gives none
};

/// Reads the program's metadata and controls through one instance of it.
VoiceFacts ReadVoiceFacts(dsp& instance);

/// `voice` (taken over) played by `count` voices; `notes` receives the object notes go to,
/// owned by what is returned.
dsp* MakePolyphonic(dsp* voice, int count, mydsp_poly** notes);

/// The notes side of a polyphonic instance, and the one set of controls its voices share.
class Voices {
 public:
  explicit Voices(mydsp_poly& notes);

  /// The controls as the plug-in shows them: the program's own, once for all voices.
  dsp& Controls() const { return controls_; }
  /// Copies the shared controls into every voice, but the ones notes play (freq, gate...);
  /// on the audio thread, before each stretch of processing.
  void Share() const;

  void NoteOn(int channel, int pitch, int velocity);
  void NoteOff(int channel, int pitch);
  /// Every sounding voice released, or cut off at once when `hard`.
  void AllNotesOff(bool hard);

  /// The largest stretch the voices take in one call.
  static int MaxFrames();

 private:
  mydsp_poly& notes_;
  dsp& controls_;
  std::vector<std::pair<float*, std::vector<float*>>> links_;  // shared zone, voices' zones
};

}  // namespace faust_engine
