// SPDX-License-Identifier: GPL-3.0-or-later
// Loading, processing, state and presets through plexar::VST3 with the test gain module.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "plexar/vst3/preset_file.h"
#include "plexar/vst3/processing.h"
#include "vst3_test_support.h"

namespace plexar {
namespace {

using vst3::IComponent;

// Loads the bundle path and checks what the host reads back right after load: class info, buses,
// parameters, latency and programs.
TEST(Vst3HostTest, LoadsTheGainBundleAndDescribesIt) {
  VstPtr vst = LoadVst3(TESSARY_GAIN_BUNDLE);
  BSTR name, vendor, sub;
  vst->GetInfo(&name, &vendor);
  vst->GetSubCategories(&sub);
  EXPECT_EQ(name, "TessaryGain");
  EXPECT_EQ(vendor, "Tessary Tests");
  EXPECT_EQ(sub, "Fx|Dynamics");
  int32_t version = 0;
  vst->GetVstVersion(&version);
  EXPECT_EQ(version, 3714);
  int32_t ai, ao, ei, eo;
  vst->GetChannelCounts(&ai, &ao, &ei, &eo);
  // Three audio inputs: the two main-bus channels plus the side-chain, matching the three names
  // read below.
  EXPECT_EQ(ai, 3);
  EXPECT_EQ(ao, 2);
  EXPECT_EQ(ei, 0);  // "Fx" hides the declared event input
  EXPECT_EQ(eo, 0);
  BstrArray names;
  vst->GetNames(kAudioInputNames, &names);
  EXPECT_EQ(names, (BstrArray{"Main In", "Main In", "Side"}));

  // Probe reaches the test module's own record of the calls it received, so the checks below see
  // what the host did during load rather than what it reports.
  auto probe = Probe(vst.get());
  ASSERT_TRUE(probe);
  auto* rec = probe->Record();
  EXPECT_TRUE(rec->hostNameTarnwick);
  EXPECT_EQ(rec->initializeCalls, 2);  // its own controller is initialized again
  EXPECT_EQ(rec->setupCalls, 1);
  // Load sets up the processor once with a 512-sample block at 48 kHz, which is why the SetFormat
  // test below sees the same format as no change.
  EXPECT_EQ(rec->lastSetup.maxSamplesPerBlock, 512);
  EXPECT_EQ(rec->lastSetup.sampleRate, 48000.0);
  EXPECT_EQ(rec->componentStates, 1);
  EXPECT_EQ(rec->componentStateGain, 0.5);

  std::vector<ParameterRecord> params;
  ASSERT_EQ(vst->GetParameters(&params), S_OK);
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].name, "Gain");
  EXPECT_EQ(params[0].shortName, "G");
  EXPECT_EQ(params[0].value, 0.5);
  // The native field carries the raw ParameterInfo bytes, so its size equals that struct.
  EXPECT_EQ(params[0].native.size(), sizeof(vst3::ParameterInfo));
  BSTR text;
  // Text and formatting go through the plug-in's own mapping: normalized 0.25 shows as 0.50 x and
  // 1.0 as 2.00 x, so the gain is twice the normalized value.
  ASSERT_EQ(vst->GetParameterText(0, 0.25f, &text), S_OK);
  EXPECT_EQ(text, "0.50 x");
  char buffer[128];
  EXPECT_EQ(vst->FormatParameter(0, 1.0f, buffer), S_OK);
  EXPECT_STREQ(buffer, "2.00 x");
  int32_t latency = 0;
  EXPECT_EQ(vst->GetLatency(&latency), S_OK);
  EXPECT_EQ(latency, 7);
  // Only 32-bit sample precision is accepted; 64 and any other width fail.
  EXPECT_EQ(vst->CanProcessPrecision(32), S_OK);
  EXPECT_EQ(vst->CanProcessPrecision(64), E_FAIL);
  EXPECT_EQ(vst->CanProcessPrecision(16), E_FAIL);
  std::vector<ProgramRecord> programs;
  ASSERT_EQ(vst->GetPrograms(&programs), S_OK);
  EXPECT_EQ(programs.size(), 1u);  // no units and no presets: one empty record
}

