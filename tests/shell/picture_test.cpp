// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures on a pseudo-terminal: a terminal that answers as a sixel terminal gets a sixel
// image, one that stays silent a braille plot without a hang, and /source look shows what a
// chain did to a file.
#include <cairo.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/fake_copilot.h"

namespace {

using nlohmann::json;
using testing_support::FakeCopilot;
using testing_support::PtySession;
using testing_support::TessaryPath;
using namespace std::chrono_literals;

// The prompt's marker in green, which is how the program shows it is signed in; waiting for it
// means the program is idle and ready for input.
constexpr char kSignedIn[] = "\x1b[32m[AI] ";
// The exact bytes the program sends to ask what the terminal can draw, ending with a device
// attributes request; the tests wait for them verbatim and count them.
constexpr char kQuery[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";
// A two-channel, second-order low-pass at 1 kHz, so the measurement has a known fall above 1 kHz
// to check against.
constexpr char kLowPass[] = "import(\"stdfaust.lib\");\nprocess = par(i, 2, fi.lowpass(2, 1000));\n";

// The fake CLI's reply to one prompt: a streamed delta with the whole text, then the final message
// with the same text.
json Answer(const std::string& text) {
  return json::array({{{"event", "assistant.message_delta"}, {"data", {{"deltaContent", text}}}},
                      {{"event", "assistant.message"}, {"data", {{"content", text}}}}});
}

// Counts occurrences of `what` in `text`. The search restarts one byte after each hit, so
// overlapping matches are counted too; an empty `text` gives 0.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test drives the real program on a pseudo-terminal against a fake CLI, and removes its
// picture folder afterwards.
class PictureTest : public ::testing::Test {
 protected:
  // Faust mode with `code` compiled into rack entry 1.
  void Start(const std::string& code, std::map<std::string, std::string> environment = {}) {
    // The folder is created even by tests that write no file, so TearDown always has a path to
    // remove.
    folder_ = testing_support::TestHome() + "/pictures";
    std::filesystem::create_directories(folder_);
    // The first answer is used up by the Faust mode's system prompt; the second carries `code` in
    // a faust block, and the program compiles it into rack entry 1.
    fake_ = std::make_unique<FakeCopilot>(
        json{{"answers", json::array({Answer("Understood."), Answer("Here:\n```faust\n" + code + "```\n")})}});
    PtySession::Options options = fake_->Options();
    // Extra variables are added over the fake's own environment, replacing any with the same name.
    for (const auto& [name, value] : environment) options.environment[name] = value;
    run_ = std::make_unique<PtySession>(std::vector<std::string>{TessaryPath(), "--mode", "faust"}, options);
    ASSERT_TRUE(run_->WaitFor(kSignedIn)) << ::testing::PrintToString(run_->Output());
    run_->Type("an effect\r");
    // This line ends the program's report on the compiled entry. The 30 s allows for compiling the
    // Faust code.
    ASSERT_TRUE(run_->WaitFor("see /vst for more.\x1b[0m\r\n", 30s)) << ::testing::PrintToString(run_->Output());
    ASSERT_TRUE(run_->WaitFor(kSignedIn, 10s));
    // Output still arriving after the prompt would otherwise land after Mark and be counted by the
    // test.
    run_->Settle(200ms);
    run_->Mark();
  }
  // /exit is sent only to a program still running, so a test that failed early does not also fail
  // on the exit code.
  void TearDown() override {
    if (run_ && run_->Running()) {
      run_->Type("/exit\r");
      EXPECT_EQ(run_->WaitForExit(), 0) << ::testing::PrintToString(run_->OutputSinceMark());
    }
    std::filesystem::remove_all(folder_);
  }

  std::unique_ptr<FakeCopilot> fake_;
  std::unique_ptr<PtySession> run_;
  std::string folder_;
};

TEST_F(PictureTest, ASixelTerminalGetsAnImageAndTheFileAPng) {
  Start(kLowPass);
  // The blank in the file name checks that the whole rest of the line is taken as the path.
  const std::string png = folder_ + "/low pass.png";
  run_->Type("/vst measure 1 " + png + "\r");
  // The program has to ask first and then wait for a reply, so the test answers only once the
  // question has appeared.
  ASSERT_TRUE(run_->WaitFor(kQuery, 60s)) << ::testing::PrintToString(run_->OutputSinceMark());
  run_->Type("\x1b[?62;4;22c");  // what xterm -ti vt340 answers
  // A sixel image ends with the string terminator, and the program follows it with a line break;
  // that pair marks the end of the picture.
  ASSERT_TRUE(run_->WaitFor("\x1b\\\r\n", 20s)) << ::testing::PrintToString(run_->OutputSinceMark());
  const std::string out = run_->OutputSinceMark();
  EXPECT_NE(out.find("gain at 10 kHz      -42.7 dB\r\n"), std::string::npos) << ::testing::PrintToString(out);
  EXPECT_NE(out.find("\x1b[34mPicture -> " + png + ".\x1b[0m\r\n"), std::string::npos) << ::testing::PrintToString(out);
  // The image is looked for only after the question, so a DCS sequence printed earlier cannot
  // satisfy the check.
  const size_t sixel = out.find("\x1bP", out.find(kQuery));
  ASSERT_NE(sixel, std::string::npos) << ::testing::PrintToString(out);
  // A sixel sequence is a DCS whose parameters are followed by `q`.
  EXPECT_NE(out.find('q', sixel), std::string::npos);
  EXPECT_EQ(out.find("\u2800"), std::string::npos);  // no braille beside the image

  // The saved file must load as a PNG of 1200 by 800 pixels, whatever the terminal is shown.
  cairo_surface_t* read = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(read), 1200);
  EXPECT_EQ(cairo_image_surface_get_height(read), 800);
  cairo_surface_destroy(read);

  // A place that cannot be written: one red line, the terminal's picture still follows.
  run_->Mark();
  run_->Type("/vst measure 1 " + folder_ + "/no/such/folder.png\r");
  ASSERT_TRUE(run_->WaitFor("\x1b\\\r\n", 60s)) << ::testing::PrintToString(run_->OutputSinceMark());
  const std::string again = run_->OutputSinceMark();
  // The message must name the unwritable path, while the sixel image is still drawn.
  EXPECT_NE(again.find("\x1b[31mCannot write the picture to " + folder_ + "/no/such/folder.png: "), std::string::npos)
      << ::testing::PrintToString(again);
  // Whether the terminal draws sixel is remembered from the first answer, so the second measure
  // does not ask again.
  EXPECT_EQ(again.find(kQuery), std::string::npos);  // asked once per session
}

// No answer: the braille plot after a short wait, the terminal as it was, and the question
// not asked again.
TEST_F(PictureTest, ASilentTerminalGetsBrailleAndItsSettingsBack) {
  Start(kLowPass);
  // The settings from before the measure. The program changes them to read the terminal's reply,
  // and they are compared once it is idle again.
  const std::optional<struct termios> before = run_->TerminalSettings();
  ASSERT_TRUE(before);
  run_->Type("/vst measure 1\r");
  // Two plots follow, and each ends with a frequency axis line ending in " Hz": the magnitude
  // first, then the phase.
  ASSERT_TRUE(run_->WaitFor(" Hz\r\n", 60s)) << ::testing::PrintToString(run_->OutputSinceMark());
  ASSERT_TRUE(run_->WaitFor(" Hz\r\n", 10s)) << ::testing::PrintToString(run_->OutputSinceMark());  // phase
  ASSERT_TRUE(run_->WaitFor(kSignedIn, 10s));
  std::string out = run_->OutputSinceMark();
  // The question is sent exactly once, even though no answer comes.
  EXPECT_EQ(Count(out, kQuery), 1u);
  for (const char* part : {"VST #1 (", "\x1b[36m━ left and right", " dB┤", " °┤", "1k", "10k"})
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << ::testing::PrintToString(out);
  // In UTF-8, braille characters U+2800 to U+28FF start with E2 followed by A0 to A3. Counting
  // these two-byte prefixes counts every braille cell, and more than 100 shows that a plot was
  // drawn.
  EXPECT_GT(Count(out, "\xe2\xa0") + Count(out, "\xe2\xa1") + Count(out, "\xe2\xa2") + Count(out, "\xe2\xa3"), 100u);
  // This gives the program time to restore the terminal before its settings are read.
  run_->Settle(200ms);
  const std::optional<struct termios> after = run_->TerminalSettings();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->c_lflag, before->c_lflag);
  EXPECT_EQ(after->c_iflag, before->c_iflag);
  EXPECT_EQ(after->c_cc[VMIN], before->c_cc[VMIN]);
  EXPECT_EQ(after->c_cc[VTIME], before->c_cc[VTIME]);

