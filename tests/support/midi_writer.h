// SPDX-License-Identifier: GPL-3.0-or-later
// Standard MIDI Files for tests: one track of timed messages, at 480 ticks a quarter note and
// the default 120 bpm, so a tick lasts 50 frames at 48 kHz.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace testing_support {

struct TimedMessage {
  uint32_t tick;
  std::vector<uint8_t> bytes;
};

inline void WriteMidiFile(const std::filesystem::path& file, const std::vector<TimedMessage>& messages) {
  std::vector<uint8_t> track;
  uint32_t at = 0;
  auto quantity = [&](uint32_t n) {
    std::vector<uint8_t> out{static_cast<uint8_t>(n & 0x7F)};
    while (n >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (n & 0x7F)));
    track.insert(track.end(), out.begin(), out.end());
  };
  for (const TimedMessage& m : messages) {
    quantity(m.tick - at);
    at = m.tick;
    track.insert(track.end(), m.bytes.begin(), m.bytes.end());
  }
  track.insert(track.end(), {0, 0xFF, 0x2F, 0});
  const uint32_t n = static_cast<uint32_t>(track.size());
  std::vector<uint8_t> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 480 >> 8, 480 & 0xFF,
                                'M', 'T', 'r', 'k', uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  bytes.insert(bytes.end(), track.begin(), track.end());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/// A note of `ticks` at `pitch` from `tick` on.
inline std::vector<TimedMessage> NoteOf(uint32_t tick, uint32_t ticks, uint8_t pitch) {
  return {{tick, {0x90, pitch, 100}}, {tick + ticks, {0x80, pitch, 0}}};
}

}  // namespace testing_support
