// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/midi_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace audio {
namespace {

constexpr double kLongestSeconds = 24 * 3600;  // past this a "piece" is a fault or an attack
constexpr uint32_t kDefaultTempo = 500000;     // microseconds per quarter note: 120 bpm

// One message or tempo change at its tick, before the tempo map turns ticks into frames.
struct Timed {
  // The tick is absolute from the track's start, summed from the delta times.
  int64_t tick;
  uint32_t tempo;  // nonzero: a tempo change, and `event` means nothing
  MidiEvent event;
};

// A cursor over a byte span. Byte, Peek, Skip and Big check Left() first and move nothing when too
// few bytes remain; Take does not check, so its callers compare the count with Left() before
// calling.
class Bytes {
 public:
  explicit Bytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t Left() const { return bytes_.size() - at_; }
  bool Byte(uint8_t* value) { return Left() >= 1 ? (*value = bytes_[at_++], true) : false; }
  bool Peek(uint8_t* value) const { return Left() >= 1 ? (*value = bytes_[at_], true) : false; }
  bool Skip(size_t count) { return Left() >= count ? (at_ += count, true) : false; }
  bool Big(size_t count, uint32_t* value) {
    if (Left() < count) return false;
    *value = 0;
    // Big-endian: the bytes 00 00 01 E0 give 480.
    for (size_t i = 0; i < count; ++i) *value = *value << 8 | bytes_[at_++];
    return true;
  }
  // A variable-length quantity: at most four bytes of seven bits.
  bool Quantity(uint32_t* value) {
    *value = 0;
    // Seven bits per byte, high bit set on all but the last: 0x81 0x48 gives 1 * 128 + 0x48 = 200.
    // A fourth byte that still has its high bit set fails, so the largest value is 0x0FFFFFFF.
    for (int i = 0; i < 4; ++i) {
      uint8_t b;
      if (!Byte(&b)) return false;
      *value = *value << 7 | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  std::span<const uint8_t> Take(size_t count) {
    auto part = bytes_.subspan(at_, count);
    at_ += count;
    return part;
  }
  size_t At() const { return at_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

bool Fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

// Program change (0xC0) and channel pressure (0xD0) carry one data byte; every other channel
// message carries two.
size_t DataBytes(uint8_t status) {
  const uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Meta and system exclusive events: their length, a tempo kept, running status ended.
bool ReadMetaOrSysex(Bytes& in, uint8_t status, int64_t tick, std::vector<Timed>* out, bool* ended,
                     std::string* error) {
  uint8_t type = 0;
  // Only meta events have a type byte; for system exclusive (0xF0, 0xF7) the length follows the
  // status at once.
  if (status == 0xFF && !in.Byte(&type)) return Fail(error, "it ends inside a meta event");
  uint32_t length;
  if (!in.Quantity(&length) || length > in.Left()) return Fail(error, "an event's length runs past its track");
  const std::span<const uint8_t> data = in.Take(length);
  // System exclusive data is dropped; of the meta events only end of track (0x2F) and tempo (0x51)
  // have any effect.
  if (status != 0xFF) return true;
  if (type == 0x2F) *ended = true;
  if (type == 0x51) {
    if (length != 3) return Fail(error, "a tempo event is not three bytes long");
    // Three big-endian bytes of microseconds per quarter note: 07 A1 20 is 500000, that is 120
    // bpm.
    const uint32_t tempo = uint32_t(data[0]) << 16 | uint32_t(data[1]) << 8 | data[2];
    if (tempo == 0) return Fail(error, "a tempo of zero");
    out->push_back({tick, tempo, {}});
  }
  return true;
}

bool ReadChannelMessage(Bytes& in, uint8_t status, int64_t tick, std::vector<Timed>* out, std::string* error) {
  MidiEvent event;
  event.status = status;
  for (size_t i = 0; i < DataBytes(status); ++i) {
    uint8_t b;
    if (!in.Byte(&b)) return Fail(error, "it ends inside a message");
    if (b & 0x80) return Fail(error, "a message's data byte is above 127");
    (i == 0 ? event.data1 : event.data2) = b;
  }
  if ((status & 0xF0) == 0x90 && event.data2 == 0) event.status = 0x80 | (status & 0x0F);
  out->push_back({tick, 0, event});
  return true;
}

// Reads until an end-of-track event or the chunk runs out, so any bytes after end of track are
// ignored. endTick keeps the largest end tick over all tracks read so far.
bool ReadTrack(std::span<const uint8_t> track, std::vector<Timed>* out, int64_t* endTick, std::string* error) {
  Bytes in(track);
  int64_t tick = 0;
  uint8_t running = 0;
  bool ended = false;
  while (!ended && in.Left() > 0) {
    uint32_t delta;
    if (!in.Quantity(&delta)) return Fail(error, "a delta time is cut short or longer than four bytes");
    tick += delta;
    uint8_t status;
    if (!in.Peek(&status)) return Fail(error, "it ends after a delta time");
    if (status & 0x80) {
      in.Skip(1);
    } else if (running) {
      status = running;  // running status: the data bytes follow at once
    } else {
      return Fail(error, "a data byte comes where a status byte must");
    }
    if (status == 0xFF || status == 0xF0 || status == 0xF7) {
      // Meta and system exclusive events cancel running status, so a data byte right after one is
      // an error.
      running = 0;
      if (!ReadMetaOrSysex(in, status, tick, out, &ended, error)) return false;
    } else if (status >= 0xF0) {
      return Fail(error, "a system message that has no place in a file");
    } else {
      running = status;
      if (!ReadChannelMessage(in, status, tick, out, error)) return false;
    }
  }
  *endTick = std::max(*endTick, tick);
  return true;
}

struct Header {
  uint32_t format = 0, tracks = 0, division = 0;
};

bool ReadHeader(Bytes& in, Header* header, std::string* error) {
  uint32_t id, length;
  // 0x4D546864 is "MThd" in ASCII; a declared length below six or past the data is refused.
  if (!in.Big(4, &id) || id != 0x4D546864 || !in.Big(4, &length) || length < 6 || length > in.Left())
    return Fail(error, "it is not a Standard MIDI File");
  // These three reads cannot fail, since the six bytes were checked present; the extra bytes of a
  // longer header are skipped.
  in.Big(2, &header->format), in.Big(2, &header->tracks), in.Big(2, &header->division);
  in.Skip(length - 6);
  if (header->format == 2) return Fail(error, "it is of format 2 (independent patterns); formats 0 and 1 play");
  if (header->format > 2) return Fail(error, "its format " + std::to_string(header->format) + " is unknown");
  if (header->tracks == 0) return Fail(error, "it has no tracks");
  // With bit 15 clear the low 15 bits are ticks per quarter note; with it set, the low byte is
  // ticks per frame. Either count being zero is refused.
  if ((header->division & 0x7FFF) == 0 || (header->division & 0x8000 && (header->division & 0xFF) == 0))
    return Fail(error, "its time division is zero");
  return true;
}

// Seconds per tick for a file timed in frames of SMPTE time code; tempo changes do not apply.
double SmpteTick(uint32_t division) {
  // The high byte is a negative frame rate in two's complement: 0xE7 is -25, so 25 fps, and with
  // 40 ticks per frame a tick is 1/1000 s. A rate of 29 stands for 30000/1001, about 29.97.
  const int fps = -static_cast<int8_t>(division >> 8);
  const double rate = fps == 29 ? 30000.0 / 1001 : fps;
  return 1.0 / (rate * static_cast<double>(division & 0xFF));
}

bool Lay(std::vector<Timed>& timed, int64_t endTick, uint32_t division, double sampleRate, MidiSequence* sequence,
         std::string* error) {
  // Merges all tracks by tick; the stable sort keeps file order at equal ticks, earlier tracks
  // first, so a tempo change and a note on the same tick stay as the file had them.
  std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
  const bool smpte = division & 0x8000;
  // Until a tempo event the default 120 bpm applies: at 480 ticks per quarter a tick lasts 0.5 /
  // 480 s.
  double seconds = 0, perTick = smpte ? SmpteTick(division) : kDefaultTempo / 1e6 / division;
  int64_t lastTick = 0;
  // Time is added at the tempo in force before this tick, so a tempo change acts from its own tick
  // on.
  auto advance = [&](int64_t tick) {
    seconds += static_cast<double>(tick - lastTick) * perTick;
    lastTick = tick;
    return seconds <= kLongestSeconds;
  };
  for (const Timed& t : timed) {
    if (!advance(t.tick)) return Fail(error, "it lasts longer than 24 hours");
    // Files timed in SMPTE frames keep their fixed tick length and ignore tempo events.
    if (t.tempo && !smpte) perTick = t.tempo / 1e6 / division;
    if (t.tempo) continue;
    MidiEvent event = t.event;
    // Rounded to the nearest frame: an event at 1.5 s at 48 kHz lands on frame 72000.
    event.frame = std::llround(seconds * sampleRate);
    sequence->events.push_back(event);
  }
  // The length runs to the latest end of any track, or to the last event if that is later.
  if (!advance(std::max(endTick, lastTick))) return Fail(error, "it lasts longer than 24 hours");
  sequence->lengthFrames = std::llround(seconds * sampleRate);
  // At least one frame past the last event, so an event on the final frame still lies within the
  // length.
  if (!sequence->events.empty()) sequence->lengthFrames = std::max(sequence->lengthFrames, sequence->events.back().frame + 1);
  return true;
}

}  // namespace

std::optional<MidiSequence> ParseMidi(std::span<const uint8_t> bytes, double sampleRate, std::string* error) {
  Bytes in(bytes);
  Header header;
  if (!ReadHeader(in, &header, error)) return std::nullopt;
  std::vector<Timed> timed;
  int64_t endTick = 0;
  // `track` counts only track chunks, so chunks of other kinds do not use up the header's track
  // count.
  for (uint32_t track = 0; track < header.tracks;) {
    uint32_t id, length;
    if (!in.Big(4, &id) || !in.Big(4, &length)) {
      *error = "it holds " + std::to_string(track) + " of the " + std::to_string(header.tracks) + " tracks it names";
      return std::nullopt;
    }
    if (length > in.Left()) {
      *error = "it ends inside track " + std::to_string(track + 1);
      return std::nullopt;
    }
    const std::span<const uint8_t> chunk = in.Take(length);
    if (id != 0x4D54726B) continue;  // chunks of other kinds are skipped, as the format asks
    ++track;
    if (!ReadTrack(chunk, &timed, &endTick, error)) {
      *error = "track " + std::to_string(track) + ": " + *error;
      return std::nullopt;
    }
  }
  MidiSequence sequence;
  if (!Lay(timed, endTick, header.division, sampleRate, &sequence, error)) return std::nullopt;
  return sequence;
}

std::optional<MidiSequence> ReadMidiFile(const std::filesystem::path& file, double sampleRate, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return *error = "it cannot be opened", std::nullopt;
  // Asks for one byte more than the limit, so a file exactly at the limit is read whole and any
  // larger one is caught by the size check below without reading all of it.
  std::vector<uint8_t> bytes(kLargestMidiFile + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short read sets eof and fail but not bad, so only a real read error stops here; gcount tells
  // how many bytes arrived.
  if (in.bad()) return *error = "it cannot be read", std::nullopt;
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.size() > kLargestMidiFile) return *error = "it is larger than 4 MiB", std::nullopt;
  return ParseMidi(bytes, sampleRate, error);
}

}  // namespace audio
