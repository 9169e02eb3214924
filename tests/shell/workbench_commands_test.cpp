// SPDX-License-Identifier: GPL-3.0-or-later
// /source and /vst replies, with real VST 2 plug-ins from Debian in the rack.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio/source_thread.h"
#include "plexar/vst.h"
#include "rack/audio_in.h"
#include "rack/rack.h"
#include "rack/workbench.h"
#include "shell/dispatch.h"
#include "shell/session.h"
#include "shell/workbench/progress_line.h"
#include "xvfb_display.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace {

namespace fs = std::filesystem;

// Debian's install paths for the two VST 2 plug-ins. The tests that load them do not check that
// the files exist; only the limiter test skips when its plug-in is absent.
constexpr char kReverb[] = "/usr/lib/vst/MVerb-vst.so";
constexpr char kDragonfly[] = "/usr/lib/lxvst/DragonflyHallReverb-vst.so";

// Each test gets a fresh session in Faust mode, published through the global cmdSession. It also
// gets a folder named after the process id, holding one second of silent 16-bit stereo WAV at 48
// kHz. TearDown empties the shared sources and fausts lists, so no test sees another's entries.
class WorkbenchCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_shared<CMDSESSION>();
    session_->mode = kFaustMode;
    cmdSession.store(session_);
    quitting.store(false);
    // The process id keeps two test binaries running at once from sharing or deleting each other's
    // folder.
    folder_ = fs::temp_directory_path() / ("tessary-rack-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    // The name holds a space; the first test loads it written with three spaces and expects this
    // single-space path in the reply.
    sound_ = (folder_ / "one second.wav").string();
    SF_INFO info{};
    info.samplerate = 48000, info.channels = 2, info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(sound_.c_str(), SFM_WRITE, &info);
    // Two channels interleaved: 2 × 48000 shorts make 48000 frames, one second at the declared
    // rate.
    std::vector<short> silence(2 * 48000);
    // sf_write_short counts items, not frames, so the whole vector is passed as 96000.
    sf_write_short(out, silence.data(), static_cast<sf_count_t>(silence.size()));
    sf_close(out);
  }
  // Sources are stopped and the workbench released before the shared lists are cleared. The
  // clearing happens under workbenchLock, and the folder goes last, once nothing should still read
  // the sound file.
  void TearDown() override {
    StopAllSources(quitting);
    ReleaseWorkbench();
    std::lock_guard guard(workbenchLock);
    sources.clear();
    fausts.clear();
    fs::remove_all(folder_);
  }
  // Every line, valid or not, must make DispatchCommand report Handled. The result then lies
  // wholly in the captured standard output, which is returned for an exact comparison.
  std::string Run(const std::string& line) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(DispatchCommand(line), Handled) << line;
    return ::testing::internal::GetCapturedStdout();
  }
  // rfind starting at position 0 can only match at the very beginning, so this is a prefix test.
  static bool StartsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
  }

  std::shared_ptr<CMDSESSION> session_;
  fs::path folder_;
  std::string sound_;
};

