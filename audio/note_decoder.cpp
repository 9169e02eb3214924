// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/note_decoder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace audio {
namespace {

constexpr int64_t kRingOut = 48000;  // after the last event, for the releases
constexpr int64_t kChunkFrames = 4096;
constexpr uint8_t kSustain = 64;

// Index into the 16 × 128 note bitsets: channel 2, pitch 60 gives 2 * 128 + 60 = 316.
size_t Key(uint8_t status, uint8_t pitch) { return size_t(status & 0x0F) * 128 + (pitch & 0x7F); }

}  // namespace

bool IsMidiFile(const std::string& file) {
  // A FIFO or a device would hold the read; FFmpeg's check answers for those.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return false;
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  // A file shorter than four bytes fails the read and counts as not MIDI.
  return in.read(magic, 4) && std::string(magic, 4) == "MThd";
}

bool NoteDecoder::Open(const std::string& file, std::string* error) {
  std::string why;
  // Frames are counted at a fixed 48000 per second, matching kRingOut's one second.
  auto sequence = ReadMidiFile(file, 48000, &why);
  if (!sequence) return *error = why, false;
  sequence_ = std::move(*sequence);
  length_ = sequence_.lengthFrames + kRingOut;
  Rewind();
  return true;
}

// Yields only zero samples, two per frame and at most 4096 frames per call, and returns End once
// the sequence plus its ring-out has been covered.
AudioDecoder::Result NoteDecoder::Read(std::vector<float>* samples) {
  const int64_t frames = std::min(kChunkFrames, length_ - read_);
  // At or past the length, frames is zero or negative, so the buffer comes back empty.
  samples->assign(static_cast<size_t>(2 * std::max<int64_t>(frames, 0)), 0.0f);
  read_ += std::max<int64_t>(frames, 0);
  return read_ >= length_ ? AudioDecoder::Result::End : AudioDecoder::Result::Samples;
}

void NoteDecoder::Rewind() {
  read_ = 0, next_ = 0;
  // Resets position and note state without sending any note off; EndNotes is what releases
  // sounding notes.
  sounding_.reset(), held_.reset(), pedal_.reset();
}

void NoteDecoder::Emit(uint8_t status, uint8_t data1, uint8_t data2, int32_t offset,
                       std::vector<plexar::MIDI>* out) {
  plexar::MIDI m{};
  // Each delta is relative to the previous message emitted in the same call, since last_ is reset
  // to 0 at the start of EventsIn and EndNotes.
  m.deltaTime = offset - last_;
  m.bytes[0] = status, m.bytes[1] = data1, m.bytes[2] = data2;
  last_ = offset;
  out->push_back(m);
}

void NoteDecoder::Take(const MidiEvent& e, int32_t offset, std::vector<plexar::MIDI>* out) {
  const uint8_t kind = e.status & 0xF0, channel = e.status & 0x0F;
  const size_t key = Key(e.status, e.data1);
  // Pedal down is a value of 64 or more; the pedal message itself is always forwarded before any
  // release.
  if (kind == 0xB0 && e.data1 == kSustain) {
    pedal_[channel] = e.data2 >= 64;
    Emit(e.status, e.data1, e.data2, offset, out);
    if (pedal_[channel]) return;
    // On pedal up, each note the pedal held on that channel gets its note off at the same offset.
    for (size_t pitch = 0; pitch < 128; ++pitch) {
      if (!held_[channel * 128 + pitch]) continue;
      held_[channel * 128 + pitch] = false, sounding_[channel * 128 + pitch] = false;
      Emit(0x80 | channel, static_cast<uint8_t>(pitch), 0, offset, out);
    }
    return;
  }
  if (kind == 0x80) {
    // A note off under a pressed pedal is withheld and the note marked held until the pedal lifts.
    if (pedal_[channel] && sounding_[key]) return void(held_[key] = true);
    sounding_[key] = false;
  } else if (kind == 0x90) {
    // Struck again while the pedal holds it: the held note ends first.
    if (held_[key]) Emit(0x80 | channel, e.data1, 0, offset, out);
    held_[key] = false, sounding_[key] = true;
  }
  Emit(e.status, e.data1, e.data2, offset, out);
}

void NoteDecoder::EventsIn(int64_t from, int32_t frames, std::vector<plexar::MIDI>* out) {
  last_ = 0;
  const auto& events = sequence_.events;
  while (next_ < events.size() && events[next_].frame < from + frames) {
    const MidiEvent& e = events[next_++];
    // Events earlier than this block are placed at offset 0 and none past its last frame, so every
    // offset lies within the block.
    Take(e, static_cast<int32_t>(std::clamp<int64_t>(e.frame - from, 0, frames - 1)), out);
  }
}

void NoteDecoder::EndNotes(std::vector<plexar::MIDI>* out) {
  last_ = 0;
  for (size_t key = 0; key < sounding_.size(); ++key) {
    // Sends a note off for every sounding note, held ones included, the channel taken from key /
    // 128, and then lifts any pressed pedal.
    if (sounding_[key]) Emit(static_cast<uint8_t>(0x80 | key / 128), static_cast<uint8_t>(key % 128), 0, 0, out);
  }
  for (uint8_t channel = 0; channel < 16; ++channel) {
    if (pedal_[channel]) Emit(0xB0 | channel, kSustain, 0, 0, out);
  }
  sounding_.reset(), held_.reset(), pedal_.reset();
}

}  // namespace audio
