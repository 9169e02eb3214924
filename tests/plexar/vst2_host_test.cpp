// SPDX-License-Identifier: GPL-3.0-or-later
// The VST 2 host against the test plug-in: loading, the host callback, processing, MIDI,
// parameters, chunks and banks.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "plexar/vst2/vst2_plugin.h"
#include "vst2_test_support.h"

namespace plexar {
namespace {

using namespace vst2;
using testplug2::Count;

// The two VST 2 test plug-ins, by paths fixed at build time: an effect with stereo in and out and
// three programs, and a synth with no audio inputs. The tests below find the first entering
// through main and the second through VSTPluginMain.
const std::filesystem::path kFx = TESSARY_V2FX_SO;
const std::filesystem::path kSynth = TESSARY_V2SYNTH_SO;

// Collects what the object reports to its advised sink: parameter changes as (id, value) pairs,
// state-change flags, and raw event byte strings. Each handler answers 0. The tests create it with
// new and end with Release, not delete.
class RecordingSink final : public GenericCallback<VSTNOTIFICATION> {
 public:
  HRESULT OnParameterChanged(int32_t id, float value) override {
    changes.emplace_back(id, value);
    return 0;
  }
  HRESULT OnStateChanged(int32_t flag) override {
    states.push_back(flag);
    return 0;
  }
  HRESULT OnEvents(const BstrArray& events) override {
    for (const auto& e : events) raw.push_back(e);
    return 0;
  }
  std::vector<std::pair<int32_t, float>> changes;
  std::vector<int32_t> states;
  BstrArray raw;
};

// Searches the record's opcode log from `from` onward and gives the first position of `opcode`, or
// -1. The tests compare two such positions to check call order, for example that the precision is
// sent before the sample rate.
int32_t IndexOf(const testplug2::Vst2TestRecord* r, int32_t opcode, int32_t from = 0) {
  for (int32_t i = from; i < r->opcodeCount; ++i) {
    if (r->opcodes[i] == opcode) return i;
  }
  return -1;
}

TEST(Vst2LoadTest, EntersThroughMainAndPreparesThePlugin) {
  Vst2Ptr vst = LoadVst2(kFx);
  auto* r = Record(vst.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(EffectOf(vst.get())->uniqueID, testplug2::kIdFromMain);
  // The version the plug-in recorded from the host, the same 2400 the host callback gives for
  // audioMasterVersion.
  EXPECT_EQ(r->hostVersion, 2400);
  EXPECT_EQ(r->opcodes[0], effOpen);
  // The format is set, then the plug-in is switched on and started, last.
  EXPECT_EQ(r->sampleRate, 48000.0f);
  EXPECT_EQ(r->lastValue[effSetBlockSize], 512);
  // A 32-bit load sends no precision call at all; only the 64-bit load below sends one.
  EXPECT_EQ(Count(r, effSetProcessPrecision), 0);
  // The last two calls of a load: switched on (value 1), then started. Nothing may follow them.
  EXPECT_EQ(r->opcodes[r->opcodeCount - 2], effMainsChanged);
  EXPECT_EQ(r->lastValue[effMainsChanged], 1);
  EXPECT_EQ(r->opcodes[r->opcodeCount - 1], effStartProcess);
  BSTR name, vendor;
  vst->GetInfo(&name, &vendor);
  EXPECT_EQ(name, "Tessary V2 Test");
  EXPECT_EQ(vendor, "Tarnwick Tests");
  int32_t ai, ao, ei, eo, version = 0, latency = 0;
  ASSERT_EQ(vst->GetChannelCounts(&ai, &ao, &ei, &eo), S_OK);
  EXPECT_EQ((std::vector<int32_t>{ai, ao, ei, eo}), (std::vector<int32_t>{2, 2, 0, 0}));
  BstrArray programs;
  vst->GetNames(kProgramNames, &programs);
  EXPECT_EQ(programs, (BstrArray{"Init", "Bright", "Dark"}));
  vst->GetVstVersion(&version);
  EXPECT_EQ(version, 2400);
  EXPECT_EQ(vst->GetLatency(&latency), S_OK);
  EXPECT_EQ(latency, 7);
  EXPECT_EQ(vst->CanProcessPrecision(64), S_OK);
  EXPECT_EQ(vst->CanProcessPrecision(16), E_FAIL);
  // Loaded already, a negative class index, no path.
  EXPECT_EQ(vst->Load(&kFx, nullptr, nullptr, 0, 32, 0), S_FALSE);
  EXPECT_EQ(vst->Load(&kFx, nullptr, nullptr, 0, 32, -1), S_FALSE);
  // A null path is refused outright on a fresh object, before anything is opened.
  EXPECT_EQ(NewVst2()->Load(nullptr, nullptr, nullptr, 0, 32, 0), E_INVALIDARG);
}

TEST(Vst2LoadTest, SixtyFourBitLoadSetsDoublePrecision) {
  Vst2Ptr vst = LoadVst2(kFx, 64);
  auto* r = Record(vst.get());
  // Exactly one precision call, with 1 for double, and before the sample rate.
  EXPECT_EQ(Count(r, effSetProcessPrecision), 1);
  EXPECT_EQ(r->lastValue[effSetProcessPrecision], 1);
  EXPECT_LT(IndexOf(r, effSetProcessPrecision), IndexOf(r, effSetSampleRate));
}

TEST(Vst2LoadTest, SynthWithoutInputsOrProgramsEntersThroughVstPluginMain) {
  Vst2Ptr vst = LoadVst2(kSynth);
  EXPECT_EQ(EffectOf(vst.get())->uniqueID, testplug2::kIdFromPluginMain);
  int32_t ai, ao, ei, eo;
  vst->GetChannelCounts(&ai, &ao, &ei, &eo);
  EXPECT_EQ((std::vector<int32_t>{ai, ao, ei, eo}), (std::vector<int32_t>{0, 2, 1, 1}));
  std::vector<ProgramRecord> programs;
  ASSERT_EQ(vst->GetPrograms(&programs), S_OK);
  ASSERT_EQ(programs.size(), 1u);
  // A plug-in without programs still lists one program, with an empty name.
  EXPECT_EQ(programs[0].name, "");
  EXPECT_EQ(vst->CanProcessPrecision(64), E_FAIL);
  // A 64-bit block still reaches a float-only plug-in, converted.
  void **ins, **outs;
  // Arguments: 48000 Hz, 64-frame blocks, 64-bit samples, and 1 to allocate buffers now; the
  // buffers are then doubles although the plug-in only takes floats.
  ASSERT_EQ(vst->SetFormat(48000, 64, 64, 1), S_OK);
  ASSERT_EQ(vst->GetBuffers(&ins, &outs), S_OK);
  ASSERT_EQ(RunBlock2(vst.get()), S_OK);
  EXPECT_EQ(Record(vst.get())->processCalls, 1);
  // Index 63 is the last frame of the 64-frame block.
  EXPECT_DOUBLE_EQ(static_cast<double*>(outs[1])[63], 1.0);  // gain 0.5 * 2, no input
}

TEST(Vst2LoadTest, FailedLoadsLeaveTheObjectReusable) {
  struct Case {
    std::filesystem::path path;
    HRESULT expect;
    const char* why;
  } cases[] = {
      {TESSARY_V2THROW_SO, E_UNEXPECTED, ""},  // the entry point throws
      {TESSARY_GAIN_SO, E_FAIL, "exports no VST 2 entry point (VSTPluginMain or main), only VST 3's GetPluginFactory"},
      {"libm.so.6", E_FAIL, "has no VST entry point: it exports neither GetPluginFactory nor VSTPluginMain nor main"},
      {"/nonexistent/plugin.so", E_FAIL, "could not be opened: "},
  };
  for (const auto& c : cases) {
    Vst2Ptr vst = LoadVst2(c.path, 32, c.expect);
    // rfind(why, 0) == 0 tests that the load error begins with `why`, so texts that go on with a
    // loader message still match.
    EXPECT_EQ(vst->LoadError().rfind(c.why, 0), 0u) << vst->LoadError();
    float value = 0;
    EXPECT_EQ(vst->GetParameter(0, &value), E_UNEXPECTED);
    // After any failed load the same object must still load the effect and answer for it.
    EXPECT_EQ(vst->Load(&kFx, nullptr, nullptr, 0, 32, 0), S_OK) << c.path;
    EXPECT_EQ(vst->GetParameter(0, &value), S_OK);
  }
}

TEST(Vst2LoadTest, UnloadStopsSwitchesOffClosesAndAllowsAnotherLoad) {
  // The caller supplies module and entry, so the module outlives Unload and keeps a copy of
  // the record of the instance it closed last.
  void* handle = dlopen(kFx.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr);
  // Entered through VSTPluginMain, the effect reports the other unique ID than when loaded by
  // path.
  void* entry = dlsym(handle, "VSTPluginMain");
  auto closed = reinterpret_cast<testplug2::Vst2TestRecord* (*)()>(dlsym(handle, "TestClosedRecord"));
  ASSERT_NE(closed, nullptr);
  Vst2Ptr vst = NewVst2();
  ASSERT_EQ(vst->Load(&kFx, handle, entry, 0, 32, 0), S_OK);
  AEffect* effect = EffectOf(vst.get());
  EXPECT_EQ(effect->uniqueID, testplug2::kIdFromPluginMain);
  const int32_t before = Record(vst.get())->opcodeCount;
  ASSERT_EQ(vst->Unload(), S_OK);
  // The instance's own record is gone with it, so the module's copy of the last closed record is
  // read instead.
  const auto* r = closed();
  // Unload adds exactly three calls, in this order: stop, switch off (value 0), close.
  ASSERT_EQ(r->opcodeCount, before + 3);
  EXPECT_EQ(r->opcodes[before], effStopProcess);
  EXPECT_EQ(r->opcodes[before + 1], effMainsChanged);
  EXPECT_EQ(r->lastValue[effMainsChanged], 0);
  EXPECT_EQ(r->opcodes[before + 2], effClose);
  EXPECT_EQ(EffectOf(vst.get()), nullptr);
  // Requests in the name of the closed plug-in no longer reach the object.
  EXPECT_EQ(VST2::hostCallback(effect, audioMasterGetSampleRate, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(vst->Load(&kFx, nullptr, nullptr, 0, 32, 0), S_OK);
  EXPECT_EQ(Record(vst.get())->opcodes[0], effOpen);
  // The object is released before the module is closed, since the module was handed in and must
  // outlive the instance loaded from it.
  vst.reset();
  dlclose(handle);
}

TEST(Vst2LoadTest, DispatcherExceptionsAnswerZero) {
  Vst2Ptr vst = LoadVst2(kFx);
  auto* r = Record(vst.get());
  // throwOn makes the test plug-in throw when that opcode reaches it; the host catches it and
  // answers 0, and the method still returns S_OK.
  r->throwOn = effGetVstVersion;
  int32_t version = -1;
  EXPECT_EQ(vst->GetVstVersion(&version), S_OK);
  EXPECT_EQ(version, 0);
  // program is set to 2 first, so reading 0 shows the answer came from the caught exception, not
  // from the record.
  r->program = 2;
  r->throwOn = effGetProgram;
  int32_t program = -1;
  EXPECT_EQ(vst->GetProgram(&program), S_OK);
  EXPECT_EQ(program, 0);
  // Cleared so the calls made when vst goes out of scope do not throw.
  r->throwOn = 0;
}

TEST(Vst2HostCallbackTest, ProcessWideAnswers) {
  Vst2Ptr vst = LoadVst2(kFx);
  char text[64];
  struct Case {
    int32_t opcode;
    void* ptr;
    intptr_t answer;
  } cases[] = {
      {audioMasterVersion, nullptr, 2400},
      {audioMasterGetCurrentProcessLevel, nullptr, 2},
      {audioMasterGetVendorVersion, nullptr, 2},
      {audioMasterGetLanguage, nullptr, 1},
      {audioMasterUpdateDisplay, nullptr, 0},
      {audioMasterGetVendorString, nullptr, 1},
      {audioMasterCanDo, nullptr, -1},
  };
  // With a null pointer the vendor-string request still answers 1 and the can-do request answers
  // -1.
  for (const auto& c : cases) EXPECT_EQ(AskHost(vst.get(), c.opcode, 0, 0, c.ptr), c.answer) << c.opcode;
  for (int32_t opcode : {audioMasterGetVendorString, audioMasterGetProductString}) {
    // Filling with 'x' first means STREQ only passes if the host also wrote the terminating zero.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(AskHost(vst.get(), opcode, 0, 0, text), 1);
    EXPECT_STREQ(text, "Tarnwick");
  }
  // The all-capitals spelling is accepted too, so capabilities are compared without regard to
  // case; an unknown or empty one answers -1.
  for (auto [capability, answer] : std::vector<std::pair<const char*, intptr_t>>{
           {"sendVstEvents", 1}, {"SENDVSTMIDIEVENT", 1}, {"startStopProcess", 1},
           {"ReportConnectionChanges", 1}, {"receiveVstTimeInfo", -1}, {"", -1}}) {
    char asked[64];
    // Copied into a writable buffer because the request passes a non-const pointer.
    std::strcpy(asked, capability);
    EXPECT_EQ(AskHost(vst.get(), audioMasterCanDo, 0, 0, asked), answer) << capability;
  }
  // Process-wide answers need no loaded object.
  EXPECT_EQ(VST2::hostCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0), 2400);
}

TEST(Vst2HostCallbackTest, PerInstanceAnswers) {
  Vst2Ptr vst = LoadVst2(kFx);
  RecordingSink* sink = new RecordingSink;
  vst->Advise(sink);
  EXPECT_EQ(AskHost(vst.get(), audioMasterGetSampleRate), 48000);
  EXPECT_EQ(AskHost(vst.get(), audioMasterGetBlockSize), 512);
  // The answer follows the object's current rate: 48000 before, 44100 after.
  vst->SetSampleRate(44100);
  EXPECT_EQ(AskHost(vst.get(), audioMasterGetSampleRate), 44100);
  auto* directory = reinterpret_cast<const char*>(AskHost(vst.get(), audioMasterGetDirectory));
  ASSERT_NE(directory, nullptr);
  // The directory answered is the folder the plug-in was loaded from.
  EXPECT_EQ(std::string(directory), kFx.parent_path().string());
  // An automation request for parameter 1 at 0.75 answers 0 and reaches the sink as one change.
  EXPECT_EQ(AskHost(vst.get(), audioMasterAutomate, 1, 0, nullptr, 0.75f), 0);
  ASSERT_EQ(sink->changes.size(), 1u);
  EXPECT_EQ(sink->changes[0], std::make_pair(1, 0.75f));
  auto* r = Record(vst.get());
  const int32_t idles = Count(r, effEditIdle);
  for (int32_t opcode : {audioMasterIdle, audioMasterBeginEdit, audioMasterEndEdit}) {
    EXPECT_EQ(AskHost(vst.get(), opcode), 0);
  }
  // Each of idle, begin-edit and end-edit makes the host send one effEditIdle, so three requests
  // add three.
  EXPECT_EQ(Count(r, effEditIdle), idles + 3);
  // An unknown request answers 0 and is reported once.
  testing::internal::CaptureStderr();
  EXPECT_EQ(AskHost(vst.get(), audioMasterGetAutomationState), 0);
  EXPECT_EQ(AskHost(vst.get(), audioMasterGetAutomationState), 0);
  std::string said = testing::internal::GetCapturedStderr();
  // Two identical unknown requests give one line on stderr; request 24 is the one asked above.
  EXPECT_EQ(said, "plexar: VST 2 plug-in request 24 not handled\n");
  // A request made in the name of an AEffect no object loaded answers 0.
  AEffect stranger{};
  EXPECT_EQ(AskHost(vst.get(), audioMasterGetSampleRate, 0, 0, nullptr, 0, &stranger), 0);
  EXPECT_EQ(AskHost(vst.get(), audioMasterGetTime, 0, 0, nullptr, 0, &stranger), 0);
  sink->Release();
}

// A plug-in announces a new latency and a third channel pair as it runs, and asks for MIDI:
// the latency is what the host reports from then on, the channels count from the next
// allocation (never under a block already running with the old tables).
TEST(Vst2HostCallbackTest, AnnouncedLatencyChannelsAndMidiAreTakenIn) {
  Vst2Ptr vst = LoadVst2(kFx);
  void** ins = nullptr;
  void** outs = nullptr;
  ASSERT_EQ(vst->AllocateBuffersEx(&ins, &outs), S_OK);
  AEffect* effect = EffectOf(vst.get());
  // Written straight into the AEffect before announcing, as a plug-in would change its own fields
  // before calling audioMasterIOChanged.
  effect->initialDelay = 64;
  effect->numInputs = effect->numOutputs = 3;
  testing::internal::CaptureStderr();
  EXPECT_EQ(AskHost(vst.get(), audioMasterIOChanged), 1);
  EXPECT_EQ(AskHost(vst.get(), audioMasterWantMidi), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // both known requests
  int32_t latency = 0, ai, ao, ei, eo;
  ASSERT_EQ(vst->GetLatency(&latency), S_OK);
  EXPECT_EQ(latency, 64);
  vst->GetChannelCounts(&ai, &ao, &ei, &eo);
  // The new channel count is not taken while buffers from the old count are allocated.
  EXPECT_EQ(ao, 2);
  // Set to 9 so that reading 0 after the block proves the block wrote silence.
  static_cast<float*>(outs[0])[0] = 9;
  RunBlock2(vst.get());
  EXPECT_EQ(static_cast<float*>(outs[0])[0], 0.0f);  // too few channels in the tables: silence

  vst->FreeBuffers();
  ASSERT_EQ(vst->AllocateBuffersEx(&ins, &outs), S_OK);
  vst->GetChannelCounts(&ai, &ao, &ei, &eo);
  EXPECT_EQ(ai, 3);
  EXPECT_EQ(ao, 3);
  // The synth-less effect now counts one event input as well after reallocation.
  EXPECT_EQ(ei, 1);
  static_cast<float*>(ins[2])[0] = 0.5f;
  RunBlock2(vst.get());
  EXPECT_NE(static_cast<float*>(outs[2])[0], 0.0f);  // the third pair runs through the plug-in
  // Back to the two pairs the test plug-in started with.
  effect->numInputs = effect->numOutputs = 2;
}

TEST(Vst2HostCallbackTest, TwoObjectsEachAnswerTheirOwnPlugin) {
  Vst2Ptr a = LoadVst2(kFx);
  Vst2Ptr b = LoadVst2(kFx);
  b->SetBlockSize(256);
  EXPECT_EQ(AskHost(a.get(), audioMasterGetBlockSize), 512);
  EXPECT_EQ(AskHost(b.get(), audioMasterGetBlockSize), 256);
  // Destroying one object leaves the other's answers as they were.
  a.reset();
  EXPECT_EQ(AskHost(b.get(), audioMasterGetBlockSize), 256);
}

TEST(Vst2ProcessTest, BlocksRunInPlaceWithTimeInfo) {
  Vst2Ptr vst = LoadVst2(kFx);
  // Without buffers a block returns S_OK but the plug-in is not called, as processCalls 0 shows.
  EXPECT_EQ(RunBlock2(vst.get()), S_OK);  // no buffers: nothing runs
  auto* r = Record(vst.get());
  EXPECT_EQ(r->processCalls, 0);
  void **ins = nullptr, **outs = nullptr;
  ASSERT_EQ(vst->AllocateBuffersEx(&ins, &outs), S_OK);
  // Buffers allocated already: a second allocation answers S_FALSE.
  EXPECT_EQ(vst->AllocateBuffers(), S_FALSE);
  for (int k = 0; k < 2; ++k) {
    for (int s = 0; s < 512; ++s) static_cast<float*>(ins[k])[s] = 0.25f;
  }
  // A time field is marked valid only when given: tempo 0 clears kVstTempoValid, and numerator or
  // denominator 0 clears kVstTimeSigValid.
  struct Case {
    float tempo;
    int32_t numerator, denominator;
    int32_t flags;
  } cases[] = {
      {120, 4, 4, kVstTempoValid | kVstTimeSigValid},
      {0, 3, 4, kVstTimeSigValid},
      {90, 0, 4, kVstTempoValid},
      {0, 0, 0, 0},
  };
  int64_t time = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(RunBlock2(vst.get(), c.tempo, c.numerator, c.denominator, time), S_OK);
    EXPECT_EQ(r->lastTime.flags, c.flags) << c.tempo;
    EXPECT_EQ(r->lastTime.tempo, c.tempo);
    // The sample position follows the time handed in, advanced by 512 per block: 0, 512, 1024,
    // 1536.
    EXPECT_EQ(r->lastTime.samplePos, static_cast<double>(time));
    EXPECT_EQ(r->lastTime.sampleRate, 48000.0);
    time += 512;
  }
  EXPECT_EQ(r->processCalls, 4);
  // Input 0.25 at the default gain parameter 0.5, which the plug-in doubles to 1.0.
  EXPECT_FLOAT_EQ(static_cast<float*>(outs[1])[511], 0.25f);  // gain 0.5 * 2
  vst->SetParameter(0, 1.0f);
  // Gain parameter 1.0 doubles to 2, so 0.25 in gives 0.5 out.
  RunBlock2(vst.get());
  EXPECT_FLOAT_EQ(static_cast<float*>(outs[0])[0], 0.5f);
  // Silence and bypass keep the plug-in out of the block.
  vst->SetSilence(1);
  RunBlock2(vst.get());
  EXPECT_EQ(static_cast<float*>(outs[0])[0], 0.0f);
  vst->SetSilence(0);
  vst->SetBypass(1);
  RunBlock2(vst.get());
  EXPECT_EQ(static_cast<float*>(outs[0])[0], 0.25f);
  EXPECT_EQ(r->processCalls, 5);
}

TEST(Vst2ProcessTest, SixtyFourBitBlocksUseDoubleProcessing) {
  Vst2Ptr vst = LoadVst2(kFx, 64);
  void **ins = nullptr, **outs = nullptr;
  ASSERT_EQ(vst->AllocateBuffersEx(&ins, &outs), S_OK);
  static_cast<double*>(ins[0])[3] = 0.125;
  RunBlock2(vst.get());
  auto* r = Record(vst.get());
  // A 64-bit load calls only the double process routine; the sample at frame 3 passes through at
  // unity gain.
  EXPECT_EQ(r->doubleProcessCalls, 1);
  EXPECT_EQ(r->processCalls, 0);
  EXPECT_DOUBLE_EQ(static_cast<double*>(outs[0])[3], 0.125);
}

TEST(Vst2ProcessTest, SetFormatSuspendsFreesAndReallocatesOnlyWhenAsked) {
  Vst2Ptr vst = LoadVst2(kFx);
  ASSERT_EQ(vst->AllocateBuffers(), S_OK);
  auto* r = Record(vst.get());
  const int32_t offs = r->opcodeCount;
  // Last argument 0: the plug-in is switched off and the buffers are freed and not replaced.
  ASSERT_EQ(vst->SetFormat(48000, 512, 32, 0), S_OK);
  void **ins = nullptr, **outs = nullptr;
  vst->GetBuffers(&ins, &outs);
  EXPECT_EQ(ins, nullptr);
  EXPECT_EQ(outs, nullptr);
  // The first call made by the new format is switching the plug-in off.
  EXPECT_EQ(r->opcodes[offs], effMainsChanged);
  EXPECT_EQ(r->lastValue[effMainsChanged], 0);
  // Last argument 1: the format is sent, buffers allocated and the plug-in switched back on.
  ASSERT_EQ(vst->SetFormat(44100, 128, 32, 1), S_OK);
  vst->GetBuffers(&ins, &outs);
  EXPECT_NE(outs, nullptr);
  EXPECT_EQ(r->sampleRate, 44100.0f);
  EXPECT_EQ(r->lastValue[effSetBlockSize], 128);
  EXPECT_EQ(r->lastValue[effMainsChanged], 1);
  // The format went to the plug-in while it was switched off.
  const int32_t rateAt = IndexOf(r, effSetSampleRate, offs);
  // The precision, 0 for float, comes just before the sample rate, both after the switch-off found
  // above.
  EXPECT_EQ(r->opcodes[rateAt - 1], effSetProcessPrecision);
  EXPECT_EQ(r->lastValue[effSetProcessPrecision], 0);
}

TEST(Vst2ProcessTest, QueuedMidiBecomesVstMidiEvents) {
  for (int32_t useOffset : {0, 1}) {
    Vst2Ptr vst = LoadVst2(kSynth);
    RecordingSink* sink = new RecordingSink;
    vst->Advise(sink);
    // Option 1 decides whether each event's note offset reaches the plug-in or is sent as 0.
    vst->SetOption(1, useOffset);
    ASSERT_EQ(vst->AllocateBuffers(), S_OK);
    MIDI records[3] = {};
    // Deltas are from the previous event, so 10, 0, 5 become absolute frames 10, 10, 15.
    const int32_t deltas[3] = {10, 0, 5};
    for (int i = 0; i < 3; ++i) {
      records[i].deltaTime = deltas[i];
      records[i].noteOffset = 7;
      records[i].bytes[0] = 0x90, records[i].bytes[1] = static_cast<uint8_t>(60 + i);
      // A fourth data byte is set so the check below shows the host clears midiData[3].
      records[i].bytes[2] = 100, records[i].bytes[3] = 0x55;
    }
    ASSERT_EQ(vst->AddMidi(records, 3, 0), S_OK);
    MIDI2 ignored[1] = {};
    // A MIDI2 record added under type 2 is accepted but does not reach the plug-in, as the count
    // of 3 shows.
    ASSERT_EQ(vst->AddMidi(ignored, 1, 2), S_OK);
    RunBlock2(vst.get());
    auto* r = Record(vst.get());
    // All events of a block go to the plug-in in one batch.
    ASSERT_EQ(r->eventBatches, 1);
    ASSERT_EQ(r->eventCount, 3);
    const int32_t expected[3] = {10, 10, 15};
    for (int i = 0; i < 3; ++i) {
      const VstMidiEvent& e = r->events[i];
      EXPECT_EQ(e.type, kVstMidiType);
      EXPECT_EQ(e.byteSize, 24);
      EXPECT_EQ(e.deltaFrames, expected[i]);
      EXPECT_EQ(e.noteOffset, useOffset ? 7 : 0);
      EXPECT_EQ(static_cast<uint8_t>(e.midiData[1]), 60 + i);
      EXPECT_EQ(e.midiData[3], 0);
    }
    // The plug-in sent them back: one byte string per event.
    ASSERT_EQ(sink->raw.size(), 3u);
    EXPECT_EQ(sink->raw[2].size(), sizeof(VstMidiEvent));
    // In a VstMidiEvent, midiData starts at byte 24 after six 4-byte fields, so byte 26 is the
    // velocity, 100.
    EXPECT_EQ(static_cast<uint8_t>(sink->raw[2][26]), 100);
    // A block without events sends none.
    RunBlock2(vst.get());
    // The second block had no events, so no further batch was sent.
    EXPECT_EQ(r->eventBatches, 1);
    sink->Release();
  }
}

TEST(Vst2ParameterTest, ReadSetAndFormat) {
  Vst2Ptr vst = LoadVst2(kFx);
  std::vector<ParameterRecord> params;
  ASSERT_EQ(vst->GetParameters(&params), S_OK);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].name, "Gain");
  EXPECT_EQ(params[1].name, "Mix");
  EXPECT_EQ(params[1].id, 1);
  EXPECT_FLOAT_EQ(static_cast<float>(params[1].value), 0.25f);
  EXPECT_TRUE(params[1].native.empty());
  float value = 0;
  // Values are clamped to 0..1: 1.5 reads back 1.0 and -2.0 reads back 0.0.
  EXPECT_EQ(vst->SetParameter(1, 1.5f), S_OK);
  EXPECT_EQ(vst->GetParameter(1, &value), S_OK);
  EXPECT_EQ(value, 1.0f);
  EXPECT_EQ(vst->SetParameter(0, -2.0f), S_OK);
  EXPECT_EQ(vst->GetParameter(0, &value), S_OK);
  EXPECT_EQ(value, 0.0f);
  // Two parameters, ids 0 and 1, so 2 and -1 are out of range.
  EXPECT_EQ(vst->GetParameter(2, &value), E_INVALIDARG);
  EXPECT_EQ(vst->SetParameter(-1, 0.5f), E_INVALIDARG);
  BSTR text;
  EXPECT_EQ(vst->GetParameterText(0, 0.25f, &text), S_OK);
  // The plug-in's text for 0.25, with three decimals.
  EXPECT_EQ(text, "0.250");
  char buffer[128];
  EXPECT_EQ(vst->FormatParameter(0, 1234567890123456789.0f, buffer), S_OK);
  // A value with 19 integer digits gives text of 20 characters.
  EXPECT_EQ(std::strlen(buffer), 20u);
  ASSERT_EQ(vst->SetProgram(2), S_OK);
  int32_t program = 0;
  EXPECT_EQ(vst->GetSelectedUnit(&program), S_OK);
  // The selected program is reported as the selected unit.
  EXPECT_EQ(program, 2);
}

TEST(Vst2ParameterTest, UnloadedObjectRefuses) {
  Vst2Ptr vst = NewVst2();
  float value;
  int32_t n;
  std::vector<ParameterRecord> params;
  std::vector<ProgramRecord> programs;
  void* native = nullptr;
  const int selector = 1;
  EXPECT_EQ(vst->GetParameter(0, &value), E_UNEXPECTED);
  EXPECT_EQ(vst->SetParameter(0, 0), E_UNEXPECTED);
  EXPECT_EQ(vst->GetParameters(&params), E_UNEXPECTED);
  EXPECT_EQ(vst->GetPrograms(&programs), E_UNEXPECTED);
  EXPECT_EQ(vst->GetProgram(&n), E_UNEXPECTED);
  EXPECT_EQ(vst->SetProgram(0), E_UNEXPECTED);
  EXPECT_EQ(vst->CanProcessPrecision(32), E_UNEXPECTED);
  // Unlike most refusals here, latency answers E_FAIL, and a null selector for the native handle
  // answers E_POINTER before the unloaded state matters.
  EXPECT_EQ(vst->GetLatency(&n), E_FAIL);
  EXPECT_EQ(vst->GetNative(&selector, &native), E_NOINTERFACE);
  EXPECT_EQ(vst->GetNative(nullptr, &native), E_POINTER);
  EXPECT_EQ(vst->AllocateBuffers(), E_FAIL);
  // The version is S_OK with 0 even when nothing is loaded.
  EXPECT_EQ(vst->GetVstVersion(&n), S_OK);
  EXPECT_EQ(n, 0);
}

TEST(Vst2StateTest, ChunksAndBankFiles) {
  Vst2Ptr vst = LoadVst2(kFx);
  RecordingSink* sink = new RecordingSink;
  vst->Advise(sink);
  vst->SetParameter(0, 0.75f);
  ByteArray program;
  ASSERT_EQ(vst->GetState(1, &program), S_OK);
  // A program chunk (type 1) of 16 bytes, beginning with the test plug-in's four-byte tag.
  ASSERT_EQ(program.size(), 16u);
  EXPECT_EQ(std::string(program.begin(), program.begin() + 4), "TV2P");
  const auto file = std::filesystem::path(testing::TempDir()) / "tessary_vst2_bank.fxb";
  { std::ofstream(file) << "an older and much longer file that must be replaced whole"; }
  // Mode 0 saves and mode 1 loads; a path writes a file and a byte vector is filled or read
  // instead.
  ASSERT_EQ(vst->PresetFileCmd(nullptr, 0, nullptr, &file), S_OK);
  EXPECT_EQ(std::filesystem::file_size(file), 16u);
  // By now the sink has had exactly one state notification, flag 1.
  EXPECT_EQ(sink->states, std::vector<int32_t>{1});
  // Into a fresh instance, from the file and from bytes.
  Vst2Ptr fresh = LoadVst2(kFx);
  ASSERT_EQ(fresh->PresetFileCmd(nullptr, 1, nullptr, &file), S_OK);
  float value = 0;
  fresh->GetParameter(0, &value);
  EXPECT_EQ(value, 0.75f);
  std::vector<uint8_t> bytes;
  vst->SetParameter(0, 0.125f);
  ASSERT_EQ(vst->PresetFileCmd(nullptr, 0, &bytes, nullptr), S_OK);
  ASSERT_EQ(fresh->PresetFileCmd(nullptr, 1, &bytes, nullptr), S_OK);
  fresh->GetParameter(0, &value);
  EXPECT_EQ(value, 0.125f);
  // No file named, an unreadable file, an empty state, an unknown mode.
  EXPECT_EQ(vst->PresetFileCmd(nullptr, 0, nullptr, nullptr), E_ABORT);
  EXPECT_EQ(vst->PresetFileCmd(nullptr, 1, nullptr, nullptr), E_ABORT);
  const std::filesystem::path missing = "/nonexistent/bank.fxb";
  EXPECT_EQ(vst->PresetFileCmd(nullptr, 1, nullptr, &missing), E_FAIL);
  EXPECT_EQ(vst->PresetFileCmd(nullptr, 0, nullptr, &missing), E_FAIL);
  const ByteArray empty;
  EXPECT_EQ(vst->SetState(0, &empty), E_INVALIDARG);
  EXPECT_EQ(vst->SetState(0, nullptr), E_INVALIDARG);
  // Modes other than 0 and 1 are not implemented.
  EXPECT_EQ(vst->PresetFileCmd(nullptr, 2, &bytes, nullptr), E_NOTIMPL);
  std::filesystem::remove(file);
  sink->Release();
}

TEST(Vst2StateTest, PluginWithoutChunkSavesNothing) {
  Vst2Ptr vst = LoadVst2(kFx);
  // Throwing on the chunk request makes the plug-in's chunk 0 bytes long.
  Record(vst.get())->throwOn = effGetChunk;  // answers 0 bytes
  // Filled in advance so that empty afterwards proves GetState cleared it.
  ByteArray state{1, 2, 3};
  ASSERT_EQ(vst->GetState(0, &state), S_OK);
  EXPECT_TRUE(state.empty());
  const auto file = std::filesystem::path(testing::TempDir()) / "tessary_vst2_none.fxb";
  // Removed first so a file left from an earlier run cannot make the check below pass.
  std::filesystem::remove(file);
  EXPECT_EQ(vst->PresetFileCmd(nullptr, 0, nullptr, &file), S_OK);
  // A zero-byte state saves S_OK but writes no file.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(Vst2EditorTest, AttachAndKeysReachThePlugin) {
  Vst2Ptr vst = LoadVst2(kFx);
  int parent = 0;
  EXPECT_EQ(vst->AttachEditor(&parent), S_OK);
  // A second attach while one is open answers S_FALSE.
  EXPECT_EQ(vst->AttachEditor(&parent), S_FALSE);
  auto* r = Record(vst.get());
  // The plug-in received the parent pointer it was given, unchanged.
  EXPECT_EQ(r->editParent, reinterpret_cast<intptr_t>(&parent));
  vst->KeyDown(65);
  EXPECT_EQ(r->lastValue[effEditKeyDown], 65);
  // A null parent detaches, closing the plug-in's editor exactly once.
  EXPECT_EQ(vst->AttachEditor(nullptr), S_OK);
  EXPECT_EQ(Count(r, effEditClose), 1);
  // The frame needs an X server, which this test does not have.
  unsetenv("DISPLAY");
  EXPECT_EQ(vst->ShowEditor(nullptr, 0, 0), E_FAIL);
}

}  // namespace
}  // namespace plexar