// A readable file that is not sound gets "Cannot play", and a missing one gets "Cannot read". Both
// are checked only up to the reason, which comes from the loader.
TEST_F(WorkbenchCommandsTest, SourcesAreCheckedAtLoadAndListed) {
  std::ofstream(folder_ / "notes.txt") << "no sound here\n";
  EXPECT_TRUE(StartsWith(Run("/source load " + (folder_ / "notes.txt").string()),
                         "\x1b[31mCannot play " + (folder_ / "notes.txt").string() + ": "));
  EXPECT_TRUE(StartsWith(Run("/source load /no/such.wav"), "\x1b[31mCannot read /no/such.wav: "));
  // Opening a FIFO used to wait for a writer for ever.
  fs::path fifo = folder_ / "pipe.wav", socketFile = folder_ / "socket.wav";
  // A FIFO with no writer; the load must refuse it by its type instead of opening it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Binding alone creates the socket file on disk; no listen is needed for the type check.
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy stops one byte short, and the zero-initialised address keeps sun_path terminated.
  std::strncpy(address.sun_path, socketFile.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Each special file must produce exactly one red line naming its kind, and nothing else.
  struct Case {
    std::string file, reason;
  } refused[] = {{fifo.string(), "it is a FIFO, not a regular file"},
                 {socketFile.string(), "it is a socket, not a regular file"},
                 {folder_.string(), "it is a folder"},
                 {"/dev/zero", "it is a device, not a regular file"}};
  for (const Case& c : refused)
    EXPECT_EQ(Run("/source load " + c.file), "\x1b[31mCannot play " + c.file + ": " + c.reason + ".\x1b[0m\r\n");
  close(listener);
  // None of the refused loads may have added an entry.
  EXPECT_TRUE(sources.empty());
  // An empty list prints nothing at all, not even a header.
  EXPECT_EQ(Run("/source list"), "");
  EXPECT_EQ(Run("/source play 1"),
            "\x1b[31mInvalid index. Use /source list to see available sources.\x1b[0m\r\n");
  // The reply shows sound_, so the three spaces in the path were read as the single space of the
  // real name.
  EXPECT_EQ(Run("/source load " + folder_.string() + "/one   second.wav"),
            "\x1b[36m#1: " + sound_ + "...\x1b[0m\r\n");
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(Run("/source list"), "\x1b[36m#1: " + sound_ + ", stopped, chain: none\x1b[0m\r\n");
  EXPECT_EQ(Run("/source pause 1"), "\x1b[33mPaused source " + sound_ + ".\x1b[0m\r\n");
  EXPECT_EQ(Run("/source list"), "\x1b[36m#1: " + sound_ + ", paused, chain: none\x1b[0m\r\n");
  EXPECT_EQ(Run("/source stop 1"), "\x1b[31mStopped source " + sound_ + ".\x1b[0m\r\n");
  // An unknown subcommand prints nothing, yet Run still expects Handled.
  EXPECT_EQ(Run("/source frobnicate 1"), "");
}

TEST_F(WorkbenchCommandsTest, TheRackLoadsAppliesRemovesAndRenumbers) {
  Run("/source load " + sound_);
  // A missing file is reported as unreadable before any attempt to load it as a plug-in.
  EXPECT_TRUE(StartsWith(Run("/vst load /no/such.so"), "\x1b[31mCannot read /no/such.so: "));
  // The loader's reason follows.
  EXPECT_TRUE(StartsWith(Run("/vst load " + sound_), "\x1b[31mCannot load " + sound_ +
                                                       " as a VST 2 or VST 3 plug-in: it could not be opened: "));
  // libm is a loadable shared library, so the failure is the missing entry point, and the reply
  // names all three symbols looked for.
  EXPECT_EQ(Run("/vst load /lib/x86_64-linux-gnu/libm.so.6"),
            "\x1b[31mCannot load /lib/x86_64-linux-gnu/libm.so.6 as a VST 2 or VST 3 plug-in: it has no VST "
            "entry point: it exports neither GetPluginFactory nor VSTPluginMain nor main.\x1b[0m\r\n");
  // The load may print more than this line, so the line is searched for rather than compared
  // whole.
  std::string loaded = Run(std::string("/vst load ") + kReverb);
  EXPECT_NE(loaded.find("\x1b[34m VST " + std::string(kReverb) + " -> VST #1.\x1b[0m\r\n"),
            std::string::npos) << loaded;
  Run(std::string("/vst load ") + kDragonfly);
  // Loading the same file again makes a third entry; the rack does not merge duplicates.
  Run(std::string("/vst load ") + kReverb);
  const std::string listed = Run("/vst list");
  EXPECT_TRUE(StartsWith(listed, "\x1b[36mVSTs: 3\x1b[0m\r\n\x1b[36m#1: ")) << listed;
  // The test reads the global vsts directly, so the third entry's name is whatever the plug-in
  // reports.
  EXPECT_NE(listed.find("\x1b[36m#3: " + vsts[2]->name + " by "), std::string::npos) << listed;

  EXPECT_EQ(Run("/vst apply 1 1"), "\x1b[34mVST #1 -> " + sound_ + ".\x1b[0m\r\n");
  // Applying VST 1 again appends a second copy, and VST 2 follows, so the chain reads "1 1 2".
  Run("/vst apply 1 1");
  Run("/vst apply 2 1");
  // Nine is past the three loaded entries, so the index is refused and the chain stays as it was.
  EXPECT_EQ(Run("/vst apply 9 1"), "\x1b[31mInvalid index. Use /vst list to see available files.\x1b[0m\r\n");
  EXPECT_EQ(Run("/source list"), "\x1b[36m#1: " + sound_ + ", stopped, chain: 1 1 2\x1b[0m\r\n");
  // One remove takes every occurrence.
  EXPECT_EQ(Run("/vst remove 1 1"), "\x1b[34m VST #1 X " + sound_ + ".\x1b[0m\r\n");
  EXPECT_EQ(Run("/source list"), "\x1b[36m#1: " + sound_ + ", stopped, chain: 2\x1b[0m\r\n");

  // Unloading the first moves the others down.
  const std::string second = vsts[1]->name;
  // Unloading also detaches the entry from the source, and that is what the reply reports.
  EXPECT_EQ(Run("/vst unload 1"), "\x1b[34mVST #1 X " + sound_ + ".\x1b[0m\r\n");
  EXPECT_TRUE(StartsWith(Run("/vst list"), "\x1b[36mVSTs: 2\x1b[0m\r\n\x1b[36m#1: " + second + " by "));
  // The former second entry now sits at index 0, and the source's chain entry 2 becomes 1.
  EXPECT_EQ(vsts[0]->name, second);
  EXPECT_EQ(Run("/source list"), "\x1b[36m#1: " + sound_ + ", stopped, chain: 1\x1b[0m\r\n");
}

// Every number a command cannot use, and every argument left out, gets one red line, and
// nothing changes.
TEST_F(WorkbenchCommandsTest, EachBadArgumentIsNamedInOneRedLine) {
  // One source, one VST and one Faust snippet make index 1 valid everywhere and 2 invalid
  // everywhere.
  Run("/source load " + sound_);
  Run(std::string("/vst load ") + kReverb);
  fausts.push_back("process = _;");
  ASSERT_EQ(sources.size(), 1u);
  ASSERT_EQ(vsts.size(), 1u);
  struct Case {
    std::string line, red;
  };
  // Numbers below 1 are refused as "numbered from 1", while numbers past the end get "Invalid
  // index". A 20-digit overflowing number falls on the same side as its sign, and a negative one
  // is echoed in full. The escape byte comes back as "^[", so the red line carries no raw control
  // code. "/vst param 0 gain" shows that a missing value is reported before the index is checked.
  const Case cases[] = {
      {"/vst apply 1 -1", "No source #-1: sources are numbered from 1"},
      {"/vst apply 1 7", "Invalid index. Use /source list to see available sources"},
      {"/vst remove 1 99999999999999999999", "Invalid index. Use /source list to see available sources"},
      {"/vst apply 0 1", "No VST #0: entries are numbered from 1"},
      {"/vst apply 1x 1", "'1x' is not a number"},
      {"/vst apply 1 \x1b[2J", "'^[[2J' is not a number"},
      {"/vst unload 99999999999999999999", "Invalid index. Use /vst list to see available files"},
      {"/vst edit -99999999999999999999", "No VST #-99999999999999999999: entries are numbered from 1"},
      {"/vst param 1 gain", "No value given for gain"},
      {"/vst param 0 gain", "No value given for gain"},
      {"/vst param 1", "No parameter name given"},
      {"/vst param 1.5 gain 1", "'1.5' is not a number"},
      {"/vst apply 1", "No source number given"},
      {"/vst unload", "No VST number given"},
      {"/vst reload 2", "Invalid index. Use /vst list to see available files"},
      {"/vst save 1", "No file given"},
      {"/vst load", "No file given"},
      {"/vst measure 0", "No VST #0: entries are numbered from 1"},
      {"/vst measure", "No VST number given"},
      {"/source play 0", "No source #0: sources are numbered from 1"},
      {"/source stop 2", "Invalid index. Use /source list to see available sources"},
      {"/source render 1x out.wav", "'1x' is not a number"},
      {"/source render 1", "No file given"},
      {"/source pause", "No source number given"},
      {"/source load", "No file given"},
      {"/faust type 0", "No Faust #0: snippets are numbered from 1"},
      {"/faust save abc x.dsp", "'abc' is not a number"},
      {"/faust compile 2", "Invalid index. Use /faust list to see available files"},
  };
  // Every refusal has one shape: red, the text, a full stop, a colour reset and CRLF.
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), "\x1b[31m" + c.red + ".\x1b[0m\r\n") << c.line;
  // The chain is still empty and one VST is still loaded, so no refused command changed the rack.
  EXPECT_EQ(Run("/source list"), "\x1b[36m#1: " + sound_ + ", stopped, chain: none\x1b[0m\r\n");
  EXPECT_EQ(vsts.size(), 1u);
  // Both names are relative, so they would land in the working directory had save or render run.
  EXPECT_FALSE(fs::exists("x.dsp"));
  EXPECT_FALSE(fs::exists("out.wav"));
}