// Runs whole blocks through the buffers the host allocated and checks samples, the process context
// and parameter delivery.
TEST(Vst3HostTest, ProcessesInPlaceWithSideChainAndParameterChanges) {
  VstPtr vst = LoadVst3(TESSARY_GAIN_SO);
  ASSERT_EQ(vst->Resume(0), S_OK);
  void** ins = nullptr;
  void** outs = nullptr;
  ASSERT_EQ(vst->AllocateBuffersEx(&ins, &outs), S_OK);
  auto in = [&](int k) { return static_cast<float*>(ins[k]); };
  auto out = [&](int k) { return static_cast<float*>(outs[k]); };
  // Main channels carry 1 and 2 and the side-chain 0.5 over the whole 512-sample block.
  for (int s = 0; s < 512; ++s) in(0)[s] = 1.0f, in(1)[s] = 2.0f, in(2)[s] = 0.5f;
  // The second argument is the tempo handed to the block, checked as lastTempo below.
  ASSERT_EQ(RunBlock(vst.get(), 133), S_OK);
  EXPECT_FLOAT_EQ(out(0)[0], 1.5f);    // (main + side) at unity gain
  EXPECT_FLOAT_EQ(out(1)[511], 2.5f);
  auto* rec = Probe(vst.get())->Record();
  EXPECT_EQ(rec->lastTempo, 133.0);
  EXPECT_EQ(rec->tailCalls, 1);
  EXPECT_EQ(rec->parameterChangeBlocks, 0);

  ASSERT_EQ(vst->SetParameter(0, 7.0f), S_OK);  // clamped to 1
  RunBlock(vst.get());
  EXPECT_EQ(rec->parameterChangeBlocks, 1);
  EXPECT_EQ(rec->lastChangeValue, 1.0);
  // With the gain at normalized 1, that is 2.00 x, the first output is (1 + 0.5) * 2 = 3.0.
  EXPECT_FLOAT_EQ(out(0)[3], 3.0f);
  RunBlock(vst.get());
  EXPECT_EQ(rec->parameterChangeBlocks, 1);  // a change is delivered once

  RunBlock(vst.get(), 120, 0);  // no sample rate: no context for this block
  EXPECT_TRUE(rec->lastContextNull);
  RunBlock(vst.get());
  EXPECT_FALSE(rec->lastContextNull);

  // With bypass on, the outputs equal the main inputs and the side-chain no longer adds: 1 and 2
  // instead of 1.5 and 2.5.
  vst->SetBypass(1);
  RunBlock(vst.get());
  EXPECT_FLOAT_EQ(out(0)[0], 1.0f);
  EXPECT_FLOAT_EQ(out(1)[0], 2.0f);
  // With silence on, the outputs are zeroed and the plug-in's process is not called, so
  // processCalls stays where it was.
  vst->SetSilence(1);
  int before = rec->processCalls;
  RunBlock(vst.get());
  EXPECT_EQ(out(0)[0], 0.0f);
  EXPECT_EQ(rec->processCalls, before);
}

// SetFormat compares the requested rate, block size and precision with the current ones and sets
// the processor up again only when something differs.
TEST(Vst3HostTest, SetFormatChangesOnlyWhatDiffers) {
  VstPtr vst = LoadVst3(TESSARY_GAIN_SO);
  auto probe = Probe(vst.get());
  auto* rec = probe->Record();
  ASSERT_EQ(vst->AllocateBuffers(), S_OK);
  // Same rate, block and precision as at load: S_FALSE and no second setup.
  EXPECT_EQ(vst->SetFormat(48000, 512, 32, 1), S_FALSE);
  EXPECT_EQ(rec->setupCalls, 1);
  void** before = nullptr;
  void** unused = nullptr;
  vst->GetBuffers(&before, &unused);
  ASSERT_EQ(vst->SetFormat(44100, 256, 32, 1), S_OK);
  EXPECT_EQ(rec->lastSetup.maxSamplesPerBlock, 256);
  EXPECT_EQ(rec->lastSetup.sampleRate, 44100.0);
  void** ins = nullptr;
  void** outs = nullptr;
  vst->GetBuffers(&ins, &outs);
  ASSERT_NE(ins, nullptr);
  // The output array sits at a distance past the input array that scales with the 3 inputs, the
  // new 256-sample block and 4-byte floats, which shows the buffers were rebuilt for the new size.
  EXPECT_EQ(static_cast<uint8_t*>(static_cast<void*>(outs)) - static_cast<uint8_t*>(static_cast<void*>(ins)),
            8 * 3 * 256 * 4);
  ASSERT_EQ(vst->SetFormat(44100, 256, 64, 0), E_FAIL);  // the module cannot do 64-bit
  vst->GetBuffers(&ins, &outs);
  EXPECT_EQ(ins, nullptr);  // allocate flag 0: freed, not rebuilt
}

