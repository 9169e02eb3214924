// SPDX-License-Identifier: GPL-3.0-or-later
// Standard MIDI Files (formats 0 and 1) read into channel messages stamped with the frame,
// at a given sample rate, where each happens: tempo changes applied, running status
// followed, system exclusive and meta events other than tempo left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace audio {

/// One channel message: note on/off, key or channel pressure, controller (the sustain pedal
/// is controller 64), program change or pitch bend. A note on with velocity 0 is read as the
/// note off it means.
struct MidiEvent {
  int64_t frame = 0;
  uint8_t status = 0;  ///< with its channel in the low four bits
  uint8_t data1 = 0;
  uint8_t data2 = 0;  ///< 0 for the one-byte messages
};

struct MidiSequence {
  std::vector<MidiEvent> events;  ///< in time order; at the same frame, in file order
  int64_t lengthFrames = 0;       ///< to the last track's end, at least past the last event
};

/// Larger files are refused rather than read: no real piece comes near it.
inline constexpr size_t kLargestMidiFile = size_t(4) << 20;

/// Nothing, with `error` saying what is wrong and where, for anything but a well-formed file of
/// format 0 or 1.
std::optional<MidiSequence> ParseMidi(std::span<const uint8_t> bytes, double sampleRate, std::string* error);

std::optional<MidiSequence> ReadMidiFile(const std::filesystem::path& file, double sampleRate, std::string* error);

}  // namespace audio
