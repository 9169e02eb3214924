// SPDX-License-Identifier: GPL-3.0-or-later
// A Standard MIDI File played as a source: silence as long as the piece and a second for its
// last notes to ring out, read like a decoded audio file, with the notes that fall in each
// block handed out beside it. The sustain pedal is applied here, holding note offs while it
// is down, because VST 3 instruments get no controllers as events.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_decoder.h"
#include "audio/midi_file.h"
#include "plexar/records.h"

namespace audio {

/// Whether `file` is to be read as notes: its first bytes say it is a Standard MIDI File.
bool IsMidiFile(const std::string& file);

class NoteDecoder {
 public:
  /// False with a reason a person can read when the file is not a playable MIDI file.
  bool Open(const std::string& file, std::string* error);
  /// Replaces `samples` with up to a few thousand frames of interleaved stereo silence; the
  /// last come with `End`.
  AudioDecoder::Result Read(std::vector<float>* samples);
  /// Back to the first frame, with no note sounding.
  void Rewind();

  /// Appends the events of the `frames` frames from frame `from` on, as `AddMidi` takes them
  /// (each `deltaTime` counted from the event before, the first from `from`). Blocks are asked
  /// for in order.
  void EventsIn(int64_t from, int32_t frames, std::vector<plexar::MIDI>* out);
  /// Appends, at the start of a block, a note off for every note still sounding and the
  /// pedal's release, and forgets them: what a stop, a rewind or a changed chain sends.
  void EndNotes(std::vector<plexar::MIDI>* out);

  int64_t LengthFrames() const { return length_; }

 private:
  void Emit(uint8_t status, uint8_t data1, uint8_t data2, int32_t offset, std::vector<plexar::MIDI>* out);
  void Take(const MidiEvent& event, int32_t offset, std::vector<plexar::MIDI>* out);

  MidiSequence sequence_;
  int64_t length_ = 0;
  int64_t read_ = 0;   // frames handed out by Read
  size_t next_ = 0;    // the next event of the sequence
  int32_t last_ = 0;   // the offset of the last event appended in this block
  std::bitset<16 * 128> sounding_, held_;  // held: released while the pedal is down
  std::bitset<16> pedal_;
};

}  // namespace audio
