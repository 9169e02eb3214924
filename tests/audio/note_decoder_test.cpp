// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/note_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/midi_writer.h"

namespace {

using testing_support::WriteMidiFile;

// "on60+0" for a note on at 60, 0 frames after the event before it.
std::string Said(const std::vector<plexar::MIDI>& events) {
  std::string out;
  for (const auto& m : events) {
    const int kind = m.bytes[0] & 0xF0;
    out += (out.empty() ? "" : " ") + std::string(kind == 0x90 ? "on" : kind == 0x80 ? "off" : "cc") +
           std::to_string(m.bytes[1]) + (kind == 0xB0 ? "=" + std::to_string(m.bytes[2]) : "") + "+" +
           std::to_string(m.deltaTime);
  }
  return out;
}

// The pedal holds a released note until it comes up; notes fall in their block at their frame.
TEST(NoteDecoder, NotesComeWithTheirBlockAndThePedalHoldsNoteOffs) {
  const std::string file = testing::TempDir() + "/note_decoder_test.mid";
  WriteMidiFile(file, {{0, {0x90, 60, 100}},
                       {2, {0xB0, 64, 127}},  // frame 100
                       {4, {0x80, 60, 0}},    // 200: held
                       {6, {0x90, 62, 100}},  // 300
                       {12, {0xB0, 64, 0}},   // 600: 60 ends here
                       {14, {0x80, 62, 0}}});  // 700
  audio::NoteDecoder notes;
  std::string error;
  ASSERT_TRUE(notes.Open(file, &error)) << error;
  EXPECT_EQ(notes.LengthFrames(), 700 + 1 + 48000);
  std::vector<plexar::MIDI> events;
  notes.EventsIn(0, 512, &events);
  EXPECT_EQ(Said(events), "on60+0 cc64=127+100 on62+200");
  events.clear();
  notes.EventsIn(512, 512, &events);
  EXPECT_EQ(Said(events), "cc64=0+88 off60+0 off62+100");

  // Stopped in the middle: everything sounding ends, the pedal comes up.
  notes.Rewind();
  events.clear();
  notes.EventsIn(0, 512, &events);
  events.clear();
  notes.EndNotes(&events);
  EXPECT_EQ(Said(events), "off60+0 off62+0 cc64=0+0");
  events.clear();
  notes.EndNotes(&events);
  EXPECT_TRUE(events.empty());

  std::vector<float> samples;
  int64_t frames = 0;
  notes.Rewind();
  while (notes.Read(&samples) == audio::AudioDecoder::Result::Samples) frames += static_cast<int64_t>(samples.size() / 2);
  frames += static_cast<int64_t>(samples.size() / 2);
  EXPECT_EQ(frames, notes.LengthFrames());
  std::remove(file.c_str());
}

}  // namespace
