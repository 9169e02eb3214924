// SPDX-License-Identifier: GPL-3.0-or-later
// Every VST file of Debian's plug-in packages, loaded, fed noise and unloaded in this process
// and in a plug-in host; and what some of them show of the host's rules: the same sound in
// both formats, meters read back, a library that is no plug-in refused with its reason.
// Tests are skipped for packages that are not installed. This program is its own plug-in
// host (--plugin-host) and tries one file in a child of its own (--sweep FILE), so that a
// file that crashes costs only its own row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "plexar/remote/confine.h"
#include "plexar/remote/host_process.h"
#include "plexar/remote/host_server.h"
#include "plexar/remote/plugin_host.h"
#include "plexar/remote/remote_vst.h"
#include "plexar/vst.h"
#include "tests/support/temp_folder.h"
#include "xvfb_display.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

extern char** environ;

namespace plexar {
namespace {

namespace fs = std::filesystem;
using remote::HostKind;
using remote::RemoteVST;

const char* const kPackages[] = {"dpf-plugins-vst",      "dragonfly-reverb-vst", "iem-plugin-suite-vst",
                                 "lsp-plugins-vst",      "zam-plugins",          "zynaddsubfx-vst"};
// LSP's plug-ins share this library; it has no entry point of its own.
constexpr char kLspCore[] = "/usr/lib/vst/lsp-plugins/lsp-plugins-vst2-1.2.5.so";
constexpr int kFrames = 512;

struct Releaser {
  void operator()(VST* vst) const {
    vst->FreeBuffers();
    vst->Unload();
    vst->Release();
  }
};
using Plugin = std::unique_ptr<VST, Releaser>;

// The VST 3 host first; a file without a VST 3 factory as VST 2, as Tessary loads it.
// What the plug-ins allocate for good while they load is theirs, not counted as our leak.
Plugin LoadHere(const fs::path& file, std::string* why) {
#ifdef __SANITIZE_ADDRESS__
  __lsan::ScopedDisabler pluginsOwn;
#endif
  VST* vst = nullptr;
  CreateVst3(nullptr, &vst);
  HRESULT hr = vst->Load(&file, nullptr, nullptr, 0, 32, 0);
  *why = vst->LoadError();
  if (hr == E_NOINTERFACE) {
    vst->Release();
    CreateVst2(nullptr, &vst);
    hr = vst->Load(&file, nullptr, nullptr, 0, 32, 0);
    if (why->empty()) *why = vst->LoadError();
  }
  if (hr == S_OK) return Plugin(vst);
  vst->Release();
  return nullptr;
}

Plugin LoadInHost(const fs::path& file, std::string* why) {
  auto* vst = new RemoteVST(HostKind::kPlugin);
  if (vst->Load(&file, nullptr, nullptr, 0, 32, 0) == S_OK) return Plugin(vst);
  *why = vst->LoadFailure();
  vst->Release();
  return nullptr;
}

/// A loaded plug-in with buffers, fed the same noise on every run.
struct Running {
  Plugin vst;
  void** ins = nullptr;
  void** outs = nullptr;
  int32_t inputs = 0, outputs = 0;
  uint32_t seed = 12345;

  explicit Running(Plugin loaded) : vst(std::move(loaded)) {
    if (!vst) return;
    vst->SetFormat(48000, kFrames, 32, 0);
    vst->AllocateBuffersEx(&ins, &outs);
    int32_t eventIns = 0, eventOuts = 0;
    vst->GetChannelCounts(&inputs, &outputs, &eventIns, &eventOuts);
    vst->Resume(0);
  }