  run_->Mark();
  run_->Type("/vst measure 1\r");
  ASSERT_TRUE(run_->WaitFor(" °┤", 60s)) << ::testing::PrintToString(run_->OutputSinceMark());
  // The silence is also remembered, so a later measure draws braille without asking or waiting
  // again.
  EXPECT_EQ(run_->OutputSinceMark().find(kQuery), std::string::npos);
}

// A 1 kHz sine at -6 dBFS peak (-9.03 dBFS RMS) through a gain of one half: 6.02 dB lower
// after, in the summary.
TEST_F(PictureTest, ALookShowsWhatTheChainDidToTheFile) {
  const std::string folder = testing_support::TestHome() + "/look";
  std::filesystem::create_directories(folder);
  const std::string tone = folder + "/tone.wav";
  // A one-second stereo sine at 48 kHz with amplitude 0.5. Its peak is 20·log10(0.5) = -6.02 dBFS,
  // and its RMS is 3.01 dB lower, at -9.03.
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                         "'aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=48000:d=1' '" + tone + "'").c_str()),
            0);
  const std::string config = folder + "/alsa.conf";
  // An ALSA device that plays into a null sink, so loading and playing sources needs no sound
  // card.
  std::ofstream(config) << "pcm.nowhere {\n  type file\n  slave.pcm { type null }\n"
                           "  file \"/dev/null\"\n  format \"raw\"\n}\n";
  // The entry halves both channels, a -6.02 dB change: the peak goes from -6.02 to -12.04 and the
  // RMS from -9.03 to -15.05, printed as -12.0 and -15.1.
  Start("process = *(0.5), *(0.5);\n", {{"ALSA_CONFIG_PATH", config}, {"TESSARY_AUDIO_DEVICE", "nowhere"}});
  run_->Type("/source load " + tone + "\r");
  // The first argument of /vst apply is the rack entry and the second the source, as the later
  // `apply 2 2` and `apply 1 3` show.
  run_->Type("/source stop 1\r");
  run_->Type("/vst apply 1 1\r");
  run_->Type("/source look 1\r");
  ASSERT_TRUE(run_->WaitFor(" s\r\n", 60s)) << ::testing::PrintToString(run_->OutputSinceMark());
  const std::string out = run_->OutputSinceMark();
  EXPECT_NE(out.find("\x1b[36mSource #1 (tone.wav): before peak -6.0 dBFS, RMS -9.0 dBFS; after peak -12.0 dBFS, "
                     "RMS -15.1 dBFS.\x1b[0m\r\n"),
            std::string::npos)
      << ::testing::PrintToString(out);
  for (const char* part : {"━ before", "━ after", " Hz\r\n", " dB┤"})
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << ::testing::PrintToString(out);

  run_->Mark();
  // Source 2 does not exist yet, and the second command names no source. Each must give one red
  // line.
  run_->Type("/source look 2\r");
  run_->Type("/source look\r");
  ASSERT_TRUE(run_->WaitFor("\x1b[31m", 10s));
  // This waits for a possible third red line, so that the count of 2 is a real upper bound.
  run_->Settle(300ms);
  EXPECT_EQ(Count(run_->OutputSinceMark(), "\x1b[31m"), 2u) << ::testing::PrintToString(run_->OutputSinceMark());

  // An entry whose instance crashes in the look: said in red, and the look goes on dry.
  const std::string loud = folder + "/loud.wav";
  // A constant 0.95 on both channels: peak and RMS are both 20·log10(0.95) ≈ -0.45 dBFS, printed
  // as -0.4.
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'aevalsrc=0.95|0.95:s=48000:d=0.5' '" +
                         loud + "'").c_str()),
            0);
  run_->Type("/source load " + loud + "\r");
  run_->Type("/source stop 2\r");
  // This becomes rack entry 2, which source 2 is then sent through.
  run_->Type(std::string("/vst load ") + TESSARY_V2CRASH_SO + "\r");
  run_->Type("/vst apply 2 2\r");
  run_->Mark();
  run_->Type("/source look 2\r");
  ASSERT_TRUE(run_->WaitFor(") crashed (SIGSEGV) and was bypassed.\x1b[0m\r\n", 30s))
      << ::testing::PrintToString(run_->OutputSinceMark());
  // The after peak equals the before peak because the crashed entry is bypassed and the signal
  // passes through dry.
  ASSERT_TRUE(run_->WaitFor("\x1b[36mSource #2 (loud.wav): before peak -0.4 dBFS, RMS -0.4 dBFS; after peak -0.4 dBFS", 30s))
      << ::testing::PrintToString(run_->OutputSinceMark());
  EXPECT_NE(run_->OutputSinceMark().find("\x1b[31mVST #2 ("), std::string::npos);

  // Ten minutes of file: Ctrl+C ends the look at once, with one red line and no picture.
  const std::string tenMinutes = folder + "/long.flac";
  // 600 s of stereo silence at 48 kHz, 28.8 million frames, long enough that the look is still
  // running when Ctrl+C arrives.
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i anullsrc=r=48000:cl=stereo -t 600 '" +
                         tenMinutes + "'").c_str()),
            0);
  run_->Type("/source load " + tenMinutes + "\r");
  run_->Type("/source stop 3\r");
  run_->Type("/vst apply 1 3\r");
  run_->Mark();
  run_->Type("/source look 3\r");
  ASSERT_TRUE(run_->WaitFor("Looking at source #3: ", 10s)) << ::testing::PrintToString(run_->OutputSinceMark());
  // Ctrl+C, sent as soon as the look reports that it has started.
  run_->Type("\x03");
  ASSERT_TRUE(run_->WaitFor("\x1b[31mCannot look at source #3: cancelled.\x1b[0m\r\n", 10s))
      << ::testing::PrintToString(run_->OutputSinceMark());
  // A cancelled look draws no plot, so no dB axis appears.
  EXPECT_EQ(run_->OutputSinceMark().find("dB┤"), std::string::npos);
  std::filesystem::remove_all(folder);
}

}  // namespace
