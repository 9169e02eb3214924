// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/midi_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr double kRate = 48000;

// A variable-length quantity: seven bits per byte, most significant group first, with 0x80 set on
// every byte except the last. For example, 480 becomes 0x83 0x60, and 0 becomes a single 0x00.
Bytes Quantity(uint32_t n) {
  Bytes out{static_cast<uint8_t>(n & 0x7F)};
  while (n >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (n & 0x7F)));
  return out;
}

Bytes Chunk(const char* id, const Bytes& body) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  Bytes out(8 + body.size());
  // Four id bytes, then the body's length as a big-endian 32-bit number; `id` must point at no
  // fewer than four chars.
  const uint8_t head[8] = {uint8_t(id[0]), uint8_t(id[1]), uint8_t(id[2]), uint8_t(id[3]),
                           uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  std::copy(head, head + 8, out.begin());
  std::copy(body.begin(), body.end(), out.begin() + 8);
  return out;
}

Bytes Header(uint16_t format, uint16_t tracks, uint16_t division) {
  // The format, the track count and the division, each as a big-endian 16-bit value.
  return Chunk("MThd", {uint8_t(format >> 8), uint8_t(format), uint8_t(tracks >> 8), uint8_t(tracks),
                        uint8_t(division >> 8), uint8_t(division)});
}

// A track from (delta, bytes) pairs, with its end of track.
Bytes Track(const std::vector<std::pair<uint32_t, Bytes>>& events, bool end = true) {
  Bytes body;
  for (const auto& [delta, bytes] : events) {
    const Bytes d = Quantity(delta);
    body.insert(body.end(), d.begin(), d.end());
    body.insert(body.end(), bytes.begin(), bytes.end());
  }
  // Delta 0, then the end-of-track meta event FF 2F 00.
  if (end) body.insert(body.end(), {0, 0xFF, 0x2F, 0});
  return Chunk("MTrk", body);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The tempo meta event FF 51 03: microseconds per quarter note in 24 big-endian bits.
Bytes Tempo(uint32_t micros) { return {0xFF, 0x51, 3, uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)}; }

// A tempo track that halves the quarter note after one second, and a track with a note, the
// sustain pedal, a bend and a program change, in running status where the format allows it,
// with a text event, a system exclusive message and a chunk of an unknown kind among them.
Bytes FormatOne() {
  // At 480 ticks a quarter, 500000 µs makes 480 ticks last 0.5 s up to the change at tick 960 (1
  // s); after that, 480 ticks last 0.25 s. The XTRA chunk sits between the header and the tracks
  // and must be skipped, not counted as a track.
  return Join({Header(1, 2, 480), Chunk("XTRA", {1, 2, 3}),
               Track({{0, Tempo(500000)}, {960, Tempo(250000)}}),
               Track({{0, {0xFF, 0x01, 3, 'a', 'b', 'c'}},
                      {0, {0x91, 60, 100}},
                      {0, {0xB1, 64, 127}},          // sustain down
                      {480, {0x91, 64, 90}},         // 0.5 s
                      {0, {64, 0}},                  // running status: note on at velocity 0 is an off
                      {480, {0xF0, 2, 0x7E, 0xF7}},  // 1 s
                      {0, {0xE1, 0x00, 0x50}},       // bend
                      {480, {0xC1, 5}},              // 1.25 s at the new tempo
                      {0, {0xB1, 64, 0}},
                      {0, {0x81, 60, 0}}})});
}

TEST(MidiFile, EventsLandAtTheirFrameThroughTempoChangesAndRunningStatus) {
  std::string error;
  auto sequence = audio::ParseMidi(FormatOne(), kRate, &error);
  ASSERT_TRUE(sequence) << error;
  // Only channel messages come out: the text, tempo and system exclusive events do not, and the
  // running-status note on at velocity 0 comes back as note off 0x81. Frames are seconds times
  // 48000 (0.5 s → 24000, 1 s → 48000, 1.25 s → 60000), and events at the same frame keep their
  // file order.
  const std::vector<audio::MidiEvent> expected = {
      {0, 0x91, 60, 100},    {0, 0xB1, 64, 127},   {24000, 0x91, 64, 90}, {24000, 0x81, 64, 0},
      {48000, 0xE1, 0, 0x50}, {60000, 0xC1, 5, 0},  {60000, 0xB1, 64, 0},  {60000, 0x81, 60, 0},
  };
  ASSERT_EQ(sequence->events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& e = sequence->events[i];
    EXPECT_EQ(e.frame, expected[i].frame) << i;
    EXPECT_EQ(e.status, expected[i].status) << i;
    EXPECT_EQ(e.data1, expected[i].data1) << i;
    EXPECT_EQ(e.data2, expected[i].data2) << i;
  }
  // One past the frame of the last event.
  EXPECT_EQ(sequence->lengthFrames, 60001);
}