// Set up only while inactive, active before processing, processing off before inactive, and
// blocks only while processing: the order the VST 3 interfaces require, through every
// operation that moves the component.
TEST(Vst3HostTest, TheComponentGoesUpAndDownInTheInterfacesOrder) {
  void* held = dlopen(TESSARY_SPLIT_SO, RTLD_NOW | RTLD_LOCAL);  // the record outlives Unload
  ASSERT_NE(held, nullptr);
  VstPtr vst = LoadVst3(TESSARY_SPLIT_SO);
  auto probe = Probe(vst.get());
  ASSERT_TRUE(probe);
  // calls is a reference into the module's record and keeps growing; each step reads only the part
  // appended since the previous step.
  const std::string& calls = probe->Record()->calls;
  VST* v = vst.get();
  // One lifecycle step: a label for failures, the host calls to make, and the space-separated
  // plug-in calls they must add.
  struct Step {
    const char* what;
    std::function<void()> run;
    const char* calls;
  } steps[] = {
      {"load", [] {}, "init setup active1 processing1"},
      {"blocks", [v] { v->AllocateBuffers(), RunBlock(v), RunBlock(v); }, "process"},
      {"resume while running", [v] { v->Resume(0); }, ""},
      {"suspend", [v] { v->Suspend(0), RunBlock(v); }, "processing0 active0"},
      {"resume", [v] { v->Resume(0), RunBlock(v); }, "active1 processing1 process"},
      {"new format", [v] { v->SetFormat(44100, 256, 32, 1); }, "processing0 active0 setup active1 processing1"},
      {"rate stored without buffers",
       [v] { v->FreeBuffers(), v->SetSampleRate(96000), v->AllocateBuffers(); },
       "processing0 active0 setup active1 processing1"},
      {"suspend and resume all", [v] { v->Suspend(1), v->Resume(1); },
       "processing0 active0 setup active1 processing1"},
      {"unload", [v] { v->Unload(); }, "processing0 active0 term"},
  };
  size_t seen = 0;
  for (const Step& step : steps) {
    step.run();
    // The record separates entries with spaces, so appended text starts with one unless the record
    // was empty; dropping it lets a step that added nothing compare equal to "".
    std::string added = calls.substr(seen);
    if (!added.empty() && added[0] == ' ') added.erase(0, 1);
    EXPECT_EQ(added, step.calls) << step.what;
    seen = calls.size();
  }
  // The rate set while buffers were freed was applied by the setup that followed rather than lost.
  EXPECT_EQ(probe->Record()->lastSetup.sampleRate, 96000.0);
  // The probe is released while the extra handle still keeps the module open, and only then is
  // that handle closed.
  probe.reset();
  dlclose(held);
}

// Saves the state, changes the gain, restores it, then feeds hand-built part images and malformed
// inputs to SetState.
TEST(Vst3HostTest, StateRoundTripsAsPresetImageAndAsSizedParts) {
  VstPtr vst = LoadVst3(TESSARY_GAIN_SO);
  vst->AllocateBuffers();
  ByteArray saved;
  ASSERT_EQ(vst->GetState(0, &saved), S_OK);
  // The image starts with the four-byte "VST3" tag and has the 32-character class id text at bytes
  // 8 to 40.
  ASSERT_GE(saved.size(), 48u);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "VST3");
  EXPECT_EQ(std::string(saved.begin() + 8, saved.begin() + 40), vst3::UidToText(IComponent::iid.data()));

  // Set, run a block and read back 0.9; restoring the saved image then brings the load-time 0.5
  // back.
  vst->SetParameter(0, 0.9f);
  RunBlock(vst.get());
  float value = 0;
  vst->GetParameter(0, &value);
  EXPECT_FLOAT_EQ(value, 0.9f);
  ASSERT_EQ(vst->SetState(0, &saved), S_OK);
  vst->GetParameter(0, &value);
  EXPECT_FLOAT_EQ(value, 0.5f);

  // Component part (a double), then a controller part: empty parts are not handed on, a
  // part the controller cannot read is refused after the component took its own.
  struct Case {
    double gain;
    size_t controllerBytes;
    HRESULT result;
  } cases[] = {{0.125, 0, S_OK}, {0.375, 4, E_FAIL}};
  for (const Case& c : cases) {
    // A parts image is an 8-byte size, the component part, another 8-byte size, then the
    // controller part; only the low byte of each size is written. The second case is 8 + 8 + 8 + 4
    // = 28 bytes with sizes 8 and 4.
    ByteArray parts(8 + 8 + 8 + c.controllerBytes, 0);
    parts[0] = 8;
    std::memcpy(parts.data() + 8, &c.gain, 8);
    parts[16] = static_cast<uint8_t>(c.controllerBytes);
    EXPECT_EQ(vst->SetState(0, &parts), c.result) << c.controllerBytes;
    vst->GetParameter(0, &value);
    // In both cases the component gain is taken, even where the controller part makes the call
    // fail.
    EXPECT_FLOAT_EQ(value, static_cast<float>(c.gain));
  }

  ByteArray lower = saved;
  std::memcpy(lower.data(), "vst3", 4);
  EXPECT_EQ(vst->SetState(0, &lower), E_FAIL);  // read as a preset image, not as parts
  ByteArray ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Ten bytes fit neither form and are refused as invalid, as is a null array.
  EXPECT_EQ(vst->SetState(0, &ten), E_INVALIDARG);
  EXPECT_EQ(vst->SetState(0, nullptr), E_INVALIDARG);
}

