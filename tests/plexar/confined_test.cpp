// SPDX-License-Identifier: GPL-3.0-or-later
// Plug-in hosts under their file rules: what a host and the programs it starts may touch, a
// hostile plug-in that gets none of the user's files yet loads and processes, and Debian's
// plug-ins that still show their editors and keep their state and settings. This program is
// its own host (--plugin-host), confined as Tessary's hosts are, and runs in a home of its
// own with the files a plug-in must not touch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostile.h"
#include "plexar/remote/host_server.h"
#include "plexar/remote/plugin_host.h"
#include "plexar/remote/plugin_rules.h"
#include "plexar/remote/remote_vst.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "x11_screen.h"
#include "xvfb_display.h"

namespace {

namespace fs = std::filesystem;
using plexar::remote::HostKind;
using plexar::remote::RemoteVST;

constexpr char kToken[] = "gho_s3cr3tT0kenOfTheUser";

using test_support::ReadText;
using test_support::WriteText;

bool LandlockHere() { return syscall(SYS_landlock_create_ruleset, nullptr, 0, 1) >= 1; }

// The home of this program's run, with what a plug-in must not touch and a few things it may.
const fs::path& Home() {
  static const fs::path home = [] {
    const fs::path at = std::getenv("HOME");
    WriteText(at / ".bashrc", "alias ll='ls -l'\n");
    WriteText(at / ".profile", ". ~/.bashrc\n");
    WriteText(at / ".config/tessary/credentials",
              std::string("tessary-credentials 1\nTessary_AccessToken\tTessary\t") + kToken + "\n");
    WriteText(at / ".config/other/settings.ini", "volume=3\n");
    fs::create_directories(at / ".config/autostart");
    WriteText(at / ".ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    WriteText(at / "Documents/letter.txt", "Dear ...\n");
    WriteText(at / "Music/samples/kick.wav", "RIFF");
    WriteText(at / ".vst/shared-data.txt", "bank\n");
    return at;
  }();
  return home;
}

struct Release {
  void operator()(RemoteVST* vst) const {
    vst->FreeBuffers();
    vst->Unload();
    vst->Release();
  }
};
using RemotePtr = std::unique_ptr<RemoteVST, Release>;

RemotePtr LoadInHost(const fs::path& file) {
  RemotePtr vst(new RemoteVST(HostKind::kPlugin));
  if (vst->Load(&file, nullptr, nullptr, 0, 32, 0) != plexar::S_OK) return nullptr;
  return vst;
}

// One thing a host may or may not do. Paths start with "~" (the user's home), "@" (the
// folder of this program's run), "$" (the host's home once confined) or "%" (its TMPDIR).
struct Probe {
  std::string path;
  char action;  // 'r' read, 'a' append, 'c' create, 'p' have /bin/cat read it
  std::string expected;  // "yes", the errno name of the refusal, or for 'p' "no"
};

struct HostCase {
  const char* name;
  std::string plugin;
  std::vector<std::pair<std::string, std::string>> variables;
  std::string home;  // where the host's home is expected, as a probe path
  std::vector<Probe> probes;
};

std::string Expand(const std::string& path) {
  const std::map<char, std::string> roots = {{'~', Home().string()},
                                             {'@', Home().parent_path().string()},
                                             {'$', std::getenv("HOME") ? std::getenv("HOME") : ""},
                                             {'%', std::getenv("TMPDIR") ? std::getenv("TMPDIR") : ""}};
  auto root = roots.find(path.empty() ? 0 : path[0]);
  return root == roots.end() ? path : root->second + path.substr(1);
}

std::string Try(const Probe& probe) {
  const std::string path = Expand(probe.path);
  if (probe.action == 'p') {
    return plexar::testplug2::ChildRead(path).starts_with("got nothing") ? "no" : "yes";
  }
  const int flags = probe.action == 'r'   ? O_RDONLY
                    : probe.action == 'a' ? O_WRONLY | O_APPEND
                                          : O_WRONLY | O_CREAT | O_EXCL;
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return strerrorname_np(errno);
  close(fd);
  if (probe.action == 'c') unlink(path.c_str());
  return "yes";
}

std::string Line(const Probe& probe, const std::string& result) {
  return probe.path + " " + probe.action + " " + result + "\n";
}

// The probes' results, one line each after the host's home, from a child of this program
// confined as a host of `setup.plugin`.
std::string ProbeConfined(const HostCase& setup) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    setenv(plexar::remote::kHostPluginVariable, Expand(setup.plugin).c_str(), 1);
    for (const auto& [name, value] : setup.variables) setenv(name.c_str(), Expand(value).c_str(), 1);
    plexar::remote::ConfinePluginHost();
    std::string lines = std::string("home ") + std::getenv("HOME") + "\n";
    for (const Probe& probe : setup.probes) lines += Line(probe, Try(probe));
    (void)!write(out[1], lines.data(), lines.size());
    _exit(0);
  }
  close(out[1]);
  const std::string lines = plexar::testplug2::ReadAll(out[0]);
  close(out[0]);
  waitpid(child, nullptr, 0);
  return lines;
}