TEST(MidiFile, FormatZeroAndTimeCodeDivisionsKeepTheirOwnClock) {
  // 25 frames a second of 40 ticks: 1000 ticks a second, whatever the tempo says.
  const uint16_t smpte = static_cast<uint16_t>((uint8_t(-25) << 8) | 40);
  const Bytes file = Join({Header(0, 1, smpte), Track({{0, Tempo(100000)}, {500, {0x90, 69, 80}}, {1500, {0x80, 69, 0}}})});
  std::string error;
  auto sequence = audio::ParseMidi(file, kRate, &error);
  ASSERT_TRUE(sequence) << error;
  ASSERT_EQ(sequence->events.size(), 2u);
  // A delta of 500 is 0.5 s, or 24000 frames; 500 + 1500 ticks is 2 s, or 96000 frames, because
  // the tempo event does not apply under a time-code division.
  EXPECT_EQ(sequence->events[0].frame, 24000);
  EXPECT_EQ(sequence->events[1].frame, 96000);
}

TEST(MidiFile, BrokenOrUnplayableFilesSayWhy) {
  const Bytes whole = FormatOne();
  const struct {
    const char* what;
    Bytes file;
    const char* error;
  } cases[] = {
      {"not MIDI", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "it is not a Standard MIDI File"},
      {"format 2", Join({Header(2, 1, 96), Track({})}), "it is of format 2 (independent patterns); formats 0 and 1 play"},
      {"no tracks", Header(0, 0, 96), "it has no tracks"},
      {"division 0", Join({Header(0, 1, 0), Track({})}), "its time division is zero"},
      {"fewer tracks", Join({Header(1, 2, 96), Track({})}), "it holds 1 of the 2 tracks it names"},
      {"cut short", Bytes(whole.begin(), whole.end() - 3), "it ends inside track 2"},
      {"long delta", Join({Header(0, 1, 96), Chunk("MTrk", {0x81, 0x82, 0x83, 0x84, 0x05})}),
       "track 1: a delta time is cut short or longer than four bytes"},
      {"no status", Join({Header(0, 1, 96), Track({{0, {60, 100}}})}), "track 1: a data byte comes where a status byte must"},
      {"after sysex", Join({Header(0, 1, 96), Track({{0, {0x90, 60, 1}}, {0, {0xF0, 1, 0xF7}}, {0, {60, 0}}})}),
       "track 1: a data byte comes where a status byte must"},
      {"high data", Join({Header(0, 1, 96), Track({{0, {0x90, 60, 200}}})}), "track 1: a message's data byte is above 127"},
      {"tempo size", Join({Header(0, 1, 96), Track({{0, {0xFF, 0x51, 2, 1, 2}}})}), "track 1: a tempo event is not three bytes long"},
      {"tempo 0", Join({Header(0, 1, 96), Track({{0, Tempo(0)}})}), "track 1: a tempo of zero"},
      {"meta past end", Join({Header(0, 1, 96), Chunk("MTrk", {0, 0xFF, 0x01, 9, 'a'})}), "track 1: an event's length runs past its track"},
      {"system message", Join({Header(0, 1, 96), Track({{0, {0xF8}}})}), "track 1: a system message that has no place in a file"},
      {"a day", Join({Header(0, 1, 1), Track({{0, Tempo(0xFFFFFF)}, {0x0FFFFFFF, {0x90, 60, 1}}})}), "it lasts longer than 24 hours"},
  };
  // Each broken file must be refused, and with exactly its own message.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(audio::ParseMidi(c.file, kRate, &error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
  // Every piece of a good file is read or refused with a reason, never more.
  for (size_t size = 0; size < whole.size(); ++size) {
    std::string error;
    // Every prefix of the good file, from empty to one byte short, must either parse or leave an
    // error; none may fail silently.
    auto sequence = audio::ParseMidi(std::span(whole.data(), size), kRate, &error);
    EXPECT_TRUE(sequence || !error.empty()) << size;
  }
}

TEST(MidiFile, FilesAreReadWhole) {
  // A fixed name in the test's temporary folder, removed at the end of the test.
  const std::string path = testing::TempDir() + "/midi_file_test.mid";
  const Bytes file = FormatOne();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  std::string error;
  auto sequence = audio::ReadMidiFile(path, kRate, &error);
  ASSERT_TRUE(sequence) << error;
  EXPECT_EQ(sequence->events.size(), 8u);
  // Appending kLargestMidiFile zero bytes takes the file past the size limit, and the size message
  // is what comes back even though the MIDI data at the front is still good.
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(audio::kLargestMidiFile, '\0');
  EXPECT_FALSE(audio::ReadMidiFile(path, kRate, &error));
  EXPECT_EQ(error, "it is larger than 4 MiB");
  std::remove(path.c_str());
  // Once removed, the file cannot be opened at all.
  EXPECT_FALSE(audio::ReadMidiFile(path, kRate, &error));
  EXPECT_EQ(error, "it cannot be opened");
}

}  // namespace