  /// `blocks` blocks of noise; every output sample of them, channel after channel.
  std::vector<float> Noise(int blocks) {
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
      for (int32_t k = 0; k < inputs; ++k) {
        for (float& sample : std::span(static_cast<float*>(ins[k]), kFrames)) {
          seed = seed * 1664525u + 1013904223u;
          sample = (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * 0.5f;
        }
      }
      vst->Process(0, 48000, int64_t{b} * kFrames, 0, int64_t{b} * kFrames, 0, 0, 0, 0, 120, 4, 4);
      for (int32_t k = 0; k < outputs; ++k) {
        const auto* channel = static_cast<const float*>(outs[k]);
        out.insert(out.end(), channel, channel + kFrames);
      }
    }
    return out;
  }
};

// One file, in this process and then in a host: what went wrong goes to standard output,
// and the exit status says whether anything did.
int SweepOne(const fs::path& file) {
  bool ok = true;
  for (bool inHost : {false, true}) {
    const char* where = inHost ? "in a host" : "in process";
    std::string why;
    Running p(inHost ? LoadInHost(file, &why) : LoadHere(file, &why));
    if (!p.vst) {
      std::printf("cannot load %s: %s\n", where, why.c_str());
      ok = false;
      continue;
    }
    const std::vector<float> out = p.Noise(8);
    if (!std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); })) {
      std::printf("output not finite %s\n", where);
      ok = false;
    }
    auto* remote = remote::AsRemote(p.vst.get());
    if (remote && (!remote->EndText().empty() || remote->Late())) {
      std::printf("the host %s\n", remote->EndText().empty() ? "was late" : remote->EndText().c_str());
      ok = false;
    }
  }
  std::fflush(stdout);
  remote::ShutdownHosts();
  return ok ? 0 : 1;
}

/// The files of a package that are VST plug-ins: shared objects in VST folders, VST 3
/// bundles as their folder.
std::vector<fs::path> PackagedFiles(const std::string& package) {
  std::set<fs::path> files;
  std::string command = "dpkg-query -L " + package + " 2>/dev/null";
  FILE* list = popen(command.c_str(), "r");
  if (!list) return {};
  char line[4096];
  while (std::fgets(line, sizeof line, list)) {
    std::string path(line);
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (!path.ends_with(".so") || !fs::is_regular_file(path)) continue;
    if (size_t bundle = path.find(".vst3/"); bundle != std::string::npos) {
      files.insert(path.substr(0, bundle + 5));
    } else if (path.find("/vst/") != std::string::npos || path.find("/lxvst/") != std::string::npos) {
      files.insert(path);
    }
  }
  pclose(list);
  return {files.begin(), files.end()};
}

struct Outcome {
  int status = -1;
  std::string said;  // standard output and error, the hosts' included
};

// This program in sweep mode for `file`. Plug-ins' own leaks are not counted; hosts keep
// standard error (TESSARY_DEBUG) so that their plug-ins' assertions show; a slow sanitized
// block is waited for rather than played dry.
Outcome RunSweep(const fs::path& file) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    if (!std::string_view(*entry).starts_with("ASAN_OPTIONS=")) environment.emplace_back(*entry);
  }
  const char* asan = std::getenv("ASAN_OPTIONS");
  environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
  environment.push_back("TESSARY_DEBUG=1");
  environment.push_back("TESSARY_BLOCK_DEADLINE_MS=10000");
  std::vector<char*> env;
  for (auto& e : environment) env.push_back(e.data());
  env.push_back(nullptr);
  std::string self = "/proc/self/exe", flag = "--sweep", target = file.string();
  char* argv[] = {self.data(), flag.data(), target.data(), nullptr};

  Outcome outcome;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return outcome;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) outcome.said.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid) outcome.status = status;
  return outcome;
}

bool SaysAssertion(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find("assert") != std::string::npos;
}

TEST(PackagesTest, EveryFileLoadsAndProcessesNoiseWithoutAssertionsInAndOutOfHosts) {
  std::vector<fs::path> files;
  for (const char* package : kPackages) {
    for (const fs::path& file : PackagedFiles(package)) {
      if (file != kLspCore) files.push_back(file);
    }
  }
  if (files.empty()) GTEST_SKIP() << "no plug-in package installed";
  // Some plug-ins connect to an X server as they load, ":0" when no display is named, and end
  // their process when it goes away: they get one of their own that lasts the whole sweep,
  // not one another test may stop.
  ASSERT_TRUE(testing::StartXvfb()) << "Xvfb did not start";
  std::mutex lock;
  std::vector<std::string> failures;
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next++) < files.size();) {
      const Outcome outcome = RunSweep(files[i]);
      const bool exited = WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0;
      if (exited && !SaysAssertion(outcome.said)) continue;
      std::lock_guard guard(lock);
      failures.push_back(files[i].string() + " (status " + std::to_string(outcome.status) + "):\n" + outcome.said);
    }
  };
  // Two at a time: the machines this runs on have two cores.
  std::thread a(worker), b(worker);
  a.join(), b.join();
  std::string report;
  for (const auto& failure : failures) report += failure + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << files.size() << " files:\n" << report;
}