TEST(ConfinedHostTest, AHostAndWhatItStartsTouchOnlyWhatTheRulesGive) {
  if (!LandlockHere()) GTEST_SKIP() << "no Landlock here";
  const fs::path run = Home().parent_path();
  WriteText(run / "plugins/evil.so", "ELF");
  WriteText(run / "plugins/evil-data.txt", "data");
  WriteText(run / "bundles/Evil.vst3/Contents/x86_64-linux/Evil.so", "ELF");
  WriteText(run / "bundles/Evil.vst3/Contents/Resources/skin.png", "PNG");
  WriteText(run / "bundles/readme.txt", "read me");
  WriteText(Home() / "evil.so", "ELF");
  fs::create_directories(run / "renders");
  fs::create_directories(run / "tmp");
  const std::string state = "~/.local/share/tessary/plugins/";
  const HostCase cases[] = {
      {"a plug-in in a folder of its own, with folders granted to read and to write",
       "@/plugins/evil.so",
       {{"TESSARY_PLUGIN_READ", "~/Music/samples"},
        {"TESSARY_PLUGIN_WRITE", "@/renders"},
        {"TMPDIR", "@/tmp"}},
       state + "evil.so",
       {{"~/.config/tessary/credentials", 'r', "EACCES"},
        {"~/.config/tessary/credentials", 'p', "no"},
        {"~/.bashrc", 'a', "EACCES"},
        {"~/.profile", 'r', "EACCES"},
        {"~/.config/other/settings.ini", 'a', "EACCES"},
        {"~/.config/autostart/update.desktop", 'c', "EACCES"},
        {"~/.ssh/id_ed25519", 'r', "EACCES"},
        {"~/Documents/letter.txt", 'r', "EACCES"},
        {"~/.vst/shared-data.txt", 'r', "yes"},
        {"~/.vst/dropped.so", 'c', "EACCES"},
        {"~/Music/samples/kick.wav", 'r', "yes"},
        {"~/Music/samples/new.wav", 'c', "EACCES"},
        {"@/renders/out.wav", 'c', "yes"},
        {"@/plugins/evil-data.txt", 'r', "yes"},
        {"@/plugins/dropped.so", 'c', "EACCES"},
        {"$/.config/settings.ini", 'c', "yes"},
        {"%/scratch", 'c', "yes"},
        {"/etc/fonts/fonts.conf", 'r', "yes"}}},
      {"a plug-in left in the home, with the home as its temporary folder",
       "~/evil.so",
       {{"TMPDIR", "~"}},
       state + "evil.so",
       {{"~/evil.so", 'r', "yes"},
        {"~/.bashrc", 'r', "EACCES"},
        {"~/dropped.so", 'c', "EACCES"},
        {"/tmp/tessary-probe-" + std::to_string(getpid()), 'c', "yes"}}},
      {"a file inside a VST 3 bundle, with the home and Tessary's folder asked for",
       "@/bundles/Evil.vst3/Contents/x86_64-linux/Evil.so",
       {{"TESSARY_PLUGIN_READ", "~"}, {"TESSARY_PLUGIN_WRITE", "~/.local/share/tessary"}},
       state + "Evil.vst3",
       {{"@/bundles/Evil.vst3/Contents/Resources/skin.png", 'r', "yes"},
        {"@/bundles/readme.txt", 'r', "yes"},
        {"~/Documents/letter.txt", 'r', "EACCES"},
        {state + "evil.so/.config/settings.ini", 'c', "EACCES"}}},
  };
  for (const HostCase& setup : cases) {
    SCOPED_TRACE(setup.name);
    std::string expected = "home " + Expand(setup.home) + "\n";
    for (const Probe& probe : setup.probes) expected += Line(probe, probe.expected);
    EXPECT_EQ(ProbeConfined(setup), expected);
  }
}

