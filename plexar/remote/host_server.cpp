// SPDX-License-Identifier: GPL-3.0-or-later
#include "plexar/remote/host_server.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "plexar/editor/editor.h"
#include "plexar/remote/block_region.h"
#include "plexar/vst.h"

namespace plexar::remote {

namespace {

// One plug-in object and the thread that runs its blocks.
struct Hosted {
  // Owned by this struct from the moment `Made` stores it; the destructor frees its buffers,
  // unloads it and releases it.
  VST* vst = nullptr;
  // Per-channel buffers the plug-in allocates in `Format`. `RunBlocks` copies region inputs into
  // them and outputs back out. They stay null until the first `Format`, which is why `Format`
  // tests `inputs` before skipping.
  void** inputs = nullptr;
  void** outputs = nullptr;
  // `numInputs` and `numOutputs` are refreshed by `GetChannelCounts` after each allocation; `rate`
  // and `blockFrames` hold the format last applied, and `TakeEvents` clamps offsets to
  // `blockFrames`.
  int32_t numInputs = 0, numOutputs = 0, rate = 48000, blockFrames = 0;
  // Attached by `kAllocate` from a received descriptor; the audio thread reads it, so it is only
  // replaced after `StopAudio`.
  std::unique_ptr<BlockRegion> region;
  // Started only by `kAllocate`, so once `StopAudio` has run, no block is processed until another
  // `kAllocate`.
  std::thread audio;
  // Commands and blocks never overlap: the caller waits for each. These two say so to the
  // race detector, which cannot see the order the other process keeps.
  std::atomic<uint32_t> commands{0}, blocks{0};
  // Sized to `kMaxBlockEvents`, the same bound `TakeEvents` clamps the caller's count to, so
  // indexing stays inside it.
  std::vector<MIDI> events = std::vector<MIDI>(kMaxBlockEvents);  // made once, not per block

  // The audio thread is stopped first, so no block is running while the buffers are freed and the
  // plug-in unloaded.
  ~Hosted() {
    StopAudio();
    if (vst) {
      vst->FreeBuffers();
      vst->Unload();
      vst->Release();
    }
  }

  // Does nothing when no thread runs. Setting `quit` and then waking `request` makes the wait in
  // `RunBlocks` return and see `quit`; `join` returns once the thread has left.
  void StopAudio() {
    if (!audio.joinable()) return;
    region->Control()->quit.store(1);
    FutexWake(&region->Control()->request);
    audio.join();
  }

