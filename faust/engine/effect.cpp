// SPDX-License-Identifier: GPL-3.0-or-later
#include "faust/engine/effect.h"

#include <faust/dsp/dsp.h>

#include <algorithm>
#include <cstdlib>

#include "plexar/vst3/text16.h"

namespace faust_engine {

namespace {

// Channels per side when there is no program instance, so the effect still offers stereo buses.
constexpr int32 kPassThroughChannels = 2;
// All bits set, the VST3 value for a tail that never ends.
constexpr uint32 kInfiniteTail = 0xFFFFFFFF;

SpeakerArrangement ArrangementFor(int channels) {
  if (channels == 1) return kSpeakerArrMono;
  if (channels == 2) return kSpeakerArrStereo;
  // One bit per channel otherwise: 3 channels give 0b111; 64 or more set every bit, since shifting
  // a 64-bit one by 64 would be undefined.
  return channels >= 64 ? ~SpeakerArrangement{0} : (SpeakerArrangement{1} << channels) - 1;
}

}  // namespace

// The instance starts at the default rate; for a polyphonic program the controls and UI come from
// the voices' control object, not the bare instance.
FaustEffect::FaustEffect(std::shared_ptr<const Program> program) : program_(std::move(program)) {
  if (program_) {
    mydsp_poly* notes = nullptr;
    instance_ = program_->CreateInstance(&notes);
    if (instance_) {
      instance_->init(static_cast<int>(sampleRate_));
      if (notes) voices_ = std::make_unique<Voices>(*notes);
      dsp& shown = voices_ ? voices_->Controls() : *instance_;
      controls_ = CollectControls(shown);
      ui_ = CollectUi(shown);
      inputs_ = instance_->getNumInputs();
      outputs_ = instance_->getNumOutputs();
    }
  }
  // Without an instance both sides fall back to two channels, with no controls or meters.
  if (!instance_) inputs_ = outputs_ = kPassThroughChannels;
  // Sized to at least one slot even when there are no controls or meters.
  values_ = std::make_unique<std::atomic<double>[]>(std::max<size_t>(controls_.size(), 1));
  meters_ = std::make_unique<std::atomic<float>[]>(std::max<size_t>(ui_.meterZones.size(), 1));
  KeepMeters();
  for (size_t i = 0; i < controls_.size(); ++i) {
    // Values are held normalized, each starting at its control's initial value.
    values_[i] = controls_[i].ToNormalized(controls_[i].init);
  }
  // Room for 4096 frames until setupProcessing gives the host's block size.
  PrepareBuffers(4096);
}

FaustEffect::~FaustEffect() {
  if (handler_) handler_->release();
  Program::DeleteInstance(instance_);
}

void* FaustEffect::Extra(const TUID iid) {
  // Only IPluginBase is answered here, reached through IComponent so the cast picks that
  // interface's base.
  if (IPluginBase::iid.Matches(iid)) return static_cast<IPluginBase*>(static_cast<IComponent*>(this));
  return nullptr;
}

// Hosts may initialise a single-object plug-in once as component and once as controller.
tresult FaustEffect::initialize(FUnknown*) { return kResultOk; }
tresult FaustEffect::terminate() { return kResultOk; }
// No separate controller class is named: this object serves as its own controller.
tresult FaustEffect::getControllerClassId(TUID) { return kNotImplemented; }
tresult FaustEffect::setIoMode(IoMode) { return kResultOk; }

int32 FaustEffect::getBusCount(MediaType type, BusDirection dir) {
  // A note input bus exists only for polyphonic programs; there is never an event output.
  if (type == kEvent) return voices_ && dir == kInput ? 1 : 0;
  if (type != kAudio) return 0;
  // At most one audio bus per side, and none for a side with zero channels, e.g. no input bus for
  // a program with 0 inputs.
  return (dir == kInput ? inputs_ : outputs_) > 0 ? 1 : 0;
}

tresult FaustEffect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
  if (index != 0 || getBusCount(type, dir) == 0) return kInvalidArgument;
  bus = {};
  bus.mediaType = type;
  bus.direction = dir;
  // The note bus reports 16 channels; audio buses report the program's channel count.
  bus.channelCount = type == kEvent ? 16 : dir == kInput ? inputs_ : outputs_;
  plexar::vst3::ToUtf16(type == kEvent ? "Notes" : dir == kInput ? "Input" : "Output", bus.name, 128);
  bus.busType = kMain;
  bus.flags = BusInfo::kDefaultActive;
  return kResultOk;
}