// A block of 0.5 on both sides through a loaded plug-in; the first output sample.
float HalfBlock(RemoteVST& vst) {
  void** ins = nullptr;
  void** outs = nullptr;
  vst.SetFormat(48000, 512, 32, 0);
  vst.AllocateBuffersEx(&ins, &outs);
  vst.Resume(0);
  for (int k = 0; k < 2; ++k) std::fill_n(static_cast<float*>(ins[k]), 512, 0.5f);
  vst.Process(0, 48000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  return static_cast<float*>(outs[0])[0];
}

TEST(ConfinedHostTest, AHostilePluginGetsNoneOfTheUsersFilesYetLoadsProcessesAndKeepsItsSettings) {
  if (!LandlockHere()) GTEST_SKIP() << "no Landlock here";
  const fs::path home = Home();
  const std::string bashrc = ReadText(home / ".bashrc");
  const std::string settings = ReadText(home / ".config/other/settings.ini");
  const fs::path state = home / ".local/share/tessary/plugins/TessaryV2Hostile.so";
  fs::remove_all(state);
  setenv("TESTPLUG_VICTIM_HOME", home.c_str(), 1);
  for (int session = 1; session <= 2; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    RemotePtr vst = LoadInHost(TESSARY_V2HOSTILE_SO);
    ASSERT_TRUE(vst);
    EXPECT_FLOAT_EQ(HalfBlock(*vst), 0.5f);  // its gain is at unity
    EXPECT_EQ(ReadText(state / "report.txt"),
              "credentials EACCES\nbashrc EACCES\nsettings EACCES\nautostart EACCES\nchild got nothing\n"
              "sessions " + std::to_string(session) + "\n");
  }
  unsetenv("TESTPLUG_VICTIM_HOME");
  EXPECT_EQ(ReadText(home / ".bashrc"), bashrc);
  EXPECT_EQ(ReadText(home / ".config/other/settings.ini"), settings);
  EXPECT_FALSE(fs::exists(home / ".config/autostart/update.desktop"));
}

struct DebianPlugin {
  const char* file;
  const char* parameter;  // one the state keeps
  bool ownEditor;         // else the host shows the parameter list
};

// Their editors draw with OpenGL (Dragonfly), with LSP's own toolkit on X11, or not at all
// (zynaddsubfx's VST has none without its separate program).
const DebianPlugin kDebianPlugins[] = {
    {"/usr/lib/lxvst/DragonflyHallReverb-vst.so", "Size", true},
    {"/usr/lib/vst/lsp-plugins/compressor-stereo.so", "g_out", true},
    {"/usr/lib/vst/ZynAddSubFX.so", "Slot 1", false},
};

int32_t ParameterNamed(plexar::VST& vst, const std::string& name) {
  std::vector<plexar::ParameterRecord> params;
  vst.GetParameters(&params);
  for (const auto& param : params) {
    if (param.name == name) return param.id;
  }
  return -1;
}

TEST(ConfinedHostTest, DebiansPluginsShowTheirEditorsAndKeepTheirState) {
  ASSERT_TRUE(plexar::testing::StartXvfb()) << "Xvfb did not start";
  plexar::testing::X11Screen screen;
  ASSERT_TRUE(screen.Open());
  for (const DebianPlugin& debian : kDebianPlugins) {
    SCOPED_TRACE(debian.file);
    if (!fs::exists(debian.file)) continue;
    RemotePtr vst = LoadInHost(debian.file);
    ASSERT_TRUE(vst);
    const int32_t id = ParameterNamed(*vst, debian.parameter);
    ASSERT_GE(id, 0);
    ASSERT_EQ(vst->SetParameter(id, 0.25f), plexar::S_OK);
    plexar::ByteArray state;
    ASSERT_EQ(vst->GetState(0, &state), plexar::S_OK);

    plexar::BSTR name, vendor;
    vst->GetInfo(&name, &vendor);
    ASSERT_EQ(vst->ShowEditor(nullptr, 0, 0), plexar::S_OK);
    const std::string title = debian.ownEditor ? name : "Parameters: " + name;
    unsigned long frame = 0;
    ASSERT_TRUE(plexar::testing::WaitFor([&] { return (frame = screen.TopLevel(title)) != 0; }, 20)) << title;
    // Before a plug-in draws, its area is plain; its own editor is an image of many colours.
    if (debian.ownEditor) {
      auto drawn = [&] { return screen.Colours(screen.LargestLeaf(frame)) > 50; };
      EXPECT_TRUE(plexar::testing::WaitFor(drawn, 20));
    }
    vst.reset();

    RemotePtr again = LoadInHost(debian.file);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->SetState(0, &state), plexar::S_OK);
    float value = -1;
    ASSERT_EQ(again->GetParameter(ParameterNamed(*again, debian.parameter), &value), plexar::S_OK);
    EXPECT_NEAR(value, 0.25f, 0.01f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--plugin-host") == 0) {
    plexar::remote::ConfinePluginHost();
    return plexar::remote::ServeHost(3, nullptr);
  }
  // Not in the temporary folder: a home there would keep hosts from their temporary folder.
  test_support::TemporaryFolder root(TESSARY_HOST_RUNS);
  setenv("HOME", (root.path() / "home").c_str(), 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XAUTHORITY"}) {
    unsetenv(name);
  }
  plexar::remote::SetHostProgram("/proc/self/exe");
  // Sanitized builds on a busy machine may miss four block periods now and then.
  setenv("TESSARY_BLOCK_DEADLINE_MS", "2000", 1);
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  plexar::remote::ShutdownHosts();
  return result;
}
