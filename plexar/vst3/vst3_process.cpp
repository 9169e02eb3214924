// SPDX-License-Identifier: GPL-3.0-or-later
// Buffers and blocks: the per-bus tables over the buffer block, MIDI to note events, parameter
// changes, and the callbacks the host objects forward during processing.
#include <cstring>

#include "plexar/editor/editor.h"
#include "plexar/editor/run_loop.h"
#include "plexar/editor/ui_thread.h"
#include "plexar/vst3/vst3_plugin.h"

namespace plexar {

using namespace vst3;

namespace {

// Reserved once in BuildBuffers so that the first 1024 events of a block can be appended without
// reallocating; clear() keeps that capacity from block to block.
constexpr size_t kEventCapacity = 1024;

// Gives each bus its own pointer array, dealt channel by channel from `table` in bus order. With
// buses of 2 and 2 channels and only 3 table entries, bus 0 gets table[0] and table[1], and bus 1
// gets table[2] and a null entry, since `()` zero-fills the array. A bus with no channels still
// gets a one-entry array. The arrays belong to the buses until FreeBuses deletes them.
void FillBuses(std::vector<AudioBusBuffers>& buses, const std::vector<BusInfo>& infos,
               void** table, int32_t channels) {
  buses.clear();
  int32_t next = 0;
  for (const BusInfo& info : infos) {
    AudioBusBuffers bus{};
    bus.numChannels = info.channelCount;
    bus.silenceFlags = 0;
    auto** pointers = new void*[static_cast<size_t>(std::max(info.channelCount, 1))]();
    for (int32_t c = 0; c < info.channelCount && next < channels; ++c) pointers[c] = table[next++];
    bus.channelBuffers32 = reinterpret_cast<Sample32**>(pointers);
    buses.push_back(bus);
  }
}

void FreeBuses(std::vector<AudioBusBuffers>& buses) {
  // The arrays were allocated as void*[], so they are cast back to that type before delete[].
  for (auto& bus : buses) delete[] reinterpret_cast<void**>(bus.channelBuffers32);
  buses.clear();
}

// Turns a MIDI 1.0 status, pitch and velocity into a bus-0 note event at `offset`, and clears
// `*made` for any other message kind, whose returned event must then be ignored. Example: 0x93,
// 60, 64 with a scale of 127 gives a note-on on channel 3 with velocity 64/127 ≈ 0.504.
Event NoteEvent(uint8_t status, uint8_t pitch, uint8_t velocity, float velocityScale,
                int32_t offset, bool* made) {
  Event e{};
  e.busIndex = 0;
  e.sampleOffset = offset;
  const uint8_t kind = status & 0xF0;
  const auto channel = static_cast<int16>(status & 0x0F);
  *made = true;
  if (kind == 0x90 && velocity != 0) {
    e.type = Event::kNoteOnEvent;
    e.noteOn = {channel, static_cast<int16>(pitch), 0.0f, velocity / velocityScale, 0, -1};
  } else if (kind == 0x80 || kind == 0x90) {
    e.type = Event::kNoteOffEvent;
    e.noteOff = {channel, static_cast<int16>(pitch), 1.0f, -1, 0.0f};
  } else {
    *made = false;
  }
  return e;
}

}  // namespace

HRESULT VST3::BuildBuffers(bool shared, BSTR* mappingName) {
  // Buffers that already exist are kept, and S_FALSE tells the caller nothing was built.
  if (inputTable || outputTable) return S_FALSE;
  try {
    // The processor is set up for the current format before the block and the per-bus tables are
    // built over it.
    RefreshSetup();
    HRESULT hr = MakeBlock(static_cast<int32_t>(audioInputs.size()),
                           static_cast<int32_t>(audioOutputs.size()), shared, mappingName);
    if (hr != S_OK) return hr;
    // Inputs are sliced by the audio-in bus infos and outputs by the audio-out ones, so channel
    // counts come from the plug-in's buses rather than from the table sizes.
    FillBuses(inputBuses, busInfos[0], inputTable, inputCount);
    FillBuses(outputBuses, busInfos[1], outputTable, outputCount);
    inputEvents.reserve(kEventCapacity);
    processContext = {};
    processContext.state = ProcessContext::kRecording;
    processContext.sampleRate = sampleRate;
    processData = {};
    processData.processMode = kRealtime;
    // Any width other than 64 is announced as 32-bit samples.
    processData.symbolicSampleSize = bits == 64 ? kSample64 : kSample32;
    processData.numSamples = blockSize;
    processData.numInputs = static_cast<int32>(inputBuses.size());
    processData.numOutputs = static_cast<int32>(outputBuses.size());
    // With no buses the pointer is null rather than whatever data() returns for an empty vector.
    processData.inputs = inputBuses.empty() ? nullptr : inputBuses.data();
    processData.outputs = outputBuses.empty() ? nullptr : outputBuses.data();
    // ProcessBlock replaces this pointer for each block and nulls it afterwards.
    processData.inputParameterChanges = parameterChanges;
    processData.outputParameterChanges = outputChanges;
    processData.inputEvents = eventList;
    processData.outputEvents = eventList;
    processData.processContext = &processContext;
    return S_OK;
  } catch (...) {
    // Releases whatever MakeBlock and FillBuses had built before the throw.
    FreeBuffers();
    return E_FAIL;
  }
}

void VST3::FreeFormatBuffers() {
  FreeBuses(inputBuses);
  FreeBuses(outputBuses);
  // Zeroing processData leaves no pointers to the bus arrays just deleted.
  processData = {};
}

void VST3::StoreTiming(uint32_t state, int32_t rate, int64_t projectTime, int64_t systemTime,
                       int64_t continuousTime, float projectQuarters, float barStart,
                       float cycleStart, float cycleEnd, float tempo, int32_t numerator,
                       int32_t denominator) {
  // Called at the start of every block. A rate that is not positive makes ProcessBlock hand the
  // processor no context at all.
  processContext.state = state;
  processContext.sampleRate = rate;
  processContext.projectTimeSamples = projectTime;
  processContext.systemTime = systemTime;
  processContext.continousTimeSamples = continuousTime;
  processContext.projectTimeMusic = projectQuarters;
  processContext.barPositionMusic = barStart;
  processContext.cycleStartMusic = cycleStart;
  processContext.cycleEndMusic = cycleEnd;
  processContext.tempo = tempo;
  processContext.timeSigNumerator = numerator;
  processContext.timeSigDenominator = denominator;
}

void VST3::AppendMidiEvent(const MIDI& record) {
  // A record with a native event passes it whole. Only bus, offset, musical position and flags are
  // overwritten, and the offset is the running time Enqueue computed. The byte decoding below
  // still runs for such a record.
  if (record.hasNative) {
    Event e;
    std::memcpy(&e, record.native, sizeof e);
    e.busIndex = 0, e.sampleOffset = record.deltaTime, e.ppqPosition = 0, e.flags = 0;
    inputEvents.push_back(e);
  }
  bool made = false;
  Event e = NoteEvent(record.bytes[0], record.bytes[1], record.bytes[2], 127.0f, record.deltaTime, &made);
  if (made) inputEvents.push_back(e);
}

// Universal MIDI Packets: type 2 carries MIDI 1.0 bytes, type 4 MIDI 2.0 notes with a 16-bit
// velocity in the second word.
void VST3::AppendMidi2Event(const MIDI2& record) {
  if (record.hasNative) {
    Event e;
    std::memcpy(&e, record.native, sizeof e);
    e.busIndex = 0, e.sampleOffset = record.deltaTime, e.ppqPosition = 0, e.flags = 0;
    inputEvents.push_back(e);
  }
  // Bits 28–31 hold the packet type, bits 16–23 the status and bits 8–14 the pitch. For example,
  // 0x20903C40 is type 2, status 0x90, pitch 60, and a type-2 velocity of 0x40 = 64.
  const uint32_t word = record.ump[0];
  const uint32_t type = word >> 28;
  const auto status = static_cast<uint8_t>((word >> 16) & 0xFF);
  const auto pitch = static_cast<uint8_t>((word >> 8) & 0x7F);
  bool made = false;
  Event e{};
  if (type == 2) {
    e = NoteEvent(status, pitch, static_cast<uint8_t>(word & 0x7F), 127.0f, record.deltaTime, &made);
  } else if (type == 4) {
    // The top 16 bits of the second word: 0x80000000 gives 32768, which is about 0.5 once divided
    // by 65535.
    const uint32_t velocity = record.ump[1] >> 16;
    // The 16-bit velocity becomes a byte only to decide note-on versus note-off.
    e = NoteEvent(status, pitch, velocity ? 1 : 0, 1.0f, record.deltaTime, &made);
    // A velocity of 0 has already made this a note-off, so only note-ons take the 16-bit value.
    if (made && e.type == Event::kNoteOnEvent) e.noteOn.velocity = velocity / 65535.0f;
  }
  if (made) inputEvents.push_back(e);
}

void VST3::DeliverEvents() {
  DrainMidiQueues([this](const MIDI& m) { AppendMidiEvent(m); },
                  [this](const MIDI2& m) { AppendMidi2Event(m); });
}

void VST3::ProcessBlock() {
  // A processor is only called while it processes; events drained for this block go.
  if (!processor || !processingOn) return inputEvents.clear();
  MyParameterChanges* blockChanges = nullptr;
  // The acquire load pairs with the store PerformEdit makes under the lock. The flag is cleared
  // inside the lock, so an edit that arrives later sets it again for the next block.
  if (changesPending.load(std::memory_order_acquire)) {
    std::lock_guard guard(pendingLock);
    changesPending = false;
    if (!pendingChanges.empty()) {
      blockChanges = new MyParameterChanges(this, nullptr);
      blockChanges->Reserve(pendingChanges.size());
      for (const VST3_PC& change : pendingChanges) {
        int32 index = 0;
        const ParamID id = change.id;
        // Each pending change becomes one point at sample offset 0, so it applies from the start
        // of the block.
        blockChanges->addParameterData(id, index)->addPoint(0, change.value, index);
      }
      pendingChanges.clear();
    }
  }
  processData.inputParameterChanges = blockChanges;
  // `!(x > 0)` also catches NaN. The context pointer is put back after process.
  if (!(processContext.sampleRate > 0)) processData.processContext = nullptr;
  // Clearing first leaves only this block's reports for KeepBlockOutputs and LastBlockOutputs.
  if (outputChanges) outputChanges->Clear();
  processor->process(processData);
  KeepBlockOutputs();
  processor->getTailSamples();
  processData.processContext = &processContext;
  // Nulled before blockChanges is released below, so processData never keeps pointing at it.
  processData.inputParameterChanges = nullptr;
  if (parameterChanges && parameterChanges->getParameterCount() > 0) parameterChanges->Clear();
  inputEvents.clear();
  if (blockChanges) blockChanges->release();
}

// Calls `take(id, value)` with the last point of each queue: where the parameter stands at
// the end of the block.
template <class F>
static void EachLastPoint(MyParameterChanges* changes, F&& take) {
  // With no output-change object, `take` is never called.
  if (!changes) return;
  for (int32 i = 0; i < changes->getParameterCount(); ++i) {
    IParamValueQueue* queue = changes->getParameterData(i);
    int32 offset = 0;
    ParamValue value = 0;
    // An empty queue asks for point -1, and a value is taken only if getPoint returns kResultOk.
    // The value is narrowed to float.
    if (queue && queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk) {
      take(static_cast<int32_t>(queue->getParameterId()), static_cast<float>(value));
    }
  }
}

void VST3::KeepBlockOutputs() {
  // The stored values are what GetOutputValue answers and what ForwardOutputValues later hands on.
  EachLastPoint(outputChanges, [this](int32_t id, float value) { outputValues.Store(id, value); });
}

// Reads the last block's reports directly until the next block clears them. Entries past
// `capacity` are dropped: with 5 reported parameters and a capacity of 3, it returns 3.
size_t VST3::LastBlockOutputs(OutputValue* out, size_t capacity) {
  size_t n = 0;
  if (!out) return 0;
  EachLastPoint(outputChanges, [&](int32_t id, float value) {
    if (n < capacity) out[n++] = {id, value};
  });
  return n;
}

void VST3::ForwardOutputValues() {
  if (!outputValues.AnyFresh()) return;
  auto forward = [this] {
    // Checked inside the lambda, because it runs wherever RunOnUi places it.
    if (!controller) return;
    outputValues.TakeFresh([this](int32_t id, float value) {
      controller->setParamNormalized(static_cast<ParamID>(id), value);
    });
  };
  // When RunOnUi does not take the call, the values are forwarded on the calling thread.
  if (!editor::RunOnUi(forward)) forward();
}

// An edit in the plug-in's own editor reaches only its controller; the processor hears it
// when the host passes it on with the next block, as for any parameter set from outside.
void VST3::PerformEdit(ParamID id, ParamValue value) {
  // Listeners hear of the edit at once, while the processor gets it only in the next ProcessBlock.
  // The value is narrowed to float.
  NotifyParameterChanged(static_cast<int32_t>(id), static_cast<float>(value));
  std::lock_guard guard(pendingLock);
  pendingChanges.push_back({id, static_cast<float>(value)});
  // Set under the lock and after the push, so ProcessBlock can never see the flag without the
  // change.
  changesPending = true;
}

void VST3::SetDirty(bool state) {
  dirty = state;
  NotifyStateChanged(state ? 1 : 0);
}

void* VST3::OfferContextMenu(IPlugView* plugView, const ParamID* param) {
  // A null parameter is passed on as -1.
  return AskContextMenu(plugView, param ? static_cast<intptr_t>(*param) : -1);
}

void VST3::ExecuteMenuItem(int32 tag) {
  // Each sink receives the tag with no view, under sinkLock.
  std::lock_guard guard(sinkLock);
  for (size_t i = 0; i < sinks.size(); ++i) sinks[i]->OnContextMenu(nullptr, tag);
}

void VST3::ResizeView(IPlugView*, ViewRect* rect) {
  // `rect` is dereferenced, so it must not be null. Relayout runs after the new size is stored.
  viewRect = *rect;
  editor::Relayout(this);
}

int32 VST3::InputEventCount() { return static_cast<int32>(inputEvents.size()); }

bool VST3::InputEvent(int32 index, Event& out) {
  // An index out of range returns false and leaves `out` unchanged.
  if (index < 0 || static_cast<size_t>(index) >= inputEvents.size()) return false;
  out = inputEvents[static_cast<size_t>(index)];
  return true;
}

void VST3::OutputEvent(const Event& event) {
  BstrArray events(1);
  // The event is passed on as its raw bytes in a one-element array.
  events[0].assign(reinterpret_cast<const char*>(&event), sizeof event);
  NotifyEvents(events);
}

tresult VST3::QueryHostObjects(const TUID iid, void** obj) {
  // The first object that answers wins, so the later handlers are asked only for interfaces the
  // earlier ones lack.
  if (hostApplication && hostApplication->QueryOwn(iid, obj) == kResultOk) return kResultOk;
  if (componentHandler3 && componentHandler3->QueryOwn(iid, obj) == kResultOk) return kResultOk;
  if (componentHandler2 && componentHandler2->QueryOwn(iid, obj) == kResultOk) return kResultOk;
  if (componentHandler && componentHandler->QueryOwn(iid, obj) == kResultOk) return kResultOk;
  // Plug-ins look for the unit handler on the component handler too.
  if (unitHandler && unitHandler->QueryOwn(iid, obj) == kResultOk) return kResultOk;
  // Views ask the plug frame for the run loop.
  if (runLoop && runLoop->queryInterface(iid, obj) == kResultOk) return kResultOk;
  // The run loop is asked only while it is set, so outside that window its interfaces end as
  // kNoInterface.
  return kNoInterface;
}

}  // namespace plexar