  void RunBlocks();
  void TakeEvents();
  void ReportOutputs();
  void Format(int32_t sampleRate, int32_t frames);
};

// The block's meters go back with it, through the region.
void Hosted::ReportOutputs() {
  OutputValue reported[kMaxBlockOutputs];
  // The plug-in is given the stack table's capacity; `count` is written after the values it
  // covers.
  const size_t n = vst->LastBlockOutputs(reported, kMaxBlockOutputs);
  BlockOutputs* table = region->Reported();
  for (size_t i = 0; i < n; ++i) table->values[i] = {reported[i].id, reported[i].value};
  table->count = static_cast<uint32_t>(n);
}

// The caller's count and offsets are bounded here: offsets ascend within the block.
void Hosted::TakeEvents() {
  const BlockEvents* area = region->Events();
  // A larger count from the caller is cut to `kMaxBlockEvents`. Each offset is clamped to
  // [previous offset, blockFrames-1], so offsets never descend or pass the block. For example,
  // offsets 10, 5, 600 in a 512-frame block become 10, 10, 511, giving deltas 10, 0, 501.
  const uint32_t n = std::min(area->count, kMaxBlockEvents);
  if (n == 0) return;
  int32_t last = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // The lower bound never exceeds the upper: `last` starts at 0 and is always a previously
    // clamped value.
    const int32_t offset = std::clamp(area->events[i].offset, last, std::max(blockFrames - 1, 0));
    events[i] = MIDI{};
    events[i].deltaTime = offset - last;  // AddMidi counts from the event before
    std::memcpy(events[i].bytes, area->events[i].bytes, 3);
    last = offset;
  }
  vst->AddMidi(events.data(), static_cast<int32_t>(n), 1);
}

// The caller bumps `request` and waits on `done`; this thread processes one block per new
// `request` value, stores that value in `done` and wakes it.
void Hosted::RunBlocks() {
  BlockControl* control = region->Control();
  // From the last block done, not the last asked for: a block the caller sent before this
  // thread got going is still to be processed.
  uint32_t seen = control->done.load(std::memory_order_acquire);
  const size_t bytes = static_cast<size_t>(region->Frames()) * sizeof(float);
  for (;;) {
    // No spinning before the sleep: on a machine whose two cores are one core's threads, a
    // spinning side slows the side at work more than the wake-up costs. A quit wakes the
    // wait; the bound is only a backstop for one that raced it.
    FutexWaitOnce(&control->request, seen, std::chrono::milliseconds(200));
    if (control->quit.load()) return;
    const uint32_t request = control->request.load(std::memory_order_acquire);
    // A timeout or a spurious wake leaves `request` unchanged, so the loop waits again.
    if (request == seen) continue;
    seen = request;
    // Pairs with the release increment of `commands` in `Answer`, ordering each command's effects
    // before the next block for the race detector.
    commands.load(std::memory_order_acquire);
    // Only channels both the plug-in and the region have are copied, each `region->Frames()`
    // floats long.
    for (int32_t k = 0; k < numInputs && k < region->Inputs(); ++k) {
      std::memcpy(inputs[k], region->Input(k), bytes);
    }
    TakeEvents();
    vst->Process(0, rate, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (int32_t k = 0; k < numOutputs && k < region->Outputs(); ++k) {
      std::memcpy(region->Output(k), outputs[k], bytes);
    }
    ReportOutputs();
    // `blocks` is bumped before `done` is published, and `done` is stored with release after
    // outputs and meters are written, so a caller that sees `done` sees the whole block.
    blocks.fetch_add(1, std::memory_order_release);
    control->done.store(seen, std::memory_order_release);
    FutexWake(&control->done);
  }
}

// The first call always proceeds because `inputs` is null. After `Made`'s `Format(48000, 512)`, a
// `kSetFormat` of 48000/512 returns at once, while 44100/512 stops audio and reallocates. The
// thread is stopped because it uses the buffers freed here.
void Hosted::Format(int32_t sampleRate, int32_t frames) {
  // Setting a plug-in up again is costly (a compiled effect clears its delay lines): only
  // for a format that changed.
  if (inputs && sampleRate == rate && frames == blockFrames) return;
  StopAudio();
  blockFrames = frames;
  vst->FreeBuffers();
  rate = sampleRate;
  vst->SetSampleRate(sampleRate);
  vst->SetFormat(sampleRate, frames, 32, 0);
  vst->AllocateBuffersEx(&inputs, &outputs);
  int32_t eventIn = 0, eventOut = 0;
  vst->GetChannelCounts(&numInputs, &numOutputs, &eventIn, &eventOut);
}

// Writes name, vendor, subcategories, version, the four counts in `GetChannelCounts` order, then
// latency; the reader must take them in that order.
void WriteInfo(Hosted& hosted, MessageWriter& out) {
  BSTR name, vendor, categories;
  hosted.vst->GetInfo(&name, &vendor);
  hosted.vst->GetSubCategories(&categories);
  int32_t version = 0, latency = 0, counts[4] = {};
  hosted.vst->GetVstVersion(&version);
  hosted.vst->GetLatency(&latency);
  hosted.vst->GetChannelCounts(&counts[0], &counts[1], &counts[2], &counts[3]);
  out.Text(name).Text(vendor).Text(categories).I32(version);
  for (int32_t count : counts) out.I32(count);
  out.I32(latency);
}

// A file without a VST 3 factory is tried as a VST 2 plug-in, as in-process loading does.
// `why` receives what the hosts learnt of a failure, the VST 3 host's word first.
VST* LoadFile(const std::string& file, HRESULT* hr, std::string* why) {
  const std::filesystem::path path = file;
  VST* vst = nullptr;
  // A factory that cannot create an object gives `E_FAIL` and no object.
  if (CreateVst3(nullptr, &vst) != S_OK || !vst) return *hr = E_FAIL, nullptr;
  *hr = vst->Load(&path, nullptr, nullptr, 0, 32, 0);
  *why = vst->LoadError();
  // `E_NOINTERFACE` from the VST 3 load means no VST 3 factory, so the same path is retried as VST
  // 2.
  if (*hr == E_NOINTERFACE) {
    vst->Release();
    vst = nullptr;
    if (CreateVst2(nullptr, &vst) != S_OK || !vst) return *hr = E_FAIL, nullptr;
    *hr = vst->Load(&path, nullptr, nullptr, 0, 32, 0);
    if (why->empty()) *why = vst->LoadError();
  }
  // On failure the object is released here, and the caller gets null with `*hr` holding the load's
  // result.
  if (Succeeded(*hr)) return vst;
  vst->Release();
  return nullptr;
}

// Owns the hosted objects by instance number. `Answer` handles process-wide ops itself, passes the
// rest to that instance's `Hosted`, and offers unknown instances to the extension.
class Server {
 public:
  explicit Server(HostExtension* extension) : extension_(extension) {}
  HRESULT Answer(Op op, uint32_t instance, MessageReader& args, MessageWriter& out, int* fd);

 private:
  HRESULT Made(uint32_t instance, VST* vst, MessageWriter& out);
  HRESULT ForInstance(Hosted& hosted, Op op, MessageReader& args, MessageWriter& out, int* fd);

  HostExtension* extension_;
  std::map<uint32_t, std::unique_ptr<Hosted>> hosted_;
};

HRESULT Server::Made(uint32_t instance, VST* vst, MessageWriter& out) {
  auto hosted = std::make_unique<Hosted>();
  hosted->vst = vst;
  // A default format gives the plug-in buffers, and so channel counts for `WriteInfo`, before any
  // `kSetFormat`.
  hosted->Format(48000, 512);
  WriteInfo(*hosted, out);
  // Reusing an instance number destroys the earlier `Hosted`, which stops its audio and unloads
  // it.
  hosted_[instance] = std::move(hosted);
  return S_OK;
}

HRESULT Server::Answer(Op op, uint32_t instance, MessageReader& args, MessageWriter& out, int* fd) {
  switch (op) {
    case Op::kHello:
      out.U32(kProtocolVersion);
      return S_OK;
    case Op::kLoad: {
      HRESULT hr = E_FAIL;
      std::string why;
      VST* vst = LoadFile(args.Text(), &hr, &why);
      // A failed load's reply carries the hosts' explanation after the result; a successful one
      // carries the plug-in's info.
      if (!vst) out.Text(why);
      return vst ? Made(instance, vst, out) : hr;
    }
    case Op::kLoadFaust: {
      if (!extension_) return E_NOTIMPL;
      std::string error;
      VST* vst = extension_->CreateFaustInstance(args.Text(), &error);
      if (!vst) return out.Text(error), E_FAIL;
      return Made(instance, vst, out);
    }
    case Op::kUnload:
      // Destroys the instance as its destructor does; an unknown instance is a no-op and still
      // `S_OK`.
      hosted_.erase(instance);
      return S_OK;
    case Op::kQuit:
      // After this reply is sent, `ServeHost` exits the process.
      hosted_.clear();
      return S_OK;
    default:
      break;
  }
  auto found = hosted_.find(instance);
  if (found != hosted_.end()) {
    Hosted& hosted = *found->second;
    // The acquire of `blocks` and the release of `commands` bracket the command against the audio
    // thread's blocks.
    hosted.blocks.load(std::memory_order_acquire);
    HRESULT hr = ForInstance(hosted, op, args, out, fd);
    hosted.commands.fetch_add(1, std::memory_order_release);
    return hr;
  }
  HRESULT hr = E_NOTIMPL;
  // Ops for an instance not hosted here go to the extension; `E_INVALIDARG` when nothing handles
  // them.
  if (extension_ && extension_->Handle(op, args, out, &hr)) return hr;
  return E_INVALIDARG;
}

HRESULT Server::ForInstance(Hosted& h, Op op, MessageReader& args, MessageWriter& out, int* fd) {
  VST& vst = *h.vst;
  switch (op) {
    case Op::kSetFormat: {
      const int32_t rate = args.I32(), frames = args.I32();
      // Rejects non-positive formats and blocks over `kMaxFrames` before any buffer is
      // reallocated.
      if (rate <= 0 || frames <= 0 || frames > kMaxFrames) return E_INVALIDARG;
      h.Format(rate, frames);
      return S_OK;
    }
    case Op::kAllocate: {
      const int32_t ins = args.I32(), outs = args.I32(), frames = args.I32();
      // The old thread reads the old region, so it is stopped before the region is replaced.
      h.StopAudio();
      auto region = std::make_unique<BlockRegion>();
      // Taking the descriptor out of `*fd` makes `ServeHost` skip its close after `Answer`.
      const int received = std::exchange(*fd, -1);
      if (received < 0 || !region->Attach(received, ins, outs, frames)) return E_INVALIDARG;
      h.region = std::move(region);
      // `h` lives in `hosted_` behind a `unique_ptr`, and its destructor joins this thread before
      // it goes.
      h.audio = std::thread([&h] { h.RunBlocks(); });
      return S_OK;
    }
    case Op::kResume: return vst.Resume(0);
    case Op::kSuspend: return vst.Suspend(0);
    case Op::kGetParameters: {
      std::vector<ParameterRecord> params;
      HRESULT hr = vst.GetParameters(&params);
      out.U32(static_cast<uint32_t>(params.size()));
      for (const auto& p : params) {
        out.Text(p.name).Text(p.shortName).F64(p.value).F64(p.value2).I32(p.id).Bytes(p.native);
      }
      return hr;
    }
    case Op::kSetParameter: {
      const int32_t id = args.I32();
      return vst.SetParameter(id, args.F32());
    }
    case Op::kGetParameter: {
      float value = 0;
      HRESULT hr = vst.GetParameter(args.I32(), &value);
      out.F32(value);
      return hr;
    }
    case Op::kParameterText: {
      const int32_t id = args.I32();
      BSTR text;
      HRESULT hr = vst.GetParameterText(id, args.F32(), &text);
      // Reply texts are cut to `kMaxTextBytes`.
      out.Text(text.substr(0, kMaxTextBytes));
      return hr;
    }
    case Op::kParameterDisplay: {
      std::string text, unit;
      HRESULT hr = vst.GetParameterDisplay(args.I32(), &text, &unit);
      out.Text(text.substr(0, kMaxTextBytes)).Text(unit.substr(0, kMaxTextBytes));
      return hr;
    }
    case Op::kSetParameterText: {
      const int32_t id = args.I32();
      const std::string text = args.Text();
      // Checked before use, as a short frame leaves the read values unusable.
      if (!args.Good()) return E_INVALIDARG;
      std::string why;
      HRESULT hr = vst.SetParameterText(id, text, &why);
      out.Text(why.substr(0, kMaxTextBytes));
      return hr;
    }
    case Op::kGetState: {
      ByteArray state;
      HRESULT hr = vst.GetState(args.I32(), &state);
      out.Bytes(state);
      return hr;
    }
    case Op::kSetState: {
      const int32_t index = args.I32();
      ByteArray state = args.Bytes();
      return args.Good() ? vst.SetState(index, &state) : E_INVALIDARG;
    }
    case Op::kGetProgram: {
      int32_t program = 0;
      HRESULT hr = vst.GetProgram(&program);
      out.I32(program);
      return hr;
    }
    case Op::kSetProgram: return vst.SetProgram(args.I32());
    case Op::kGetPrograms: {
      std::vector<ProgramRecord> programs;
      HRESULT hr = vst.GetPrograms(&programs);
      out.U32(static_cast<uint32_t>(programs.size()));
      for (const auto& p : programs) out.Text(p.name).I32(p.id).Text(p.local_file.string());
      return hr;
    }
    case Op::kGetNames: {
      BstrArray names;
      HRESULT hr = vst.GetNames(args.I32(), &names);
      out.U32(static_cast<uint32_t>(names.size()));
      for (const auto& text : names) out.Text(text);
      return hr;
    }
    case Op::kShowEditor:
      // Refused when no editor support is available in this process.
      if (!editor::EditorsAvailable()) return E_FAIL;
      return vst.ShowEditor(nullptr, args.I32(), 0);
    case Op::kCloseEditor: return vst.CloseEditor();
    case Op::kGetLatency: {
      int32_t frames = 0;
      HRESULT hr = vst.GetLatency(&frames);
      out.I32(frames);
      return hr;
    }
    case Op::kSetBypass: return vst.SetBypass(args.I32());
    case Op::kSetSilence: return vst.SetSilence(args.I32());
    default: return E_NOTIMPL;
  }
}

}  // namespace

// Serves one request at a time, waiting with no deadline. A frame is op, instance, then args. A
// reply is the `I32` result followed by what `Answer` wrote. The loop never returns; the process
// ends through `_exit`.
int ServeHost(int socket, HostExtension* extension) {
  Server server(extension);
  for (;;) {
    std::vector<uint8_t> body;
    int fd = -1;
    WireResult got = ReceiveFrame(socket, &body, std::chrono::steady_clock::time_point::max(), -1, &fd);
    // The caller is gone: end at once, without running plug-in code on the way out.
    if (got != WireResult::kOk) _exit(0);
    MessageReader args(body);
    const auto op = static_cast<Op>(args.U32());
    const uint32_t instance = args.U32();
    MessageWriter out;
    // A frame too short for its header is answered with `E_INVALIDARG` without reaching `Answer`.
    HRESULT hr = args.Good() ? server.Answer(op, instance, args, out, &fd) : E_INVALIDARG;
    // A descriptor sent with a request that `Answer` did not take is closed here.
    if (fd >= 0) close(fd);
    MessageWriter reply;
    reply.I32(hr);
    std::vector<uint8_t> frame = reply.Data();
    frame.insert(frame.end(), out.Data().begin(), out.Data().end());
    if (SendFrame(socket, frame) != WireResult::kOk || op == Op::kQuit) _exit(0);
  }
}

}  // namespace plexar::remote