TEST_F(WorkbenchCommandsTest, ParametersAreSetByExactNameAndNumber) {
  Run(std::string("/vst load ") + kReverb);
  ASSERT_EQ(vsts.size(), 1u);
  ASSERT_FALSE(vsts[0]->params.empty());
  // The first parameter's name as the plug-in lists it; it may hold spaces, hence the quotes
  // below.
  const std::string name = vsts[0]->params[0].name;
  // A bare number is normalised; the reply adds what the plug-in shows for it.
  EXPECT_TRUE(StartsWith(Run("/vst param 1 \"" + name + "\" 0.25"), "\x1b[34m " + name + " VST #1 = 0.25 ("));
  float value = 0;
  // Reading the value back from the plug-in shows the number reached it, not only the cached
  // params entry.
  vsts[0]->plugin->GetParameter(vsts[0]->params[0].id, &value);
  EXPECT_FLOAT_EQ(value, 0.25f);
  EXPECT_FLOAT_EQ(vsts[0]->params[0].value, 0.25f);
  // A word that is not a number is refused, and the plug-in keeps 0.25.
  EXPECT_EQ(Run("/vst param 1 \"" + name + "\" loud"),
            "\x1b[31mCannot set " + name + " of VST #1 to loud: the plug-in cannot read it.\x1b[0m\r\n");
  vsts[0]->plugin->GetParameter(vsts[0]->params[0].id, &value);
  EXPECT_FLOAT_EQ(value, 0.25f);
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // This runs only when upper-casing changes the name, and it shows that names match
  // case-sensitively.
  if (upper != name) {
    EXPECT_EQ(Run("/vst param 1 \"" + upper + "\" 0.5"), "\x1b[31m Invalid parameter " + upper + ".\x1b[0m\r\n");
  }
}

