// SPDX-License-Identifier: GPL-3.0-or-later
// Buffers, timing, MIDI and the block itself for a VST 2 plug-in.
#include <cstring>

#include "plexar/vst2/vst2_plugin.h"

namespace plexar {

using namespace vst2;

// Prepares and runs processing for a VST 2 plug-in. BuildBuffers resends the format with the
// plug-in switched off and sizes the channel tables from its current counts. For 64-bit blocks
// sent to a float-only plug-in, it also lays out float scratch channels, which FreeFormatBuffers
// releases. In each block, StoreTiming fills the VstTimeInfo and DeliverEvents empties the MIDI
// queues into one VstEvents list passed with effProcessEvents. ProcessBlock then takes the double,
// float or converting path, and writes silence through ClearOutputs whenever none of them can run.
HRESULT VST2::BuildBuffers(bool shared, BSTR* mappingName) {
  // Tables that are already built are kept, so a second build answers S_FALSE until they are
  // freed.
  if (inputTable || outputTable) return S_FALSE;
  try {
    // The format is only taken while the plug-in is switched off.
    if (mainsOn) Suspend(1);
    SendFormat(true);
    Resume(1);
    // Dispatch answers 0 when there is no plug-in, so the format calls above succeed without one
    // and its absence only shows here.
    if (!effect) return E_FAIL;
    // Taken in before the tables are sized, so that counts announced through audioMasterIOChanged
    // are the ones used.
    TakeAnnouncements();
    HRESULT hr = MakeBlock(static_cast<int32_t>(audioInputs.size()),
                           static_cast<int32_t>(audioOutputs.size()), shared, mappingName);
    if (hr != S_OK) return hr;
    if (bits == 64 && !effect->processDoubleReplacing) {
      // A negative block size gives no frames. With 512 frames, 2 inputs and 2 outputs there are
      // 2048 floats: input k starts at k*512 and output k at (2+k)*512.
      const size_t frames = static_cast<size_t>(blockSize < 0 ? 0 : blockSize);
      floatChannels.assign(frames * static_cast<size_t>(inputCount + outputCount), 0.0f);
      floatInputs.resize(static_cast<size_t>(inputCount));
      floatOutputs.resize(static_cast<size_t>(outputCount));
      for (int32_t k = 0; k < inputCount; ++k) floatInputs[k] = floatChannels.data() + k * frames;
      for (int32_t k = 0; k < outputCount; ++k) {
        floatOutputs[k] = floatChannels.data() + (inputCount + k) * frames;
      }
    }
    return S_OK;
  } catch (...) {
    FreeBuffers();
    return E_FAIL;
  }
}

// Assigning empty vectors gives their memory back, which clear would not.
void VST2::FreeFormatBuffers() {
  floatChannels = {};
  floatInputs = {};
  floatOutputs = {};
}

void VST2::StoreTiming(uint32_t, int32_t rate, int64_t projectTime, int64_t, int64_t, float,
                       float, float, float, float tempo, int32_t numerator, int32_t denominator) {
  timeInfo.samplePos = static_cast<double>(projectTime);
  timeInfo.sampleRate = rate;
  timeInfo.tempo = tempo;
  timeInfo.timeSigNumerator = numerator;
  timeInfo.timeSigDenominator = denominator;
  int32_t flags = 0;
  // A zero tempo leaves the tempo unflagged, and the time signature counts only when both of its
  // parts are nonzero.
  if (tempo != 0) flags |= kVstTempoValid;
  if (numerator != 0 && denominator != 0) flags |= kVstTimeSigValid;
  timeInfo.flags = flags;
}

void VST2::DeliverEvents() {
  size_t count = 0;
  {
    common::WriteGuard guard(midiQueueLock);
    count = midiQueue.size();
    // Grown with 10 spare events and never shrunk, so steady MIDI traffic stops reallocating.
    if (midiEvents.size() < count + 10) midiEvents.resize(count + 10);
    for (size_t i = 0; i < count; ++i) {
      const MIDI& record = midiQueue[i];
      VstMidiEvent& event = midiEvents[i];
      event = {};
      event.type = kVstMidiType;
      event.byteSize = sizeof(VstMidiEvent) - 8;
      event.deltaFrames = record.deltaTime;
      event.noteOffset = useNoteOffset == 1 ? record.noteOffset : 0;
      for (int b = 0; b < 3; ++b) event.midiData[b] = static_cast<char>(record.bytes[b]);
    }
    midiQueue.clear();
  }
  {
    // A VST 2 plug-in takes no MIDI 2.0 packets; they are dropped rather than left to pile up.
    common::WriteGuard guard(midi2QueueLock);
    midi2Queue.clear();
  }
  // Both queues are emptied by now, and when there are no events the plug-in gets no
  // effProcessEvents call.
  if (count == 0) return;
  // Rounds up to whole words: 3 events give (24 + 1032 + 7) / 8 = 132 words.
  const size_t words = (8 * count + 1032 + 7) / 8;
  if (eventList.size() < words) eventList.resize(words);
  auto* list = reinterpret_cast<VstEvents*>(eventList.data());
  list->numEvents = static_cast<int32_t>(count);
  list->reserved = 0;
  // The pointer array starts at the header's events member, counted in words from the start of the
  // buffer.
  auto** slots = reinterpret_cast<VstEvent**>(eventList.data() + offsetof(VstEvents, events) / 8);
  for (size_t i = 0; i < count; ++i) slots[i] = reinterpret_cast<VstEvent*>(&midiEvents[i]);
  Dispatch(effProcessEvents, 0, 0, list);
}

void VST2::ProcessBlock() {
  // A plug-in that grew its channel counts after allocation would run past the tables.
  if (!effect || effect->numInputs > inputCount || effect->numOutputs > outputCount) {
    ClearOutputs();
    return;
  }
  try {
    if (bits == 64 && effect->processDoubleReplacing) {
      effect->processDoubleReplacing(effect, reinterpret_cast<double**>(inputTable),
                                     reinterpret_cast<double**>(outputTable), blockSize);
    } else if (bits == 64) {
      ProcessDoublesThroughFloats();
    } else if (effect->processReplacing) {
      effect->processReplacing(effect, reinterpret_cast<float**>(inputTable),
                               reinterpret_cast<float**>(outputTable), blockSize);
    } else {
      ClearOutputs();
    }
  } catch (...) {
    ClearOutputs();
  }
}

// 64-bit channels for a plug-in that only processes floats: converted on the way in and out
// instead of handing it doubles it would read as floats.
void VST2::ProcessDoublesThroughFloats() {
  // floatOutputs is only sized by a 64-bit build for a plug-in without double processing; in every
  // other case this path writes silence.
  if (!effect->processReplacing || floatOutputs.size() != static_cast<size_t>(outputCount)) {
    ClearOutputs();
    return;
  }
  const int32_t frames = blockSize;
  for (int32_t k = 0; k < inputCount; ++k) {
    const auto* from = static_cast<const double*>(inputTable[k]);
    // Each sample is narrowed to float here and widened back to double after the call.
    for (int32_t s = 0; s < frames; ++s) floatInputs[k][s] = static_cast<float>(from[s]);
  }
  effect->processReplacing(effect, floatInputs.data(), floatOutputs.data(), frames);
  for (int32_t k = 0; k < outputCount; ++k) {
    auto* to = static_cast<double*>(outputTable[k]);
    for (int32_t s = 0; s < frames; ++s) to[s] = floatOutputs[k][s];
  }
}

}  // namespace plexar
