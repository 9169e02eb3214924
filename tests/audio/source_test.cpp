// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding with FFmpeg, sources playing into a capturing ALSA device, and rendering.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <thread>

#include "alsa_file_pcm.h"
#include "audio_files.h"
#include "audio/audio_decoder.h"
#include "audio/pcm16.h"
#include "audio/render.h"
#include "audio/source_thread.h"
#include "common/terminal_text.h"
#include "rack/audio_in.h"
#include "rack/chain.h"
#include "rack/ears_first.h"
#include "rack/workbench.h"
#include "tests/faust/engine_fixture.h"
#include "tests/support/midi_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using faust_test::Pcm;

TEST(PcmTest, FloatsBecomeSixteenBitSamples) {
  const std::vector<float> in = {0.5f, 1.0f, -1.0f, 2.0f, -3.0f, 0.25f, -0.5f, NAN, 0.0f};
  const std::vector<int16_t> expected = {16383, 32767, -32767, 32767, -32767, 8191, -16383, 0, 0};
  std::vector<int16_t> out;
  audio::AppendPcm16(in.data(), in.size(), &out);
  EXPECT_EQ(out, expected);
}

class SourceTest : public faust_testing::EngineTest {
 protected:
  void SetUp() override {
    config_ = faust_test::UseCaptureAlsaConfig();
    played_ = home_ / ("played-" + std::to_string(++runs_) + ".raw");
    setenv("TESSARY_AUDIO_DEVICE", faust_test::CaptureDevice(played_).c_str(), 1);
    quitting_.store(false);
  }
  void TearDown() override {
    if (source_) {
      std::lock_guard guard(workbenchLock);
      if (std::find(sources.begin(), sources.end(), source_) == sources.end()) sources.push_back(source_);
    }
    StopAllSources(quitting_);
    std::lock_guard guard(workbenchLock);
    sources.clear();
    fs::remove(config_);
  }

  // A stereo WAV at 48 kHz whose left side is a ramp and right side its negation.
  std::vector<int16_t> RampFile(const fs::path& file, size_t frames) {
    std::vector<int16_t> samples;
    for (size_t i = 0; i < frames; ++i) {
      const int16_t v = static_cast<int16_t>((static_cast<int>(i % 2000) - 1000) * 16);
      samples.push_back(v);
      samples.push_back(static_cast<int16_t>(-v));
    }
    faust_test::WriteWav(file, samples, 2, 48000);
    return samples;
  }

  void PlayToTheEnd() {
    source_->SetState(kSourcePlaying);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!source_->ended.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(source_->ended.load());
    EXPECT_EQ(source_->state.load(), kSourceStopped);
  }