// LSP's limiter knows its latency only once it runs, and announces it then
// (audioMasterIOChanged): the list shows what it says now.
TEST_F(WorkbenchCommandsTest, TheListShowsALatencyAnnouncedWhileRunning) {
  constexpr char kLimiter[] = "/usr/lib/vst/lsp-plugins/limiter-stereo.so";
  // The limiter comes from an optional package, so its absence skips the test instead of failing
  // it.
  if (!fs::exists(kLimiter)) GTEST_SKIP() << kLimiter << " not installed";
#ifdef __SANITIZE_ADDRESS__
  // Leak checking stays off only around the load, so leaks in the rest of the test are still
  // reported.
  __lsan_disable();  // LSP's loader leaks a few blocks of its own
#endif
  Run(std::string("/vst load ") + kLimiter);
#ifdef __SANITIZE_ADDRESS__
  __lsan_enable();
#endif
  ASSERT_EQ(vsts.size(), 1u);
  // Before the plug-in has processed anything, the list shows no latency.
  EXPECT_EQ(Run("/vst list").find(", latency "), std::string::npos);
  // Four calls to Process run the plug-in so that it works out and announces its latency.
  for (int block = 0; block < 4; ++block) vsts[0]->plugin->Process(0, 48000, 0, 0, 0, 0, 0, 0, 0, 120, 4, 4);
  int32_t latency = 0;
  ASSERT_EQ(vsts[0]->plugin->GetLatency(&latency), plexar::S_OK);
  ASSERT_GT(latency, 0);
  // The list now shows the latency the plug-in reports, in frames, for an entry applied to no
  // source.
  EXPECT_NE(Run("/vst list").find(", in no source, latency " + std::to_string(latency) + " frames; "),
            std::string::npos);
}

