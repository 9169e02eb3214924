// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/source_thread.h"

#include <algorithm>

#include "audio/pcm16.h"
#include "audio/source_reader.h"
#include "audio/wave_output.h"
#include "platform/console.h"
#include "rack/audio_in.h"
#include "rack/chain.h"
#include "rack/rack.h"
#include "rack/workbench.h"

using namespace std::chrono_literals;

namespace {

constexpr size_t kBlockFloats = 2 * rack::kBlockFrames;

// One interleaved block through the chain, in place, with the notes that fall in it.
void RunBlock(const std::vector<std::shared_ptr<VST>>& chain, float* block, std::vector<plexar::MIDI>* notes) {
  float left[rack::kBlockFrames], right[rack::kBlockFrames];
  for (int32_t i = 0; i < rack::kBlockFrames; ++i) {
    left[i] = block[2 * i], right[i] = block[2 * i + 1];
  }
  rack::RunChain(chain, left, right, rack::OutputCheck::kEarsFirst, notes);
  for (int32_t i = 0; i < rack::kBlockFrames; ++i) {
    block[2 * i] = left[i], block[2 * i + 1] = right[i];
  }
}

// The entry a note source's notes go to; set at load, so read without a lock.
const VST* FirstInstrument(const std::vector<std::shared_ptr<VST>>& chain) {
  for (const auto& record : chain)
    if (record && record->instrument) return record.get();
  return nullptr;
}

// What the device still holds plays out, unless the user stops or pauses meanwhile.
void PlayOut(AUDIO_IN& source, audio::WOUT& output, const std::atomic<bool>& quitting) {
  output.StartPlaying();
  for (int waited = 0; waited < 200 && output.QueuedBuffers() > 0; ++waited) {
    const uint64_t epoch = source.Epoch();
    if (quitting.load() || source.state.load() != kSourcePlaying) return;
    source.Sleep(10ms, epoch);
  }
  output.Drain();
}

struct Player {
  AUDIO_IN& source;
  const std::atomic<bool>& quitting;
  audio::SourceReader decoder;
  std::unique_ptr<audio::WOUT> output;
  uint64_t epoch = 0;  // read before the state this pass acts on
  bool rewound = false;
  std::vector<float> decoded, pending;
  std::vector<int16_t> pcm;
  std::vector<std::shared_ptr<VST>> chain;  // as last read
  bool chainRead = false;
  int64_t played = 0;  // frames taken through the chain since the start
  std::vector<plexar::MIDI> notes;

  // The lock can be held for long (an answer's code compiles under it); the sound must not
  // wait for it, so the chain as last read serves until it is free again.
  void ReadChain() {
    std::unique_lock guard(workbenchLock, std::defer_lock);
    if (!chainRead)
      guard.lock();
    else if (!guard.try_lock())
      return;
    // An instrument that no longer gets the notes ends them: they would sound on for good.
    if (chainRead && decoder.PlaysNotes() && FirstInstrument(chain) != FirstInstrument(source.chain)) EndNotes();
    chain = source.chain;
    chainRead = true;
  }

  // The sounding notes' ends go to the chain as last read, in one block nobody hears.
  void EndNotes() {
    if (!decoder.PlaysNotes() || chain.empty()) return;
    decoder.EndNotes(&notes);
    if (notes.empty()) return;
    std::vector<float> silence(2 * rack::kBlockFrames, 0.0f);
    RunBlock(chain, silence.data(), &notes);
  }

  // The 512-frame blocks of `pending` through the chain to the output, each taken through the
  // chain only once the output has room for it: a changed chain is heard after what the
  // output holds, however large the decoder's packets. A remainder waits for more frames,
  // except that without plug-ins it goes along with the last block.
  void PlayPending() {
    size_t used = 0;
    while (pending.size() - used >= kBlockFloats) {
      output->WaitForRoom();
      ReadChain();
      size_t floats = kBlockFloats;
      decoder.EventsIn(played, rack::kBlockFrames, &notes);
      played += rack::kBlockFrames;
      if (!chain.empty())
        RunBlock(chain, pending.data() + used, &notes);
      else if (pending.size() - used < 2 * kBlockFloats)
        floats = pending.size() - used;
      pcm.clear();
      audio::AppendPcm16(pending.data() + used, floats, &pcm);
      output->Write(pcm.data(), pcm.size() * sizeof(int16_t));
      used += floats;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(used));
  }

  void Stopped() {
    if (!rewound) {
      EndNotes();
      decoder.Rewind();
      played = 0;
      pending.clear();
      chain.clear();
      chainRead = false;
      rewound = true;
    }
    output.reset();  // silences the device at once
    source.Sleep(100ms, epoch);
  }

  // At the end the source rewinds and stops, so that play starts it again.
  void Ended() {
    EndNotes();
    if (output) PlayOut(source, *output, quitting);
    output.reset();
    source.ended.store(true);
    source.state.store(kSourceStopped);
    rewound = false;
  }

  void Playing() {
    if (!output) {
      output = std::make_unique<audio::WOUT>();
      if (!output->Open()) {
        platform::ConsoleWrite("\x1b[31mCannot play " + source.file + ": no sound device (" +
                               audio::WaveOutputDeviceName() + ").\x1b[0m\r\n");
        output.reset();
        source.state.store(kSourceStopped);
        return;
      }
    }
    const auto result = decoder.Read(&decoded);
    rewound = false;
    if (result == audio::AudioDecoder::Result::Failed) return Ended();
    pending.insert(pending.end(), decoded.begin(), decoded.end());
    PlayPending();
    if (result == audio::AudioDecoder::Result::End) Ended();
  }
};

}  // namespace

void SourceThread(std::shared_ptr<AUDIO_IN> source, std::string file,
                  const std::atomic<bool>& quitting) {
  Player player{*source, quitting, {}, {}, 0, false, {}, {}, {}, {}, false, 0, {}};
  std::string error;
  if (!player.decoder.Open(file, &error)) return;
  for (;;) {
    player.epoch = source->Epoch();
    if (quitting.load()) break;
    switch (source->state.load()) {
      case kSourcePaused:
        source->Sleep(100ms, player.epoch);
        break;
      case kSourcePlaying:
        player.Playing();
        break;
      default:
        player.Stopped();
    }
  }
}

std::shared_ptr<AUDIO_IN> StartSource(const std::string& file, const std::atomic<bool>& quitting) {
  auto source = std::make_shared<AUDIO_IN>();
  source->file = file;
  source->thread = std::make_shared<std::thread>(SourceThread, source, file, std::cref(quitting));
  return source;
}

void StopAllSources(std::atomic<bool>& quitting) {
  quitting.store(true);
  std::vector<std::shared_ptr<AUDIO_IN>> all;
  {
    std::lock_guard guard(workbenchLock);
    all = sources;
  }
  for (const auto& source : all) source->Wake();
  for (const auto& source : all) {
    if (source->thread && source->thread->joinable()) source->thread->join();
  }
}