  std::vector<int16_t> Played() {
    std::vector<char> bytes = faust_test::ReadAll(played_);
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  static std::vector<int16_t> AsPlayed(const std::vector<int16_t>& file, float gain) {
    std::vector<int16_t> out;
    for (int16_t s : file) out.push_back(Pcm(static_cast<float>(s) / 32768.0f * gain));
    return out;
  }

  fs::path config_, played_;
  inline static int runs_ = 0;
  std::atomic<bool> quitting_{false};
  std::shared_ptr<AUDIO_IN> source_;
};

TEST_F(SourceTest, WithoutPlugInsASourcePlaysExactlyItsSamplesAndPlaysAgainAfterItsEnd) {
  const fs::path file = home_ / "ramp.wav";
  const std::vector<int16_t> samples = RampFile(file, 5000);
  source_ = StartSource(file.string(), quitting_);
  PlayToTheEnd();
  std::vector<int16_t> once = AsPlayed(samples, 1.0f);
  ASSERT_EQ(Played().size(), once.size());
  EXPECT_EQ(Played(), once);
  // The end rewound it: playing again starts from the beginning (the device starts a new
  // capture file when it opens).
  source_->ended.store(false);
  PlayToTheEnd();
  EXPECT_EQ(Played(), once);
}

TEST_F(SourceTest, AMonoPlugInFeedsBothSidesAndARemainderUnderABlockNeverPlays) {
  const fs::path file = home_ / "short.wav";
  const std::vector<int16_t> samples = RampFile(file, 1000);
  auto half = Load("process = *(0.5);");
  ASSERT_TRUE(half);
  source_ = StartSource(file.string(), quitting_);
  {
    std::lock_guard guard(workbenchLock);
    source_->chain = {half};
  }
  PlayToTheEnd();
  std::vector<int16_t> expected;
  for (size_t i = 0; i < 512; ++i) {
    const int16_t left = Pcm(static_cast<float>(samples[2 * i]) / 32768.0f * 0.5f);
    expected.push_back(left);
    expected.push_back(left);
  }
  EXPECT_EQ(Played(), expected);
}

TEST_F(SourceTest, TheSameEntryTwiceProcessesEveryBlockTwice) {
  const fs::path file = home_ / "twice.wav";
  const std::vector<int16_t> samples = RampFile(file, 2048);
  auto half = Load("process = *(0.5), *(0.5);");
  ASSERT_TRUE(half);
  source_ = StartSource(file.string(), quitting_);
  {
    std::lock_guard guard(workbenchLock);
    source_->chain = {half, half};
  }
  PlayToTheEnd();
  EXPECT_EQ(Played(), AsPlayed(samples, 0.25f));
}

// An answer's code compiles while the workbench lock is held: the sound goes on meanwhile,
// every block through the chain the source had, none without it.
TEST_F(SourceTest, AHeldWorkbenchLockDoesNotHoldUpTheSound) {
  const fs::path file = home_ / "held.wav";
  const std::vector<int16_t> samples = RampFile(file, 200 * 512);
  auto half = Load("process = *(0.5), *(0.5);");
  ASSERT_TRUE(half);
  source_ = StartSource(file.string(), quitting_);
  {
    std::lock_guard guard(workbenchLock);
    source_->chain = {half};
  }
  source_->SetState(kSourcePlaying);
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       Played().empty() && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(1ms);
  {
    std::lock_guard guard(workbenchLock);
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !source_->ended.load() && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(source_->ended.load()) << "the sound waited for the lock";
  }
  EXPECT_EQ(Played(), AsPlayed(samples, 0.5f));
}

TEST_F(SourceTest, PauseThenPlayContinuesWhereItWas) {
  const fs::path file = home_ / "long.wav";
  const std::vector<int16_t> samples = RampFile(file, 5 * 48000);
  source_ = StartSource(file.string(), quitting_);
  source_->SetState(kSourcePlaying);
  std::this_thread::sleep_for(20ms);
  source_->SetState(kSourcePaused);
  std::this_thread::sleep_for(150ms);
  PlayToTheEnd();
  // Everything once, in order, nothing from the start again. The capturing device loses part
  // of a period when it runs dry during the pause (its file falls behind what was played),
  // so a short gap is allowed.
  const std::vector<int16_t> played = Played(), expected = AsPlayed(samples, 1.0f);
  size_t at = 0;
  for (int16_t sample : played) {
    while (at < expected.size() && expected[at] != sample) ++at;
    ASSERT_LT(at, expected.size()) << "played something the file does not hold in that order";
    ++at;
  }
  EXPECT_GE(played.size() + 2048, expected.size());
}

// Every format is decoded to 48 kHz stereo: a 0.5 sine of one second comes out as about
// 48,000 frames with the sine's level on both sides.
TEST_F(SourceTest, FfmpegDecodesTheUsualFormats) {
  struct Case {
    const char* name;
    const char* arguments;
    double rms;  // ffmpeg itself makes the stereo files 3 dB down; mono plays at full level
  };
  const double sine = 0.5 / std::sqrt(2.0);
  const Case cases[] = {
      {"tone.wav", "-ac 2", sine / std::sqrt(2.0)},
      {"tone.flac", "-ac 2", sine / std::sqrt(2.0)},
      {"tone.mp3", "-ac 2", sine / std::sqrt(2.0)},
      {"tone.ogg", "-ac 2 -c:a libvorbis", sine / std::sqrt(2.0)},
      {"mono.wav", "-ac 1", sine},
  };
  for (const Case& c : cases) {
    const fs::path file = home_ / c.name;
    ASSERT_TRUE(faust_test::Ffmpeg(
        std::string("-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=1' ") +
            c.arguments, file)) << c.name;
    audio::AudioDecoder decoder;
    std::string error;
    ASSERT_TRUE(decoder.Open(file.string(), &error)) << c.name << ": " << error;
    std::vector<float> all, piece;
    for (auto r = audio::AudioDecoder::Result::Samples; r == audio::AudioDecoder::Result::Samples;) {
      r = decoder.Read(&piece);
      ASSERT_NE(r, audio::AudioDecoder::Result::Failed) << c.name;
      all.insert(all.end(), piece.begin(), piece.end());
    }
    EXPECT_NEAR(all.size() / 2.0, 48000, 2500) << c.name;
    double left = 0, right = 0;
    for (size_t i = 0; i + 1 < all.size(); i += 2) left += all[i] * all[i], right += all[i + 1] * all[i + 1];
    EXPECT_NEAR(std::sqrt(left / (all.size() / 2.0)), c.rms, 0.02) << c.name;
    EXPECT_NEAR(std::sqrt(right / (all.size() / 2.0)), c.rms, 0.02) << c.name;
  }
  std::string error;
  std::ofstream(home_ / "notes.txt") << "not a sound\n";
  EXPECT_FALSE(audio::CanDecode((home_ / "notes.txt").string(), &error));
  EXPECT_FALSE(error.empty());
}

// FFmpeg warns of a file with junk before its first frame; the warning reached the terminal.
TEST_F(SourceTest, FfmpegsWarningsAreDebugLinesOnly) {
  const fs::path tone = home_ / "tone.mp3", junk = home_ / "junk.mp3";
  ASSERT_TRUE(faust_test::Ffmpeg("-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=1'", tone));
  {
    std::ofstream out(junk, std::ios::binary);
    std::ifstream in(tone, std::ios::binary);
    out << "junk\x1b[31m junk" << in.rdbuf();
  }
  auto warnings = [&] {
    ::testing::internal::CaptureStderr();
    std::string error;
    EXPECT_TRUE(audio::CanDecode(junk.string(), &error)) << error;
    return ::testing::internal::GetCapturedStderr();
  };
  unsetenv("TESSARY_DEBUG");
  EXPECT_EQ(warnings(), "");
  setenv("TESSARY_DEBUG", "1", 1);
  std::string shown = warnings();
  unsetenv("TESSARY_DEBUG");
  EXPECT_NE(shown.find("[mp3 @ 0x"), std::string::npos) << shown;
  EXPECT_EQ(shown, common::TerminalSafe(shown));
}

TEST_F(SourceTest, RenderRunsAMonoFileThroughItsChainIntoAWavFile) {
  const fs::path file = home_ / "dc.wav";
  ASSERT_TRUE(faust_test::Ffmpeg("-f lavfi -i aevalsrc=0.5:s=44100:d=1 -ac 1", file));
  auto half = Load("process = *(0.5);");
  ASSERT_TRUE(half);
  AUDIO_IN source;
  source.file = file.string();
  source.chain = {half};
  const fs::path out = home_ / "rendered.wav";
  std::atomic<bool> cancel{false};
  audio::RenderReport report;
  std::string error;
  ASSERT_TRUE(audio::RenderSource(source, out.string(), cancel, nullptr, &report, &error)) << error;
  SF_INFO info{};
  std::vector<int16_t> samples = faust_test::ReadWav(out, &info);
  EXPECT_EQ(info.samplerate, 48000);
  ASSERT_EQ(info.channels, 2);
  // The file, then silence fed until the chain's output stays quiet.
  EXPECT_GE(info.frames, 47900);
  EXPECT_LE(info.frames, 48000 + 512 + 48000 / 5);
  EXPECT_GT(report.tailSeconds, 0);
  // Half of 0.5 on both sides, away from the resampler's first and last frames.
  for (size_t frame = 1000; frame < 47000; ++frame) {
    ASSERT_NEAR(samples[2 * frame], 8191, 1) << frame;
    ASSERT_NEAR(samples[2 * frame + 1], 8191, 1) << frame;
  }
  // Cancelled, it leaves no file behind.
  cancel.store(true);
  EXPECT_FALSE(audio::RenderSource(source, (home_ / "cancelled.wav").string(), cancel, nullptr,
                                   nullptr, &error));
  EXPECT_EQ(error, "cancelled");
  for (const auto& entry : fs::directory_iterator(home_)) {
    EXPECT_EQ(entry.path().string().find("cancelled.wav"), std::string::npos) << entry.path();
  }
}

TEST_F(SourceTest, RenderRefusesAnyTargetButAFileAtOnceAndWritesThroughALink) {
  const fs::path file = home_ / "ramp.wav", fifo = home_ / "render.fifo", folder = home_ / "dir";
  RampFile(file, 4800);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(folder);
  fs::create_symlink("/dev/null", home_ / "device-link");
  AUDIO_IN source;
  source.file = file.string();
  std::atomic<bool> cancel{false};
  std::string error;
  for (const fs::path& target : {fifo, folder, home_ / "device-link"}) {
    EXPECT_FALSE(audio::RenderSource(source, target.string(), cancel, nullptr, nullptr, &error));
    EXPECT_EQ(error.rfind(target.string() + " is ", 0), 0u) << error;
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_symlink(home_ / "device-link"));
  const fs::path real = home_ / "real.wav", link = home_ / "link.wav";
  std::ofstream(real) << "old";
  fs::create_symlink(real, link);
  ASSERT_TRUE(audio::RenderSource(source, link.string(), cancel, nullptr, nullptr, &error)) << error;
  EXPECT_TRUE(fs::is_symlink(link));
  SF_INFO info{};
  faust_test::ReadWav(real, &info);
  EXPECT_EQ(info.frames, 5120);  // whole blocks
}

TEST_F(SourceTest, ARenderRunsItsOwnInstancesWithTheSameSettings) {
  const fs::path file = home_ / "delayed.wav";
  const std::vector<int16_t> samples = RampFile(file, 4 * 48000);
  auto delay = Load("g = hslider(\"g\", 0.5, 0, 1, 0.01); process = par(i, 2, *(g) : @(512));");
  ASSERT_TRUE(delay);
  int32_t gain = -1;
  for (const auto& param : delay->params)
    if (param.name == "g") gain = param.id;
  ASSERT_GE(gain, 0);
  ASSERT_EQ(delay->plugin->SetParameter(gain, 0.25f), plexar::S_OK);
  AUDIO_IN source;
  source.file = file.string();
  source.chain = {delay};
  std::atomic<bool> cancel{false};
  std::string error;
  auto render = [&](const fs::path& out, const std::function<void(double)>& meanwhile) {
    EXPECT_TRUE(audio::RenderSource(source, out.string(), cancel, meanwhile, nullptr, &error)) << error;
    SF_INFO info{};
    return faust_test::ReadWav(out, &info);
  };
  const std::vector<int16_t> alone = render(home_ / "alone.wav", nullptr);
  // Blocks a playing source runs through the rack's entry while the render goes on.
  std::vector<float> left(512, 0.9f), right(512, -0.9f);
  const std::vector<int16_t> playing = render(home_ / "playing.wav", [&](double) {
    std::lock_guard guard(workbenchLock);
    rack::RunChain(source.chain, left.data(), right.data());
  });
  ASSERT_EQ(alone.size(), playing.size());
  size_t differing = 0;
  for (size_t i = 0; i < alone.size(); ++i) differing += alone[i] != playing[i];
  EXPECT_EQ(differing, 0u);
  // The copy has the entry's gain and a delay line of its own, empty at the start.
  ASSERT_GE(alone.size(), samples.size());
  for (size_t i = 0; i < 512 * 2; ++i) ASSERT_EQ(alone[i], 0) << i;
  for (size_t i = 512 * 2; i < samples.size(); ++i)
    ASSERT_NEAR(alone[i], Pcm(static_cast<float>(samples[i - 1024]) / 32768.0f * 0.25f), 1) << i;
}

// Ears first: an entry whose output is not finite or beyond +24 dBFS is passed by, in play
// and in a render, and nothing of its output reaches the device or the file.
TEST_F(SourceTest, AnEntryThatOutputsNanOrARunawayLevelIsPassedBy) {
  const fs::path file = home_ / "ears.wav";
  const std::vector<int16_t> samples = RampFile(file, 2048);
  auto nan = Load("process = par(i, 2, abs : +(1) : *(-1) : sqrt);");
  auto runaway = Load("process = *(1e9), *(1e9);");
  auto half = Load("process = *(0.5), *(0.5);");
  ASSERT_TRUE(nan && runaway && half);
  // Measured, an entry's output is taken as it is.
  std::vector<float> left(512, 0.5f), right(512, -0.5f);
  rack::RunChain({runaway}, left.data(), right.data(), rack::OutputCheck::kNone);
  EXPECT_FLOAT_EQ(left[100], 5e8f);
  EXPECT_EQ(runaway->refused.load(), 0);

  source_ = StartSource(file.string(), quitting_);
  {
    std::lock_guard guard(workbenchLock);
    source_->chain = {nan, half};
  }
  PlayToTheEnd();
  EXPECT_EQ(Played(), AsPlayed(samples, 0.5f));
  EXPECT_EQ(nan->refused.load(), static_cast<int32_t>(rack::Refusal::kNotFinite));

  AUDIO_IN source;
  source.file = file.string();
  source.chain = {runaway, half};
  std::atomic<bool> cancel{false};
  audio::RenderReport report;
  std::string error;
  ASSERT_TRUE(audio::RenderSource(source, (home_ / "ears-out.wav").string(), cancel, nullptr, &report, &error)) << error;
  ASSERT_EQ(report.bypassed.size(), 1u);
  EXPECT_EQ(report.bypassed[0].first, runaway);
  EXPECT_EQ(report.bypassed[0].second, "produced samples far beyond full scale");
  SF_INFO info{};
  const std::vector<int16_t> rendered = faust_test::ReadWav(home_ / "ears-out.wav", &info);
  ASSERT_GE(rendered.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i)
    ASSERT_EQ(rendered[i], Pcm(static_cast<float>(samples[i]) / 32768.0f * 0.5f)) << i;
  // The render refused its own instance; the rack's entry plays on.
  EXPECT_EQ(runaway->refused.load(), 0);
}

// A MIDI file is a source of notes: the chain's first instrument sounds them at their frame,
// what follows processes its sound, and a stop ends every note.
TEST_F(SourceTest, AMidiFilePlaysThroughTheChainsFirstInstrument) {
  const fs::path file = home_ / "notes.mid";
  // A note from frame 4850 (tick 97) to 9850, and a second from 14950 to 19950.
  std::vector<testing_support::TimedMessage> messages = testing_support::NoteOf(97, 100, 60);
  for (auto& m : testing_support::NoteOf(299, 100, 64)) messages.push_back(m);
  testing_support::WriteMidiFile(file, messages);
  auto half = Load("process = *(0.5), *(0.5);");
  auto organ = Load("gate = button(\"gate\"); gain = hslider(\"gain\", 0.5, 0, 1, 0.01);"
                    "freq = hslider(\"freq\", 440, 20, 20000, 1); process = gate * gain * (freq > 0) <: _, _;");
  ASSERT_TRUE(half && organ) << last_error_;
  plexar::BSTR sub;
  organ->plugin->GetSubCategories(&sub);
  ASSERT_TRUE(organ->instrument) << organ->numEventInputs << " " << sub;
  EXPECT_FALSE(half->instrument);

  AUDIO_IN source;
  source.file = file.string();
  source.chain = {half, organ, half};  // before the instrument: nothing to hear
  std::atomic<bool> cancel{false};
  std::string error;
  ASSERT_TRUE(audio::RenderSource(source, (home_ / "notes.wav").string(), cancel, nullptr, nullptr, &error)) << error;
  SF_INFO info{};
  const std::vector<int16_t> rendered = faust_test::ReadWav(home_ / "notes.wav", &info);
  ASSERT_GE(rendered.size(), 2u * 20000);
  const int16_t level = Pcm(100.0f / 127 * 0.5f);  // velocity 100 as gain, then halved
  for (size_t frame = 0; frame < 20000; ++frame) {
    const bool sounding = (frame >= 4850 && frame < 9850) || (frame >= 14950 && frame < 19950);
    ASSERT_EQ(rendered[2 * frame], sounding ? level : 0) << frame;
  }

  // A long note stopped while it sounds ends: the next source through the same instrument is
  // silent until its own first note.
  const fs::path held = home_ / "held.mid";
  testing_support::WriteMidiFile(held, testing_support::NoteOf(0, 60000000, 67));  // 17 hours
  auto first = StartSource(held.string(), quitting_);
  {
    std::lock_guard guard(workbenchLock);
    sources = {first};
    first->chain = {organ};
  }
  first->SetState(kSourcePlaying);
  // The capture device takes sound as fast as it comes: its file is watched, not read.
  const auto until = std::chrono::steady_clock::now() + 10s;
  const auto bytes = [&] {
    std::error_code missing;
    const auto n = fs::file_size(played_, missing);
    return missing ? 0 : n;
  };
  while (bytes() < 4 * 48000 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  first->SetState(kSourceStopped);
  std::vector<int16_t> start(2 * 48000);
  std::ifstream(played_, std::ios::binary).read(reinterpret_cast<char*>(start.data()), 4 * 48000);
  EXPECT_EQ(start[2 * 24000], Pcm(100.0f / 127));
  EXPECT_FALSE(first->ended.load());
  std::this_thread::sleep_for(300ms);  // the stop's own pass of the source's thread

  // The same while it plays on, the instrument taken out of its chain.
  first->ended.store(false);
  first->SetState(kSourcePlaying);
  const auto again = std::chrono::steady_clock::now() + 10s;
  while (bytes() < 4 * 48000 && std::chrono::steady_clock::now() < again) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(100ms);  // the note is on by now
  {
    std::lock_guard guard(workbenchLock);
    first->chain = {half};
  }
  std::this_thread::sleep_for(300ms);  // a few blocks: the chain is read before each
  first->SetState(kSourceStopped);
  EXPECT_FALSE(first->ended.load());
  std::this_thread::sleep_for(300ms);

  source_ = StartSource(file.string(), quitting_);
  {
    std::lock_guard guard(workbenchLock);
    sources.push_back(source_);
    source_->chain = {organ};
  }
  PlayToTheEnd();
  const std::vector<int16_t> played = Played();
  ASSERT_GE(played.size(), 2u * 20000);
  for (size_t frame = 0; frame < 4850; ++frame) ASSERT_EQ(played[2 * frame], 0) << frame;
  EXPECT_EQ(played[2 * 4850], Pcm(100.0f / 127));
}

// A real VST 2 synth from Debian gets the notes too: silent before the first, sounding during it.
TEST_F(SourceTest, ZynAddSubFxPlaysAMidiFile) {
  const fs::path zyn = "/usr/lib/vst/ZynAddSubFX.so";
  if (!fs::exists(zyn)) GTEST_SKIP() << "zynaddsubfx-vst is not installed";
  const fs::path file = home_ / "zyn.mid";
  testing_support::WriteMidiFile(file, testing_support::NoteOf(97, 200, 57));
  auto synth = std::make_shared<VST>();
  synth->file = zyn.string();
  ::testing::internal::CaptureStdout();
  const bool loaded = LoadVst(*synth, false);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(loaded) << synth->error;
  EXPECT_TRUE(synth->instrument);
  AUDIO_IN source;
  source.file = file.string();
  source.chain = {synth};
  std::atomic<bool> cancel{false};
  std::string error;
  ASSERT_TRUE(audio::RenderSource(source, (home_ / "zyn.wav").string(), cancel, nullptr, nullptr, &error)) << error;
  SF_INFO info{};
  const std::vector<int16_t> rendered = faust_test::ReadWav(home_ / "zyn.wav", &info);
  ASSERT_GE(rendered.size(), 2u * 14850);
  int peakBefore = 0, peakDuring = 0;
  for (size_t frame = 0; frame < 4850; ++frame) peakBefore = std::max(peakBefore, std::abs(int{rendered[2 * frame]}));
  for (size_t frame = 5850; frame < 14850; ++frame) peakDuring = std::max(peakDuring, std::abs(int{rendered[2 * frame]}));
  EXPECT_EQ(peakBefore, 0);
  EXPECT_GT(peakDuring, 1000);
}

}  // namespace