TEST_F(WorkbenchCommandsTest, SavingAPlugInCopiesItOrSaysWhyNot) {
  Run(std::string("/vst load ") + kReverb);
  const std::string copy = (folder_ / "copy.so").string();
  // The success reply says "VST 1" without a "#", unlike the error replies.
  EXPECT_EQ(Run("/vst save 1 " + copy), "\x1b[34mVST 1 -> " + copy + ".\x1b[0m\r\n");
  // Equal sizes show the whole plug-in file was copied.
  EXPECT_EQ(fs::file_size(copy), fs::file_size(kReverb));
  EXPECT_TRUE(StartsWith(Run("/vst save 1 /no/such/folder/x.so"),
                         "\x1b[31mCannot save VST #1 to /no/such/folder/x.so: "));
  // Copying onto a device would write into it; only a file or nothing may stand there.
  EXPECT_EQ(Run("/vst save 1 /dev/null"),
            "\x1b[31mCannot save VST #1 to /dev/null: /dev/null is a character device.\x1b[0m\r\n");
}

// Without a display (this test's process never starts one) the editor says why in red.
TEST_F(WorkbenchCommandsTest, EditWithoutADisplaySaysSo) {
  // With DISPLAY unset, the editor cannot reach any X server.
  unsetenv("DISPLAY");
  Run(std::string("/vst load ") + kDragonfly);
  EXPECT_EQ(Run("/vst edit 1"),
            "\x1b[31mNo display for editor windows: DISPLAY is not set or its X server does not "
            "answer.\x1b[0m\r\n");
  // Only one VST is loaded, so index 4 is refused before any display question arises.
  EXPECT_EQ(Run("/vst edit 4"), "\x1b[31mInvalid index. Use /vst list to see available files.\x1b[0m\r\n");
  // A bare "/vst" prints usage, and the edit form must be in it.
  EXPECT_NE(Run("/vst").find("/vst edit <N> [params]"), std::string::npos);
}

TEST_F(WorkbenchCommandsTest, EditOpensTheEditorOrTheParameterList) {
  // Starts a virtual X server so that real editor windows can open.
  ASSERT_TRUE(plexar::testing::StartXvfb());
  Run(std::string("/vst load ") + kDragonfly);
  ASSERT_EQ(vsts.size(), 1u);
  const std::string name = vsts[0]->name;
  EXPECT_EQ(Run("/vst edit 1"), "\x1b[34m Editor of VST #1 (" + name + ").\x1b[0m\r\n");
  EXPECT_EQ(Run("/vst edit 1 params"), "\x1b[34m Parameters of VST #1 (" + name + ").\x1b[0m\r\n");
  plexar::HWND frame = nullptr;
  // After "/vst edit 1" the plug-in reports a window of its own.
  vsts[0]->plugin->GetEditorWindow(&frame);
  EXPECT_NE(frame, nullptr);
  // Unloading the entry closes its windows.
  Run("/vst unload 1");
  // Unloading leaves the list empty; the windows go with the entry.
  EXPECT_TRUE(vsts.empty());
}

// On a terminal the line rewrites itself; here standard output is a file, which gets the
// result alone.
TEST_F(WorkbenchCommandsTest, ARenderShowsNoProgressLineOffATerminal) {
  ASSERT_TRUE(StartsWith(Run("/source load " + sound_), "\x1b[36m#1: "));
  const std::string out = Run("/source render 1 " + (folder_ / "out.wav").string());
  // One second of audio with no effects in the chain gives a tail of 0.0 s.
  EXPECT_EQ(out, "\x1b[34mSource #1 -> " + (folder_ / "out.wav").string() + " (1.0 s, tail 0.0 s).\x1b[0m\r\n");
}

// Worked cases: 12 s done in 3 s is 4 s of audio per second, so the remaining 28 s take 7 s. For
// 39.9 of 40, 99.75% shows as 99%, so the share is truncated, and the 0.02 s left shows as 1 s.
// Past the length, the share stops at 100% and the time left is dropped. With a total of 0 only
// the seconds done are shown.
TEST(ProgressTextTest, ShareAndTimeLeftWhereTheLengthIsKnown) {
  const struct {
    double done, total, elapsed;
    const char* text;
  } cases[] = {
      {12, 40, 3, "12.0 s of 40.0 s (30%), 7 s left"},
      {2, 40, 1, "2.0 s of 40.0 s (5%)"},  // too early to tell the pace
      {39.9, 40, 8, "39.9 s of 40.0 s (99%), 1 s left"},
      {41.5, 40, 9, "41.5 s of 40.0 s (100%)"},  // the effects' tail after the file
      {5, 0, 1, "5.0 s"},                        // a length not declared
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressText(c.done, c.total, c.elapsed), c.text) << c.text;
}

}  // namespace