// Fixture pointing HOME at a per-process temporary directory so the preset folder scan sees only
// files the test writes; TearDown puts the old value back.
class Vst3PresetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() / ("plexar-home-" + std::to_string(getpid()));
    std::filesystem::remove_all(home_);
    const char* old = std::getenv("HOME");
    // An unset HOME is restored as an empty string, not unset again.
    oldHome_ = old ? old : "";
    setenv("HOME", home_.c_str(), 1);
    // The scan folder is built from the vendor and plug-in names the gain module reports.
    folder_ = home_ / ".vst3" / "presets" / "Tessary Tests" / "TessaryGain";
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    setenv("HOME", oldHome_.c_str(), 1);
    std::filesystem::remove_all(home_);
  }
  std::filesystem::path home_, folder_;
  std::string oldHome_;
};

TEST_F(Vst3PresetTest, SavedPresetReloadsAndOwnClassIdOnlyLoadsThroughTheFolderScan) {
  std::filesystem::path file = home_ / "saved.vstpreset";
  {
    VstPtr vst = LoadVst3(TESSARY_GAIN_SO);
    // Command 0 saves and 1 loads; saving without a file path aborts and command 2 is not
    // implemented.
    EXPECT_EQ(vst->PresetFileCmd(nullptr, 0, nullptr, nullptr), E_ABORT);
    EXPECT_EQ(vst->PresetFileCmd(nullptr, 2, nullptr, &file), E_NOTIMPL);
    ASSERT_EQ(vst->SetState(0, nullptr), E_INVALIDARG);
    vst->SetParameter(0, 0.75f);
    vst->AllocateBuffers();
    RunBlock(vst.get());
    // Saving captures 0.75; loading after moving to 0.1 must bring 0.75 back.
    ASSERT_EQ(vst->PresetFileCmd(nullptr, 0, nullptr, &file), S_OK);
    vst->SetParameter(0, 0.1f);
    RunBlock(vst.get());
    ASSERT_EQ(vst->PresetFileCmd(nullptr, 1, nullptr, &file), S_OK);
    float value = 0;
    vst->GetParameter(0, &value);
    EXPECT_FLOAT_EQ(value, 0.75f);
    std::filesystem::path missing = home_ / "missing.vstpreset";
    // A file that does not exist fails to load.
    EXPECT_EQ(vst->PresetFileCmd(nullptr, 1, nullptr, &missing), E_FAIL);

    // The same preset naming the plug-in's own class.
    vst3::PClassInfo info{};
    void* native = nullptr;
    // GetNative hands out the module's factory; Adopt takes over the reference it returned.
    ASSERT_EQ(vst->GetNative(vst3::IPluginFactory::iid.data(), &native), S_OK);
    auto factory = vst3::Ref<vst3::IPluginFactory>::Adopt(static_cast<vst3::IPluginFactory*>(native));
    factory->getClassInfo(0, &info);
    std::vector<uint8_t> comp(8);
    double g = 0.3;
    std::memcpy(comp.data(), &g, 8);
    std::vector<uint8_t> cont = comp;
    // A preset image whose component and controller parts both hold the gain 0.3, naming class 0
    // of the factory.
    auto own = vst3::BuildPreset(info.cid, comp, &cont);
    // Loaded from memory through PresetFileCmd this image is refused, yet the same bytes load as a
    // program from the folder below.
    EXPECT_EQ(vst->PresetFileCmd(nullptr, 1, &own, nullptr), E_FAIL);
    std::ofstream(folder_ / "Warm Pad.VSTPRESET", std::ios::binary)
        .write(reinterpret_cast<const char*>(own.data()), static_cast<std::streamsize>(own.size()));
    // A file that is not a preset must not become a program.
    std::ofstream(folder_ / "notes.txt") << "not a preset";
  }
  // A fresh load scans the folder: only the upper-case .VSTPRESET file is listed, named by its
  // stem in lower case.
  VstPtr vst = LoadVst3(TESSARY_GAIN_SO);
  std::vector<ProgramRecord> programs;
  ASSERT_EQ(vst->GetPrograms(&programs), S_OK);
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0].name, "warm pad");
  EXPECT_EQ(programs[0].local_file, folder_ / "Warm Pad.VSTPRESET");
  ASSERT_EQ(vst->SetProgram(0), S_OK);
  float value = 0;
  vst->GetParameter(0, &value);
  EXPECT_FLOAT_EQ(value, 0.3f);
  // Only one program exists, so index 1 fails.
  EXPECT_EQ(vst->SetProgram(1), E_FAIL);
}

