// SPDX-License-Identifier: GPL-3.0-or-later
#include "plexar/remote/remote_vst.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/debug.h"

namespace plexar::remote {

namespace {

using namespace std::chrono_literals;

// Loading a plug-in or compiling code may take a while; past this the host is ended.
constexpr auto kLoadLimit = 30s;
// Opening an editor gets a shorter wait than a load or a compile; it is the limit passed to the
// one call that shows the editor.
constexpr auto kEditorLimit = 10s;

// Guards engineHost, so that two threads finding it missing or dead at once cannot each start an
// engine host.
std::mutex engineLock;
// The one engine host shared by every Faust entry and by the free Faust functions at the end of
// the file; it is replaced only when found dead.
std::shared_ptr<HostProcess> engineHost;

// Starts a new engine host when there is none or the last one has ended; every caller treats a
// null result as a host that could not be started.
std::shared_ptr<HostProcess> EngineHost() {
  std::lock_guard guard(engineLock);
  if (!engineHost || !engineHost->Alive()) engineHost = HostProcess::Start(HostKind::kEngine);
  return engineHost;
}

// A failed call's reply carries the engine's reason as its first text; an empty or short reply
// leaves the reader not Good, which gives the fixed message instead.
std::string ReadError(const std::vector<uint8_t>& reply) {
  MessageReader read(reply);
  std::string text = read.Text();
  return read.Good() ? text : "the engine sent no message";
}

// Hosts work in a folder of their own, and a reload may come after a change of folder: the
// plug-in's path is kept whole.
std::filesystem::path WholePath(const std::filesystem::path& file) {
  // When the absolute form cannot be made, the path is kept as it was given.
  std::error_code error;
  std::filesystem::path whole = std::filesystem::absolute(file, error);
  return error ? file : whole;
}

// Host-side outcomes get fixed words; any other code gives `fallback`, which callers fill with the
// engine's own message.
std::string FailureText(HRESULT hr, const std::string& fallback) {
  if (hr == E_HOST_TIMEOUT) return "took too long";
  if (hr == E_HOST_CANCELLED) return "cancelled";
  if (hr == E_HOST_GONE) return "the engine host ended while compiling";
  return fallback;
}

}  // namespace

// Null for an entry that is not a RemoteVST, as dynamic_cast on a pointer gives.
RemoteVST* AsRemote(VST* vst) { return dynamic_cast<RemoteVST*>(vst); }

RemoteVST::RemoteVST(HostKind kind) : kind_(kind) {}

RemoteVST::~RemoteVST() {
  // The end callback registered in Attach captures `this`; forgetting both callbacks keeps the
  // host from calling into a destroyed entry.
  if (auto host = Host()) host->ForgetEnd(instance_), host->ForgetLate(instance_);
}

std::shared_ptr<HostProcess> RemoteVST::Host() const {
  // A copy is returned, so the caller keeps the host alive even if Attach or Unload swaps host_
  // meanwhile.
  std::lock_guard guard(hostLock_);
  return host_;
}

HRESULT RemoteVST::Call(Op op, const MessageWriter& args, std::vector<uint8_t>* reply,
                        std::chrono::milliseconds limit, int fd, bool cancellable) {
  std::shared_ptr<HostProcess> host = Host();
  // Once the host has ended, or after Unload or a failed load, every call fails at once with
  // E_HOST_GONE instead of reaching the process.
  if (!host || ended_) return E_HOST_GONE;
  return host->Call(op, instance_, args, reply, limit, fd, cancellable);
}

HRESULT RemoteVST::Attach(const std::shared_ptr<HostProcess>& host) {
  if (!host) return E_HOST_GONE;
  {
    std::lock_guard guard(hostLock_);
    host_ = host;
    // The host and the instance number change together under the lock, so Host() never pairs a new
    // host with an old instance.
    instance_ = host->NewInstance();
  }
  // These flags describe the previous host and would otherwise make a fresh host look ended, late
  // or mid-block.
  ended_ = false, endedMidBlock_ = false, running_ = false, late_ = false, inBlock_ = false;
  outputValues.Clear();  // what the last host reported is of no use to a new one
  host->OnEnd(instance_, [this](const std::string& why) {
    // A block still out when the host went makes this entry the likely one at fault.
    endedMidBlock_ = inBlock_.load();
    // With running_ false, Process passes audio through instead of waiting on a host that is gone.
    ended_ = true, running_ = false;
    // Taken with the same lock as OnHostEnd, so the callback cannot be replaced while it is being
    // called.
    std::lock_guard guard(onEndLock_);
    if (onEnd_) onEnd_(why);
  });
  return S_OK;
}

void RemoteVST::OnHostEnd(std::function<void(const std::string& why)> call) {
  std::lock_guard guard(onEndLock_);
  onEnd_ = std::move(call);
}

std::string RemoteVST::EndText() const {
  // Empty while the host runs; "ended" when Unload has already dropped the host.
  if (!ended_) return {};
  auto host = Host();
  return host ? host->EndText() : "ended";
}

HRESULT RemoteVST::ReadLoadReply(const std::vector<uint8_t>& reply) {
  // The reply holds three texts, the version, four channel counts (audio in, audio out, event in,
  // event out) and the latency; any missing field leaves the reader not Good.
  MessageReader read(reply);
  name = read.Text(), vendor = read.Text(), subCategories = read.Text();
  vstVersion = read.I32();
  int32_t counts[4];
  for (int32_t& count : counts) count = read.I32();
  latency_ = read.I32();
  if (!read.Good()) return loadFailure_ = "was described by its host in a reply that makes no sense", E_FAIL;
  for (int32_t count : counts) {
    // Checked before the lists are sized, so a count of -1 or a huge number becomes a load failure
    // and not an allocation.
    if (count < 0 || count > kMaxChannels) {
      return loadFailure_ = "has " + std::to_string(count) + " channels on one side, more than the " +
                            std::to_string(kMaxChannels) + " a plug-in host carries",
             E_FAIL;
    }
  }
  audioInputs.assign(static_cast<size_t>(counts[0]), ChannelRecord{});
  audioOutputs.assign(static_cast<size_t>(counts[1]), ChannelRecord{});
  eventInputs.assign(static_cast<size_t>(counts[2]), ChannelRecord{});
  eventOutputs.assign(static_cast<size_t>(counts[3]), ChannelRecord{});
  return S_OK;
}

HRESULT RemoteVST::Load(const std::filesystem::path* file, void*, void*, int32_t, int32_t, int32_t) {
  if (!file) return E_POINTER;
  if (kind_ != HostKind::kPlugin) return E_UNEXPECTED;
  loadFailure_.clear();
  // A host still starting is part of the load: Ctrl+C ends it too.
  HRESULT started = S_OK;
  // `started` receives the start's own result, so a cancelled start can be told apart from other
  // failures.
  if (Attach(HostProcess::Start(HostKind::kPlugin, WholePath(*file).string(), true, &started)) != S_OK) {
    if (started == E_HOST_CANCELLED) loadFailure_ = "was cancelled";
    return E_FAIL;
  }
  // Kept whole so that Reload can start a new host on the same file after the working folder
  // changes.
  path = WholePath(*file);
  std::vector<uint8_t> reply;
  HRESULT hr = Call(Op::kLoad, MessageWriter().Text(path.string()), &reply, kLoadLimit, -1, true);
  // A refusal's reply holds the host's reason; a loaded plug-in's holds its description.
  const bool refused = !Succeeded(hr);
  // Only a successful reply is read as a description; a refusal's reply keeps its reason for the
  // failure text below.
  if (!refused) hr = ReadLoadReply(reply);
  // A host whose plug-in could not be loaded is of no further use.
  if (!Succeeded(hr)) {
    if (auto host = Host()) {
      // The end callback goes first, so killing the host below is not reported to onEnd_ as an
      // unexpected end.
      host->ForgetEnd(instance_);
      // A host that died gets up to a second to finish ending, so its own end text can serve as
      // the reason.
      if (hr == E_HOST_GONE && host->WaitEnded(std::chrono::seconds(1))) loadFailure_ = host->EndText();
      host->Kill(false);
    }
    if (hr == E_HOST_CANCELLED) loadFailure_ = "was cancelled";
    if (hr == E_HOST_TIMEOUT) loadFailure_ = "took too long";
    // The order gives cancel and timeout the last word, then the host's end text, then the reason
    // text in the refusal's reply.
    if (refused && loadFailure_.empty() && !reply.empty()) loadFailure_ = MessageReader(reply).Text();
    ended_ = true;
    // E_NOINTERFACE reaches the caller unchanged; every other failure becomes E_FAIL.
    return hr == E_NOINTERFACE ? hr : E_FAIL;
  }
  return S_OK;
}

HRESULT RemoteVST::LoadFaust(const std::string& code, std::string* error) {
  if (kind_ != HostKind::kEngine) return E_UNEXPECTED;
  // The engine host is shared, so unlike Load a failure here never kills it; only this entry's end
  // callback is dropped.
  if (Attach(EngineHost()) != S_OK) return *error = "the Faust engine host could not be started", E_FAIL;
  std::vector<uint8_t> reply;
  HRESULT hr = Call(Op::kLoadFaust, MessageWriter().Text(code), &reply, kLoadLimit, -1, true);
  if (!Succeeded(hr)) {
    std::shared_ptr<HostProcess> host = Host();
    if (host) host->ForgetEnd(instance_);
    // A second's wait lets EndText give the reason the engine ended.
    if (host && hr == E_HOST_GONE) host->WaitEnded(std::chrono::seconds(1));
    *error = hr == E_HOST_GONE && host ? "the Faust engine " + host->EndText() + " while starting this code"
                                       : FailureText(hr, ReadError(reply));
    return hr;
  }
  // Kept so Reload can send the same code to a new engine host.
  code_ = code;
  return ReadLoadReply(reply);
}

HRESULT RemoteVST::SendFormatAndRegion() {
  HRESULT hr = Call(Op::kSetFormat, MessageWriter().I32(sampleRate).I32(blockSize).I32(32));
  if (!Succeeded(hr) || !region_) return hr;
  BlockControl* control = region_->Control();
  // The new host starts counting where the old one stopped.
  control->done.store(sent_.load());
  control->request.store(sent_.load());
  control->quit.store(0);
  // The region's file descriptor goes with this call, so the host can map the same buffers.
  return Call(Op::kAllocate,
              MessageWriter().I32(region_->Inputs()).I32(region_->Outputs()).I32(region_->Frames()),
              nullptr, 2s, region_->Fd());
}

HRESULT RemoteVST::BuildBuffers(bool, BSTR*) {
  // Tables already built give S_FALSE; they are null again only after the buffers are freed.
  if (inputTable || outputTable) return S_FALSE;
  auto region = std::make_unique<BlockRegion>();
  const auto ins = static_cast<int32_t>(audioInputs.size());
  const auto outs = static_cast<int32_t>(audioOutputs.size());
  if (!region->Create(ins, outs, blockSize)) return E_FAIL;
  region_ = std::move(region);
  // The longest Process waits for the host before a block goes by dry.
  deadline_ = BlockDeadline(blockSize, sampleRate);
  // At least one slot each, so data() is never null even with no channels; a non-null outputTable
  // is what marks the buffers as built.
  inputPointers_.assign(static_cast<size_t>(std::max(ins, 1)), nullptr);
  outputPointers_.assign(static_cast<size_t>(std::max(outs, 1)), nullptr);
  for (int32_t k = 0; k < ins; ++k) inputPointers_[static_cast<size_t>(k)] = region_->Input(k);
  for (int32_t k = 0; k < outs; ++k) outputPointers_[static_cast<size_t>(k)] = region_->Output(k);
  inputTable = inputPointers_.data(), outputTable = outputPointers_.data();
  inputCount = ins, outputCount = outs;
  HRESULT hr = SendFormatAndRegion();
  // Audio goes to the host only when it took both the format and the region.
  running_ = Succeeded(hr) && !ended_;
  // Without a host the entry still has buffers and passes audio through.
  return Succeeded(hr) || ended_ ? S_OK : hr;
}

void RemoteVST::FreeFormatBuffers() {
  // The late-block watcher holds a raw pointer to the region, so it is removed before the region
  // is freed.
  StopWatchingLate();
  region_.reset();
  inputPointers_.clear(), outputPointers_.clear();
}

void RemoteVST::PlayDry() {
  PassThrough();
  // late_ keeps the watcher from being registered again on every late block; Process clears it
  // once the host catches up.
  if (late_) return;
  late_ = true;
  if (auto host = Host()) {
    BlockRegion* region = region_.get();
    host->WatchLateBlock(instance_, [this, region] {
      // Reports true while the host still has not finished the last block sent.
      return region->Control()->done.load(std::memory_order_acquire) != sent_.load();
    });
  }
}

void RemoteVST::StopWatchingLate() {
  if (auto host = Host()) host->ForgetLate(instance_);
  late_ = false;
}

HRESULT RemoteVST::Process(uint32_t, int32_t, int64_t, int64_t, int64_t, float, float, float, float,
                           float, int32_t, int32_t) {
  // A shared lock on pluginLock: blocks may run together, but not alongside whatever takes it
  // exclusively.
  common::ReadGuard guard(pluginLock);
  if (!region_ || !outputTable) return S_OK;
  // Both paths drain pending MIDI so events do not pile up while no block reaches the host.
  if (silence) return DropEvents(), ClearOutputs();
  if (bypass || !running_) return DropEvents(), PassThrough();
  BlockControl* control = region_->Control();
  const uint32_t done = control->done.load(std::memory_order_acquire);
  // The host is still on an earlier block: this one goes by dry rather than queue up. Its
  // events wait for the next block that goes: a note off lost would hold its note for good.
  if (done != sent_.load()) return PlayDry(), S_OK;
  late_ = false;
  WriteEvents();
  const uint32_t next = sent_.load() + 1;
  // The handshake: with sent_ and done both at 7, events are written, sent_ and request become 8,
  // the host is woken, and Process waits until done leaves 7.
  sent_.store(next);
  // Stays true while the host holds the block, so an end in that window marks endedMidBlock_.
  inBlock_ = true;
  // Release ordering publishes the events written above before the new request number.
  control->request.store(next, std::memory_order_release);
  FutexWake(&control->request);
  // On timeout inBlock_ stays true, and later calls play dry until the host's done catches up with
  // sent_.
  if (!FutexWaitChange(&control->done, done, deadline_)) return PlayDry(), S_OK;
  inBlock_ = false;
  KeepReported();
  return S_OK;
}

// Only while the host waits for a request: it reads the area between request and done.
void RemoteVST::WriteEvents() {
  BlockEvents* area = region_->Events();
  // Cleared first, so a block with no new MIDI never resends the previous block's events.
  area->count = 0;
  if (!midiPending.exchange(false)) return;
  uint32_t n = 0;
  int32_t last = 0;
  DrainMidiQueues(
      [&](const MIDI& m) {
        // Events past kMaxBlockEvents are counted as lost rather than written past the area.
        if (n == kMaxBlockEvents) return void(++eventsLost_);
        // Offsets are made non-decreasing and kept inside the block: with blockSize 256, deltas
        // 10, 5 and 300 become 10, 10 and 255.
        last = std::clamp(m.deltaTime, last, blockSize - 1);
        area->events[n++] = {last, {m.bytes[0], m.bytes[1], m.bytes[2], 0}};
      },
      [&](const MIDI2&) { ++eventsLost_; });  // the wire carries MIDI 1.0 bytes only
  area->count = n;
  // Losses are reported once per block and the count starts again.
  if (eventsLost_) {
    common::DebugLine("plug-in " + name + ": " + std::to_string(eventsLost_) + " MIDI events dropped, past " +
                      std::to_string(kMaxBlockEvents) + " in a block or MIDI 2.0");
    eventsLost_ = 0;
  }
}

void RemoteVST::DropEvents() {
  if (midiPending.exchange(false)) DrainMidiQueues([](const MIDI&) {}, [](const MIDI2&) {});
}

// The host is not trusted with the count.
void RemoteVST::KeepReported() {
  const BlockOutputs* table = region_->Reported();
  // The capped count keeps a bad value from reading past the table.
  const uint32_t n = std::min(table->count, kMaxBlockOutputs);
  for (uint32_t i = 0; i < n; ++i) outputValues.Store(table->values[i].id, table->values[i].value);
}

HRESULT RemoteVST::SetFormat(int32_t rate, int32_t frames, int32_t, int32_t allocate) {
  // Bad values are refused before the current buffers are freed.
  if (frames <= 0 || frames > kMaxFrames || rate <= 0) return E_INVALIDARG;
  FreeBuffers();
  // Samples are always 32-bit float, whatever bit depth the caller asked for.
  sampleRate = rate, blockSize = frames, bits = 32;
  HRESULT hr = Call(Op::kSetFormat, MessageWriter().I32(rate).I32(frames).I32(32));
  if (allocate && Succeeded(hr)) hr = AllocateBuffers();
  return hr;
}

HRESULT RemoteVST::Resume(int32_t) {
  // Recorded even if the call fails, so Reload resumes the next host.
  resumed_ = true;
  return Call(Op::kResume, MessageWriter());
}

HRESULT RemoteVST::Suspend(int32_t) {
  resumed_ = false;
  return Call(Op::kSuspend, MessageWriter());
}

HRESULT RemoteVST::Unload() {
  if (auto host = Host()) {
    host->ForgetEnd(instance_);
    host->ForgetLate(instance_);
    // A plug-in host serves this one instance only: it unloads its plug-in (switched off and
    // terminated as its format wants) and ends, or is ended when it takes too long.
    if (kind_ == HostKind::kPlugin) {
      // A plug-in host serves only this entry, so it is asked to quit with a two-second deadline;
      // the shared engine host only unloads this instance.
      host->Quit(std::chrono::steady_clock::now() + 2s);
    } else if (host->Alive()) {
      host->Call(Op::kUnload, instance_, MessageWriter(), nullptr, 2s);
    }
  }
  std::lock_guard guard(hostLock_);
  host_.reset();
  // Later calls fail with E_HOST_GONE, and EndText gives "ended".
  ended_ = true;
  return S_OK;
}

HRESULT RemoteVST::Reload() {
  std::shared_ptr<HostProcess> host =
      kind_ == HostKind::kEngine ? EngineHost() : HostProcess::Start(HostKind::kPlugin, path.string());
  // Forgotten before Attach, which overwrites instance_ with the new host's number.
  if (auto old = Host()) old->ForgetEnd(instance_), old->ForgetLate(instance_);
  if (Attach(host) != S_OK) return E_FAIL;
  std::vector<uint8_t> reply;
  HRESULT hr = kind_ == HostKind::kEngine
                   ? Call(Op::kLoadFaust, MessageWriter().Text(code_), &reply, kLoadLimit, -1, true)
                   : Call(Op::kLoad, MessageWriter().Text(path.string()), &reply, kLoadLimit, -1, true);
  if (Succeeded(hr)) hr = ReadLoadReply(reply);
  if (Succeeded(hr)) hr = SendFormatAndRegion();
  if (!Succeeded(hr)) {
    // Only a plug-in host is killed; the engine host stays for other entries.
    if (kind_ == HostKind::kPlugin) host->Kill(false);
    ended_ = true;
    return hr;
  }
  // The saved state goes first, then each remembered parameter value on top of it.
  if (haveState_) Call(Op::kSetState, MessageWriter().I32(0).Bytes(lastState_));
  std::map<int32_t, float> values;
  {
    std::lock_guard guard(valuesLock_);
    // Copied under the lock, so the calls below do not hold up SetParameter.
    values = values_;
  }
  for (const auto& [id, value] : values) Call(Op::kSetParameter, MessageWriter().I32(id).F32(value));
  if (resumed_) Call(Op::kResume, MessageWriter());
  running_ = !ended_;
  return S_OK;
}

HRESULT RemoteVST::GetParameters(std::vector<ParameterRecord>* params) {
  if (!params) return E_POINTER;
  std::vector<uint8_t> reply;
  HRESULT hr = Call(Op::kGetParameters, MessageWriter(), &reply);
  if (!Succeeded(hr)) return hr;
  MessageReader read(reply);
  // Each entry is name, short name, two doubles, id and native bytes; params is replaced only when
  // the whole reply reads well.
  std::vector<ParameterRecord> made(read.Count());
  for (auto& param : made) {
    param.name = read.Text(), param.shortName = read.Text();
    param.value = read.F64(), param.value2 = read.F64();
    param.id = read.I32();
    param.native = read.Bytes();
  }
  if (!read.Good()) return E_FAIL;
  *params = std::move(made);
  return S_OK;
}

HRESULT RemoteVST::SetParameter(int32_t id, float value) {
  {
    std::lock_guard guard(valuesLock_);
    // Remembered so that Reload can send it to a new host.
    values_[id] = value;
  }
  // Dropped so GetParameter asks the host instead of returning a value reported before this
  // change.
  outputValues.Forget(id);
  return Call(Op::kSetParameter, MessageWriter().I32(id).F32(value));
}

// A value the plug-in reported with a block (a meter) is known here: no need to ask.
HRESULT RemoteVST::GetParameter(int32_t id, float* value) {
  if (!value) return E_POINTER;
  if (outputValues.Load(id, value)) return S_OK;
  std::vector<uint8_t> reply;
  HRESULT hr = Call(Op::kGetParameter, MessageWriter().I32(id), &reply);
  MessageReader read(reply);
  if (Succeeded(hr)) *value = read.F32();
  // A success whose reply is short becomes E_FAIL; failure codes pass through.
  return Succeeded(hr) && !read.Good() ? E_FAIL : hr;
}

HRESULT RemoteVST::GetParameterText(int32_t id, float value, BSTR* text) {
  if (!text) return E_POINTER;
  std::vector<uint8_t> reply;
  HRESULT hr = Call(Op::kParameterText, MessageWriter().I32(id).F32(value), &reply);
  MessageReader read(reply);
  if (Succeeded(hr)) *text = read.Text();
  return Succeeded(hr) && !read.Good() ? E_FAIL : hr;
}

HRESULT RemoteVST::GetParameterDisplay(int32_t id, std::string* text, std::string* unit) {
  if (!text || !unit) return E_POINTER;
  std::vector<uint8_t> reply;
  HRESULT hr = Call(Op::kParameterDisplay, MessageWriter().I32(id), &reply);
  MessageReader read(reply);
  if (Succeeded(hr)) *text = read.Text(), *unit = read.Text();
  return Succeeded(hr) && !read.Good() ? E_FAIL : hr;
}

// The value the host settled on is kept, so that a restarted host gets it back.
HRESULT RemoteVST::SetParameterText(int32_t id, const std::string& text, std::string* why) {
  if (!why) return E_POINTER;
  std::vector<uint8_t> reply;
  HRESULT hr = Call(Op::kSetParameterText, MessageWriter().I32(id).Text(text), &reply);
  MessageReader read(reply);
  *why = read.Text();
  // Any result but S_OK, S_FALSE included, returns without remembering a value.
  if (hr != S_OK) return hr;
  float value = 0;
  if (GetParameter(id, &value) == S_OK) {
    std::lock_guard guard(valuesLock_);
    values_[id] = value;
  }
  return S_OK;
}

HRESULT RemoteVST::FormatParameter(int32_t id, float value, char* text) {
  if (!text) return E_POINTER;
  BSTR shown;
  // Any failure code from the text call is returned after the copy.
  HRESULT hr = GetParameterText(id, value, &shown);
  // The format's own buffer holds 64 bytes.
  std::strncpy(text, shown.c_str(), 63);
  text[63] = 0;
  return hr;
}

HRESULT RemoteVST::GetState(int32_t index, ByteArray* state) {
  if (!state) return E_POINTER;
  std::vector<uint8_t> reply;
  HRESULT hr = Call(Op::kGetState, MessageWriter().I32(index), &reply);
  if (!Succeeded(hr)) return hr;
  MessageReader read(reply);
  ByteArray bytes = read.Bytes();
  if (!read.Good()) return E_FAIL;
  // Only index 0 is kept, as the state Reload sends to a new host.
  if (index == 0) lastState_ = bytes, haveState_ = true;
  *state = std::move(bytes);
  return S_OK;
}

HRESULT RemoteVST::SetState(int32_t index, const ByteArray* state) {
  if (!state) return E_POINTER;
  HRESULT hr = Call(Op::kSetState, MessageWriter().I32(index).Bytes(*state));
  // Kept only once the host has accepted the state.
  if (Succeeded(hr) && index == 0) lastState_ = *state, haveState_ = true;
  return hr;
}

HRESULT RemoteVST::GetProgram(int32_t* program) {
  if (!program) return E_POINTER;
  std::vector<uint8_t> reply;
  HRESULT hr = Call(Op::kGetProgram, MessageWriter(), &reply);
  MessageReader read(reply);
  // The program is written only when the call succeeds.
  if (Succeeded(hr)) *program = read.I32();
  return hr;
}

HRESULT RemoteVST::SetProgram(int32_t program) { return Call(Op::kSetProgram, MessageWriter().I32(program)); }

HRESULT RemoteVST::GetPrograms(std::vector<ProgramRecord>* out) {
  if (!out) return E_POINTER;
  std::vector<uint8_t> reply;
  HRESULT hr = Call(Op::kGetPrograms, MessageWriter(), &reply);
  if (!Succeeded(hr)) return hr;
  MessageReader read(reply);
  // Each entry is name, id and file text; out is replaced only when the whole reply reads well.
  std::vector<ProgramRecord> made(read.Count());
  for (auto& program : made) {
    program.name = read.Text();
    program.id = read.I32();
    program.local_file = read.Text();
  }
  if (!read.Good()) return E_FAIL;
  *out = std::move(made);
  return S_OK;
}

HRESULT RemoteVST::GetNames(int32_t type, BstrArray* names) {
  if (!names) return E_POINTER;
  std::vector<uint8_t> reply;
  HRESULT hr = Call(Op::kGetNames, MessageWriter().I32(type), &reply);
  if (!Succeeded(hr)) return hr;
  MessageReader read(reply);
  // One text per name; names is replaced only when the whole reply reads well.
  BstrArray made(read.Count());
  for (auto& text : made) text = read.Text();
  if (!read.Good()) return E_FAIL;
  *names = std::move(made);
  return S_OK;
}

HRESULT RemoteVST::ShowEditor(HWND, int32_t mode, int32_t) {
  return Call(Op::kShowEditor, MessageWriter().I32(mode), nullptr, kEditorLimit);
}

HRESULT RemoteVST::CloseEditor() { return Call(Op::kCloseEditor, MessageWriter()); }

HRESULT RemoteVST::GetVstVersion(int32_t* version) {
  if (!version) return E_POINTER;
  *version = vstVersion;
  return S_OK;
}

// Asked each time: a plug-in may announce another latency once it runs. A host that cannot
// answer leaves the last known one.
HRESULT RemoteVST::GetLatency(int32_t* frames) {
  if (!frames) return E_POINTER;
  std::vector<uint8_t> reply;
  if (Call(Op::kGetLatency, MessageWriter(), &reply) == S_OK) {
    MessageReader read(reply);
    const int32_t asked = read.I32();
    // A negative answer is ignored too, keeping the load reply's latency or the last good one.
    if (read.Good() && asked >= 0) latency_ = asked;
  }
  *frames = latency_;
  return S_OK;
}

// Only 32-bit float, matching the 32 sent with every format.
HRESULT RemoteVST::CanProcessPrecision(int32_t precision) { return precision == 32 ? S_OK : S_FALSE; }

// Not carried over the wire: units, keys, native handles and embedding into a window of
// ours belong to the host process's own editor.
HRESULT RemoteVST::GetSelectedUnit(int32_t*) { return E_NOTIMPL; }
HRESULT RemoteVST::SelectUnit(int32_t) { return E_NOTIMPL; }
HRESULT RemoteVST::KeyDown(int32_t) { return E_NOTIMPL; }
HRESULT RemoteVST::KeyUp(int32_t) { return E_NOTIMPL; }
HRESULT RemoteVST::AttachEditor(HWND) { return E_NOTIMPL; }
HRESULT RemoteVST::GetNative(const void*, void**) { return E_NOTIMPL; }
HRESULT RemoteVST::PresetFileCmd(HWND, int32_t, std::vector<uint8_t>*, const std::filesystem::path*) {
  return E_NOTIMPL;
}

HRESULT CompileFaustInHost(const std::string& code, std::string* error) {
  std::shared_ptr<HostProcess> host = EngineHost();
  if (!host) return *error = "the Faust engine host could not be started", E_FAIL;
  std::vector<uint8_t> reply;
  // Instance 0 is sent: the call is not tied to any entry's instance number.
  HRESULT hr = host->Call(Op::kCompileFaust, 0, MessageWriter().Text(code), &reply, kLoadLimit, -1, true);
  if (!Succeeded(hr)) *error = FailureText(hr, ReadError(reply));
  return hr;
}

HRESULT ExpandFaustInHost(const std::string& code, std::string* expanded, std::string* error) {
  std::shared_ptr<HostProcess> host = EngineHost();
  if (!host) return *error = "the Faust engine host could not be started", E_FAIL;
  std::vector<uint8_t> reply;
  HRESULT hr = host->Call(Op::kExpandFaust, 0, MessageWriter().Text(code), &reply, kLoadLimit, -1, true);
  MessageReader read(reply);
  if (!Succeeded(hr)) return *error = FailureText(hr, ReadError(reply)), hr;
  ByteArray bytes = read.Bytes();
  if (!read.Good()) return *error = "the engine sent no code", E_FAIL;
  // The expanded code arrives as bytes and is copied into the text as is.
  expanded->assign(bytes.begin(), bytes.end());
  return S_OK;
}

namespace {

std::vector<uint8_t> FloatBytes(const std::vector<float>& samples) {
  // The samples' raw bytes in the machine's own order: four bytes per float, a size-3 vector
  // giving 12 bytes.
  const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
  return std::vector<uint8_t>(bytes, bytes + samples.size() * sizeof(float));
}

}  // namespace

HRESULT CheckFaustInHost(const std::string& code, const std::vector<float>& sourceLeft,
                         const std::vector<float>& sourceRight, std::string* facts, std::string* error) {
  std::shared_ptr<HostProcess> host = EngineHost();
  if (!host) return *error = "the Faust engine host could not be started", E_FAIL;
  std::vector<uint8_t> reply;
  MessageWriter args;
  // The code goes first, then the left and right source channels as bytes.
  args.Text(code).Bytes(FloatBytes(sourceLeft)).Bytes(FloatBytes(sourceRight));
  HRESULT hr = host->Call(Op::kCheckFaust, 0, args, &reply, kLoadLimit, -1, true);
  if (!Succeeded(hr)) return *error = FailureText(hr, ReadError(reply)), hr;
  MessageReader read(reply);
  *facts = read.Text();
  if (!read.Good()) return *error = "the engine sent no facts", E_FAIL;
  return S_OK;
}

std::string EngineLibraryFolder() {
  std::shared_ptr<HostProcess> host = EngineHost();
  if (!host) return {};
  std::vector<uint8_t> reply;
  // Any failure gives an empty text, the same as an empty folder.
  if (host->Call(Op::kLibraryFolder, 0, MessageWriter(), &reply, kLoadLimit) != S_OK) return {};
  MessageReader read(reply);
  std::string folder = read.Text();
  return read.Good() ? folder : std::string();
}

}  // namespace plexar::remote
