// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/source_reader.h"

namespace audio {

bool SourceReader::Open(const std::string& file, std::string* error) {
  // Any file not recognised as MIDI goes to the audio decoder; notes_ stays null, so every other
  // call uses audio_.
  if (!IsMidiFile(file)) return audio_.Open(file, error);
  notes_ = std::make_unique<NoteDecoder>();
  if (notes_->Open(file, error)) return true;
  // Dropped on failure, so PlaysNotes turns false and later calls go to audio_.
  notes_.reset();
  return false;
}

AudioDecoder::Result SourceReader::Read(std::vector<float>* samples) {
  return notes_ ? notes_->Read(samples) : audio_.Read(samples);
}

bool SourceReader::Rewind() {
  if (!notes_) return audio_.Rewind();
  // A note source's rewind cannot fail here.
  notes_->Rewind();
  return true;
}

void SourceReader::EventsIn(int64_t from, int32_t frames, std::vector<plexar::MIDI>* out) {
  if (notes_) notes_->EventsIn(from, frames, out);
}

void SourceReader::EndNotes(std::vector<plexar::MIDI>* out) {
  if (notes_) notes_->EndNotes(out);
}

bool CanRead(const std::string& file, std::string* error) {
  if (!IsMidiFile(file)) return CanDecode(file, error);
  // A throwaway decoder, freed on return.
  NoteDecoder notes;
  return notes.Open(file, error);
}

}  // namespace audio