// Each failed Load returns its own code and leaves the object able to load later.
TEST(Vst3HostTest, LoadFailuresLeaveAReusableObject) {
  VstPtr vst = NewVst3();
  std::filesystem::path missing = "/nonexistent/Nothing.vst3";
  EXPECT_EQ(vst->Load(nullptr, nullptr, nullptr, 0, 32, 0), E_INVALIDARG);
  EXPECT_EQ(vst->Load(&missing, nullptr, nullptr, 0, 32, 0), E_FAIL);
  std::filesystem::path notPlugin = "libm.so.6";
  // libm loads as a library but has no plug-in factory.
  EXPECT_EQ(vst->Load(&notPlugin, nullptr, nullptr, 0, 32, 0), E_NOINTERFACE);
  std::filesystem::path gain = TESSARY_GAIN_SO;
  EXPECT_EQ(vst->Load(&gain, nullptr, nullptr, 0, 64, 0), E_FAIL);  // no 64-bit processing
  EXPECT_EQ(vst->Load(&gain, nullptr, nullptr, 0, 32, 0), S_OK);
  // Loading the same module again while it is loaded returns S_FALSE.
  EXPECT_EQ(vst->Load(&gain, nullptr, nullptr, 0, 32, 0), S_FALSE);
  float value = 0;
  EXPECT_EQ(vst->Unload(), S_OK);
  // After Unload, calls that need a plug-in return E_UNEXPECTED.
  EXPECT_EQ(vst->GetParameter(0, &value), E_UNEXPECTED);
  EXPECT_EQ(vst->Load(&gain, nullptr, nullptr, 0, 32, 0), S_OK);
}

// A module handle and entry point passed in by the caller are used without Unload or destruction
// closing the handle.
TEST(Vst3HostTest, CallerSuppliedModuleStaysLoaded) {
  void* module = dlopen(TESSARY_GAIN_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr);
  void* entry = dlsym(module, "GetPluginFactory");
  {
    VstPtr vst = NewVst3();
    // The path only names the module here; the handle and entry point do the loading.
    std::filesystem::path path = "engine";
    ASSERT_EQ(vst->Load(&path, module, entry, 0, 32, 0), S_OK);
    vst->Unload();
  }
  // Still ours to use and close.
  EXPECT_NE(dlsym(module, "GetPluginFactory"), nullptr);
  dlclose(module);
}

// A negative class index makes Load return the number of audio module classes instead of loading
// one.
TEST(Vst3HostTest, ClassIndexPicksAmongAudioModuleClasses) {
  VstPtr vst = NewVst3();
  std::filesystem::path multi = TESSARY_MULTI_SO;
  EXPECT_EQ(vst->Load(&multi, nullptr, nullptr, 0, 32, -1), 2);
  EXPECT_EQ(vst->Load(&multi, nullptr, nullptr, 0, 32, 0), S_FALSE);  // module stays open
  ASSERT_EQ(vst->Load(&multi, nullptr, nullptr, 0, 32, 2), S_OK);
  BSTR name;
  vst->GetInfo(&name, nullptr);
  EXPECT_EQ(name, "Beta");
  struct Case { int32_t index; const char* name; };
  // Indexes 5, 1 and 0 all give "Alpha", while 2 gave "Beta" above.
  for (Case c : {Case{5, "Alpha"}, Case{1, "Alpha"}, Case{0, "Alpha"}}) {
    VstPtr other = LoadVst3(multi, c.index);
    other->GetInfo(&name, nullptr);
    EXPECT_EQ(name, c.name) << c.index;
  }
}

}  // namespace
}  // namespace plexar