TEST(PackagesTest, ALibraryThatIsNoPluginIsRefusedWithItsReason) {
  if (!fs::exists(kLspCore)) GTEST_SKIP() << kLspCore << " not installed";
  const std::string reason = "has no VST entry point: it exports neither GetPluginFactory nor VSTPluginMain nor main";
  std::string why;
  EXPECT_FALSE(LoadHere(kLspCore, &why));
  EXPECT_EQ(why, reason);
  why.clear();
  EXPECT_FALSE(LoadInHost(kLspCore, &why));
  EXPECT_EQ(why, reason);
}

// The parameter of `vst` named `name`, or -1.
int32_t ParameterNamed(VST& vst, const std::string& name) {
  std::vector<ParameterRecord> params;
  vst.GetParameters(&params);
  for (const auto& param : params) {
    if (param.name == name) return param.id;
  }
  return -1;
}

// ZamHeadX2 positions its input with an impulse response it picks for the sample rate. Its
// VST 3 build picks one when it is created, before a VST 3 plug-in can learn the rate, and
// keeps it until a parameter moves; so both formats are compared at a moved position.
TEST(PackagesTest, ZamHeadX2SoundsTheSameInBothFormats) {
  const fs::path v2 = "/usr/lib/vst/ZamHeadX2-vst.so", v3 = "/usr/lib/vst3/ZamHeadX2.vst3";
  if (!fs::exists(v2) || !fs::exists(v3)) GTEST_SKIP() << "zam-plugins not installed";
  std::string why;
  Running two(LoadHere(v2, &why)), three(LoadHere(v3, &why));
  ASSERT_TRUE(two.vst && three.vst) << why;
  for (Running* p : {&two, &three}) {
    const int32_t azimuth = ParameterNamed(*p->vst, "Azimuth");
    ASSERT_GE(azimuth, 0);
    ASSERT_EQ(p->vst->SetParameter(azimuth, 0.3f), S_OK);
  }
  const std::vector<float> a = two.Noise(16), b = three.Noise(16);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-5) << "sample " << i;
  // And it changed the sound: its input was the same noise on both channels' inputs.
  two.seed = 12345;
  const std::vector<float> first = two.Noise(1);
  const auto* input = static_cast<const float*>(two.ins[0]);
  EXPECT_FALSE(std::equal(input, input + kFrames, first.begin()));
}

// ZamComp reports its output level as an output parameter with every block: read back here,
// and through a host, where it comes back with the block.
TEST(PackagesTest, AMeterIsReadBackAfterABlockInAndOutOfHosts) {
  const fs::path file = "/usr/lib/vst3/ZamComp.vst3";
  if (!fs::exists(file)) GTEST_SKIP() << file << " not installed";
  for (bool inHost : {false, true}) {
    SCOPED_TRACE(inHost ? "in a host" : "in process");
    std::string why;
    Running p(inHost ? LoadInHost(file, &why) : LoadHere(file, &why));
    ASSERT_TRUE(p.vst) << why;
    const int32_t level = ParameterNamed(*p.vst, "Output Level");
    ASSERT_GE(level, 0);
    float silent = -1, reported = -1, asked = -1;
    p.vst->GetParameter(level, &silent);
    p.Noise(8);
    ASSERT_EQ(p.vst->GetOutputValue(level, &reported), S_OK);
    ASSERT_EQ(p.vst->GetParameter(level, &asked), S_OK);
    EXPECT_FLOAT_EQ(asked, reported);
    EXPECT_GT(reported, silent + 0.1f);  // noise at half scale is well above the floor
    EXPECT_LE(reported, 1.0f);
  }
}

}  // namespace
}  // namespace plexar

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
  if (argc == 3 && std::strcmp(argv[1], "--sweep") == 0) return plexar::SweepOne(argv[2]);
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  plexar::remote::ShutdownHosts();
  return result;
}
