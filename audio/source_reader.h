// SPDX-License-Identifier: GPL-3.0-or-later
// What a source plays from: an audio file FFmpeg decodes, or a Standard MIDI File, whose notes
// come with each block for the chain's first instrument to sound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_decoder.h"
#include "audio/note_decoder.h"
#include "plexar/records.h"

namespace audio {

class SourceReader {
 public:
  /// A MIDI file by its first bytes, else anything FFmpeg reads; false with a reason.
  bool Open(const std::string& file, std::string* error);
  /// 48 kHz interleaved stereo, as AudioDecoder gives it; a note source gives silence.
  AudioDecoder::Result Read(std::vector<float>* samples);
  bool Rewind();

  /// Appends the notes of the block of `frames` frames that starts at frame `from` (none for
  /// an audio file).
  void EventsIn(int64_t from, int32_t frames, std::vector<plexar::MIDI>* out);
  /// Appends the note offs that leave nothing sounding.
  void EndNotes(std::vector<plexar::MIDI>* out);
  bool PlaysNotes() const { return notes_ != nullptr; }

 private:
  AudioDecoder audio_;
  std::unique_ptr<NoteDecoder> notes_;
};

/// Whether a source can be made of `file`: the reason when not.
bool CanRead(const std::string& file, std::string* error);

}  // namespace audio