tresult FaustEffect::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult FaustEffect::activateBus(MediaType type, BusDirection dir, int32 index, TBool) {
  return index == 0 && getBusCount(type, dir) == 1 ? kResultOk : kInvalidArgument;
}

tresult FaustEffect::setActive(TBool state) {
  // Going down or up, no note sounds on from the last run.
  if (voices_) voices_->AllNotesOff(true);
  if (state && instance_) {
    // A fresh start: delay lines and filters forget the last run, controls keep their values.
    instance_->instanceClear();
    // Zones are written from the stored values, so the next block starts with the host's settings.
    WriteZones();
  }
  return kResultOk;
}

tresult FaustEffect::setBusArrangements(SpeakerArrangement* ins, int32 numIns,
                                        SpeakerArrangement* outs, int32 numOuts) {
  // Only the exact layout offered is accepted: one bus per side that has channels, with the
  // arrangement getBusArrangement reports.
  const int32 wantIns = inputs_ > 0 ? 1 : 0, wantOuts = outputs_ > 0 ? 1 : 0;
  if (numIns != wantIns || numOuts != wantOuts) return kResultFalse;
  if (wantIns && (!ins || ins[0] != ArrangementFor(inputs_))) return kResultFalse;
  if (wantOuts && (!outs || outs[0] != ArrangementFor(outputs_))) return kResultFalse;
  return kResultOk;
}

tresult FaustEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
  if (index != 0 || getBusCount(kAudio, dir) == 0) return kInvalidArgument;
  arr = ArrangementFor(dir == kInput ? inputs_ : outputs_);
  return kResultOk;
}

tresult FaustEffect::canProcessSampleSize(int32 size) {
  // Both float widths are taken; the 64-bit path goes through float scratch buffers.
  return size == kSample32 || size == kSample64 ? kResultOk : kResultFalse;
}

uint32 FaustEffect::getLatencySamples() { return 0; }

// A Faust program cannot say how long it rings on, so hosts must not cut it off early.
uint32 FaustEffect::getTailSamples() { return instance_ ? kInfiniteTail : 0; }

// Faust programs know no transport, tempo or time: they need nothing of the context.
uint32 FaustEffect::getProcessContextRequirements() { return 0; }

tresult FaustEffect::setupProcessing(ProcessSetup& setup) {
  if (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64) {
    return kResultFalse;
  }
  // A zero, negative or NaN rate fails !(rate > 0) and is refused.
  if (setup.maxSamplesPerBlock < 1 || !(setup.sampleRate > 0)) return kInvalidArgument;
  sampleSize_ = setup.symbolicSampleSize;
  sampleRate_ = setup.sampleRate;
  PrepareBuffers(setup.maxSamplesPerBlock);
  if (instance_) {
    // In Faust, init also resets the controls to their defaults, so the stored values are written
    // back right after.
    instance_->init(static_cast<int>(sampleRate_));
    WriteZones();
  }
  return kResultOk;
}

tresult FaustEffect::setProcessing(TBool) { return kResultOk; }

void FaustEffect::PrepareBuffers(int32 maxFrames) {
  maxFrames_ = maxFrames;
  // One block per channel for the 64-bit path, plus one silent input and one spare output.
  const size_t channels = static_cast<size_t>(inputs_ + outputs_ + 2);
  // E.g. 2 inputs, 2 outputs and 512 frames give (2 + 2 + 2) × 512 = 3072 floats.
  scratch_.assign(channels * static_cast<size_t>(maxFrames), 0.0f);
  // Each pointer array keeps at least one slot, for a side with no channels.
  inPointers_.assign(static_cast<size_t>(std::max(inputs_, 1)), nullptr);
  outPointers_.assign(static_cast<size_t>(std::max(outputs_, 1)), nullptr);
}

// Converts each normalized value to plain units on its zone; any call that resets the instance
// must be followed by this.
void FaustEffect::WriteZones() {
  for (size_t i = 0; i < controls_.size(); ++i) {
    *controls_[i].zone = static_cast<float>(controls_[i].ToPlain(values_[i].load()));
  }
  // The voices take the new control values through Share.
  if (voices_) voices_->Share();
}

}  // namespace faust_engine
