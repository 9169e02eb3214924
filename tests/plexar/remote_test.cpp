// SPDX-License-Identifier: GPL-3.0-or-later
// Plug-ins in host processes, driven through plexar::VST as Tessary drives them. This program
// is its own host: started with --plugin-host it serves its socket instead of running tests,
// so the host side is built (and checked) the same way as the caller's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "plexar/remote/confine.h"
#include "plexar/remote/host_server.h"
#include "plexar/remote/plugin_host.h"
#include "plexar/remote/remote_vst.h"
#include "plexar/remote/wire.h"
#include "tests/support/temp_folder.h"
#include "view_record.h"

namespace {

using namespace std::chrono_literals;
using plexar::remote::HostKind;
using plexar::remote::RemoteVST;

struct Release {
  void operator()(RemoteVST* vst) const {
    vst->FreeBuffers();
    vst->Unload();
    vst->Release();
  }
};
using RemotePtr = std::unique_ptr<RemoteVST, Release>;

struct Loaded {
  RemotePtr vst;
  void** inputs = nullptr;
  void** outputs = nullptr;
};

Loaded Load(const char* file) {
  Loaded loaded{RemotePtr(new RemoteVST(HostKind::kPlugin)), nullptr, nullptr};
  const std::filesystem::path path = file;
  if (loaded.vst->Load(&path, nullptr, nullptr, 0, 32, 0) != plexar::S_OK) return {};
  loaded.vst->SetFormat(48000, 512, 32, 0);
  loaded.vst->AllocateBuffersEx(&loaded.inputs, &loaded.outputs);
  loaded.vst->Resume(0);
  return loaded;
}

// One block of `level` on both sides; the first output sample.
float Block(Loaded& loaded, float level) {
  for (int k = 0; k < 2; ++k) std::fill_n(static_cast<float*>(loaded.inputs[k]), 512, level);
  loaded.vst->Process(0, 48000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  return static_cast<float*>(loaded.outputs[1])[511];
}

// Waits for the host under `vst` to be found ended.
std::string EndOf(RemoteVST& vst, std::chrono::seconds limit) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    std::string why = vst.EndText();
    if (!why.empty()) return why;
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

TEST(RemoteVstTest, APluginInAHostProcessesNamesAndKeepsItsState) {
  Loaded fx = Load(TESSARY_V2FX_SO);
  ASSERT_TRUE(fx.vst);
  plexar::BSTR name, vendor;
  fx.vst->GetInfo(&name, &vendor);
  EXPECT_EQ(vendor, "Tarnwick Tests");
  std::vector<plexar::ParameterRecord> params;
  ASSERT_EQ(fx.vst->GetParameters(&params), plexar::S_OK);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].name, "Gain");
  EXPECT_FLOAT_EQ(Block(fx, 0.5f), 0.5f);  // Gain 0.5 is unity
  fx.vst->SetParameter(params[0].id, 0.25f);
  EXPECT_FLOAT_EQ(Block(fx, 0.5f), 0.25f);
  plexar::BSTR text;
  EXPECT_EQ(fx.vst->GetParameterText(params[0].id, 0.25f, &text), plexar::S_OK);
  EXPECT_FALSE(text.empty());

  plexar::ByteArray state;
  ASSERT_EQ(fx.vst->GetState(0, &state), plexar::S_OK);
  Loaded fresh = Load(TESSARY_V2FX_SO);
  ASSERT_EQ(fresh.vst->SetState(0, &state), plexar::S_OK);
  EXPECT_FLOAT_EQ(Block(fresh, 0.5f), 0.25f);
}

// A meter's value comes back with the block that made it, latency is asked of the running
// plug-in, and unloading switches the plug-in off and terminates it before its host ends.
TEST(RemoteVstTest, MetersComeBackWithTheBlockAndUnloadSwitchesThePluginOff) {
  const auto log = std::filesystem::temp_directory_path() / ("tessary-remote-calls-" + std::to_string(getpid()));
  std::filesystem::remove(log);
  setenv("TESSARY_CALL_LOG", log.c_str(), 1);  // hosts started from now on inherit it
  Loaded meter = Load(TESSARY_METER_SO);
  unsetenv("TESSARY_CALL_LOG");
  ASSERT_TRUE(meter.vst);
  const auto level = static_cast<int32_t>(plexar::testplug::kLevelId);
  float value = -1;
  EXPECT_EQ(meter.vst->GetOutputValue(level, &value), plexar::S_FALSE);
  Block(meter, 0.5f);
  ASSERT_EQ(meter.vst->GetOutputValue(level, &value), plexar::S_OK);
  EXPECT_FLOAT_EQ(value, 0.5f);
  ASSERT_EQ(meter.vst->GetParameter(level, &value), plexar::S_OK);
  EXPECT_FLOAT_EQ(value, 0.5f);
  int32_t latency = 0;
  ASSERT_EQ(meter.vst->GetLatency(&latency), plexar::S_OK);
  EXPECT_EQ(latency, 7);
  meter.vst.reset();

  std::ifstream in(log);
  std::string pid, word, calls, firstPid;
  while (in >> pid >> word) {
    if (firstPid.empty()) firstPid = pid;
    EXPECT_EQ(pid, firstPid);  // all in the one host
    calls += (calls.empty() ? "" : " ") + word;
  }
  EXPECT_NE(firstPid, std::to_string(getpid()));
  // Its own controller: initialized and terminated twice.
  EXPECT_EQ(calls, "init setup init active1 processing1 process processing0 active0 term term");
  std::filesystem::remove(log);
}

// MIDI events cross with their block, at their frame: bounded in number and in place, and
// dropped, not held, while the entry is bypassed.
TEST(RemoteVstTest, MidiEventsGoWithTheirBlock) {
  const auto log = std::filesystem::temp_directory_path() / ("tessary-remote-notes-" + std::to_string(getpid()));
  std::filesystem::remove(log);
  setenv("TESSARY_CALL_LOG", log.c_str(), 1);
  Loaded synth = Load(TESSARY_SYNTH_SO);
  unsetenv("TESSARY_CALL_LOG");
  ASSERT_TRUE(synth.vst);
  auto note = [](int32_t delta, uint8_t status, uint8_t pitch, uint8_t velocity) {
    plexar::MIDI m{};
    m.deltaTime = delta;
    m.bytes[0] = status, m.bytes[1] = pitch, m.bytes[2] = velocity;
    return m;
  };
  // Deltas 5, 0, 3, 2, then one that lands past the block's end.
  plexar::MIDI first[5] = {note(5, 0x90, 60, 100), note(0, 0x90, 61, 0), note(3, 0xB0, 64, 127),
                           note(2, 0x80, 62, 0), note(900, 0x90, 63, 1)};
  ASSERT_EQ(synth.vst->AddMidi(first, 5, 0), plexar::S_OK);
  synth.vst->Process(0, 48000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  // More than a block carries: the first ones go.
  std::vector<plexar::MIDI> flood;
  for (int i = 0; i < 300; ++i) flood.push_back(note(i < 1 ? 1 : 0, 0x90, static_cast<uint8_t>(i % 128), 1));
  ASSERT_EQ(synth.vst->AddMidi(flood.data(), 300, 0), plexar::S_OK);
  synth.vst->Process(0, 48000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  plexar::MIDI late = note(0, 0x90, 70, 1);
  ASSERT_EQ(synth.vst->AddMidi(&late, 1, 0), plexar::S_OK);
  synth.vst->SetBypass(1);
  synth.vst->Process(0, 48000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  synth.vst->SetBypass(0);
  synth.vst->Process(0, 48000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  synth.vst.reset();

  std::ifstream in(log);
  std::string pid, word, notes;
  size_t flooded = 0;
  while (in >> pid >> word) {
    if (word.ends_with("@1") && word.starts_with("on")) ++flooded;
    else if (word.starts_with("on") || word.starts_with("off")) notes += (notes.empty() ? "" : " ") + word;
  }
  EXPECT_EQ(notes, "on60@5 off61@5 off62@10 on63@511");
  EXPECT_EQ(flooded, plexar::remote::kMaxBlockEvents);
  std::filesystem::remove(log);
}

TEST(RemoteVstTest, ACrashPassesAudioDryAndReloadBringsBackTheValues) {
  Loaded fx = Load(TESSARY_V2CRASH_SO);
  ASSERT_TRUE(fx.vst);
  fx.vst->SetParameter(0, 0.25f);
  EXPECT_FLOAT_EQ(Block(fx, 0.1f), 0.05f);
  EXPECT_FLOAT_EQ(Block(fx, 0.95f), 0.95f);  // the host died on it: dry
  EXPECT_EQ(EndOf(*fx.vst, 5s), "crashed (SIGSEGV)");
  EXPECT_TRUE(fx.vst->EndedMidBlock());
  EXPECT_FLOAT_EQ(Block(fx, 0.3f), 0.3f);
  ASSERT_EQ(fx.vst->Reload(), plexar::S_OK);
  EXPECT_EQ(fx.vst->EndText(), "");
  EXPECT_FLOAT_EQ(Block(fx, 0.1f), 0.05f);
}

TEST(RemoteVstTest, AHungPluginIsPlayedDryAndEndedWithinSeconds) {
  Loaded fx = Load(TESSARY_V2HANG_SO);
  ASSERT_TRUE(fx.vst);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FLOAT_EQ(Block(fx, 0.95f), 0.95f);
  // No more blocks come, yet the host is ended.
  EXPECT_EQ(EndOf(*fx.vst, 10s), "stopped responding");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FLOAT_EQ(Block(fx, 0.4f), 0.4f);
}

// Whether this process may take real-time priority, as its hosts may then too.
bool RealTimeAllowed() {
  sched_param normal{}, realTime{};
  realTime.sched_priority = 10;
  if (sched_setscheduler(0, SCHED_FIFO, &realTime) != 0) return false;
  sched_setscheduler(0, SCHED_OTHER, &normal);
  return true;
}

TEST(RemoteVstTest, APluginThatKeepsTheProcessorAtRealTimePriorityIsEnded) {
  if (!RealTimeAllowed()) GTEST_SKIP() << "no real-time priority for this user";
  Loaded fx = Load(TESSARY_V2SPIN_SO);
  ASSERT_TRUE(fx.vst);
  fx.vst->SetParameter(0, 0.25f);
  EXPECT_FLOAT_EQ(Block(fx, 0.5f), 0.25f);
  // It raises its thread and spins: the host's limit on real-time time ends it.
  EXPECT_FLOAT_EQ(Block(fx, 0.95f), 0.95f);
  EXPECT_EQ(EndOf(*fx.vst, 10s), "was ended for keeping the processor (SIGXCPU)");
  EXPECT_FLOAT_EQ(Block(fx, 0.4f), 0.4f);
}

TEST(RemoteVstTest, APluginThatCrashesWhileCreatedLeavesNothingLoaded) {
  RemotePtr vst(new RemoteVST(HostKind::kPlugin));
  const std::filesystem::path path = TESSARY_V2CRASHATCREATION_SO;
  EXPECT_LT(vst->Load(&path, nullptr, nullptr, 0, 32, 0), 0);
  EXPECT_EQ(vst->EndText(), "crashed (SIGSEGV)");
  EXPECT_EQ(vst->LoadFailure(), "crashed (SIGSEGV)");
  const std::filesystem::path missing = "/nonexistent/plugin.so";
  RemotePtr other(new RemoteVST(HostKind::kPlugin));
  EXPECT_LT(other->Load(&missing, nullptr, nullptr, 0, 32, 0), 0);
  // The host's own reason comes back, as the loader gave it.
  EXPECT_EQ(other->LoadFailure().rfind("could not be opened: /nonexistent/plugin.so: ", 0), 0u)
      << other->LoadFailure();
}

TEST(RemoteVstTest, HostsCannotSignalOrReachOthersOrLiftTheirLimits) {
  // Checked from the host's side of the wire: the test plug-in cannot, but the filter
  // is what any plug-in gets, so a confined child of this program stands in for one.
  pid_t child = fork();
  if (child == 0) {
    plexar::remote::Confine({});
    const bool killRefused = kill(getppid(), 0) != 0 && errno == EPERM;
    const bool netRefused = socket(AF_INET, SOCK_STREAM, 0) < 0 && errno == EACCES;
    const bool localAllowed = socket(AF_UNIX, SOCK_STREAM, 0) >= 0;
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    const bool limitKept = setrlimit(RLIMIT_RTTIME, &unlimited) != 0 && errno == EPERM &&
                           prlimit(0, RLIMIT_DATA, &unlimited, nullptr) != 0;
    rlimit current{};
    const bool limitReadable = getrlimit(RLIMIT_RTTIME, &current) == 0 && current.rlim_max != RLIM_INFINITY;
    _exit(killRefused && netRefused && localAllowed && limitKept && limitReadable ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(RemoteVstTest, AConfinedEngineReadsOnlyWhatItWasGiven) {
  if (syscall(SYS_landlock_create_ruleset, nullptr, 0, 1) < 1) GTEST_SKIP() << "no Landlock here";
  const std::string secret = std::filesystem::temp_directory_path() / "tessary-remote-secret";
  std::ofstream(secret) << "424242";
  pid_t child = fork();
  if (child == 0) {
    plexar::remote::Confinement rules;
    rules.readable = {"/usr", "/lib", "/lib64"};
    plexar::remote::Confine(rules);
    const bool secretRefused = open(secret.c_str(), O_RDONLY) < 0 && errno == EACCES;
    const bool writeRefused = open("/usr/tessary-no", O_CREAT | O_WRONLY, 0600) < 0;
    const bool libraryRead = open("/usr/share/faust/stdfaust.lib", O_RDONLY) >= 0;
    _exit(secretRefused && writeRefused && libraryRead ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::filesystem::remove(secret);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--plugin-host") == 0) {
    plexar::remote::ConfinePluginHost();
    return plexar::remote::ServeHost(3, nullptr);
  }
  // The hosts' state folders go here, not into the home of whoever runs the tests; and not
  // into the temporary folder, which the hosts could then not be given.
  test_support::TemporaryFolder data(TESSARY_HOST_RUNS);
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  plexar::remote::SetHostProgram("/proc/self/exe");
  // Sanitized builds on a busy machine may miss four block periods now and then; a miss
  // would pass a block dry and make the levels below lie.
  setenv("TESSARY_BLOCK_DEADLINE_MS", "500", 1);
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  plexar::remote::ShutdownHosts();
  return result;
}
