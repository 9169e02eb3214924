// SPDX-License-Identifier: GPL-3.0-or-later
// The Faust engine through the plug-in host, as the rack uses it.
#include <signal.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include <xmmintrin.h>

#include "engine_fixture.h"
#include "plexar/vst3/controller.h"
#include "rack/workbench.h"

namespace {

using faust_testing::EngineTest;

TEST_F(EngineTest, AGainOfAHalfHalvesTheSignalExactly) {
  auto half = Load("process = *(0.5), *(0.5);");
  ASSERT_TRUE(half) << last_error_;
  EXPECT_EQ(half->name, "TessaryChat");
  EXPECT_EQ(half->vendor, "Tessary");
  EXPECT_EQ(half->numInputs, 2);
  EXPECT_EQ(half->numOutputs, 2);
  auto out = Block(*half, Ramp(1.0f), Ramp(-0.5f));
  for (size_t i = 0; i < 512; ++i) {
    // Exact equality holds because multiplying a float by 0.5 changes only its exponent.
    EXPECT_EQ(out[0][i], Ramp(1.0f)[i] * 0.5f);
    EXPECT_EQ(out[1][i], Ramp(-0.5f)[i] * 0.5f);
  }
}

// libfaust looked for its own installation through a shell at every compile: a program
// started from model code's compile, which a confined host cannot allow.
TEST_F(EngineTest, ACompileStartsNoOtherProgram) {
  // Static, because the handler is a capture-free lambda converted to a plain function pointer,
  // which can reach only such variables.
  static std::atomic<int> children{0};
  struct sigaction counting {}, previous{};
  counting.sa_handler = [](int) { children.fetch_add(1); };
  // SA_RESTART lets system calls interrupted by the signal resume instead of failing inside the
  // compile.
  counting.sa_flags = SA_RESTART;
  // The previous handler is kept and put back right after the load, so only this compile is
  // counted.
  sigaction(SIGCHLD, &counting, &previous);
  auto tremolo = Load("import(\"stdfaust.lib\"); process = *(1 - 0.5 * (0.5 + 0.5 * os.osc(5)));");
  sigaction(SIGCHLD, &previous, nullptr);
  ASSERT_TRUE(tremolo) << last_error_;
  EXPECT_EQ(children.load(), 0);
}

// The power of `samples` at `hertz`, by correlation: near the square of the sine's amplitude
// halved when one sounds there, near zero when none does.
double PowerAt(const std::vector<float>& samples, double hertz) {
  // Correlates the samples with a cosine and a sine at hertz, at 48 kHz. A sine of amplitude A
  // over n samples gives re squared plus im squared near (nA/2) squared, so the result is near A
  // squared over 2, for example 0.125 at A = 0.5.
  double re = 0, im = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double phase = 2 * M_PI * hertz * static_cast<double>(i) / 48000;
    re += samples[i] * std::cos(phase), im += samples[i] * std::sin(phase);
  }
  const double n = static_cast<double>(samples.size());
  return 2 * (re * re + im * im) / (n * n);
}

// A three-byte MIDI event on channel 1, placed delta frames into the block; 0x90 is note on and
// 0x80 is note off.
plexar::MIDI Note(int32_t delta, uint8_t status, uint8_t pitch, uint8_t velocity) {
  plexar::MIDI m{};
  m.deltaTime = delta;
  m.bytes[0] = status, m.bytes[1] = pitch, m.bytes[2] = velocity;
  return m;
}

// Code with freq, gain and gate controls is an instrument: notes start voices at their frame,
// a chord sounds every note, and a note off ends its voice; its own controls stay parameters.
TEST_F(EngineTest, ProgramsWithTheVoiceConventionArePlayedByNotes) {
  auto synth = Load("import(\"stdfaust.lib\");\n"
                    "freq = hslider(\"freq\", 440, 20, 20000, 0.01);\n"
                    "gain = hslider(\"gain\", 0.5, 0, 1, 0.01);\n"
                    "gate = button(\"gate\");\n"
                    "level = hslider(\"level\", 1, 0, 1, 0.01);\n"
                    "process = os.osc(freq) * gain * level * en.asr(0, 1, 0, gate) <: _, _;");
  ASSERT_TRUE(synth) << last_error_;
  EXPECT_EQ(synth->numEventInputs, 16);  // one bus of 16 channels
  plexar::BSTR sub;
  ASSERT_EQ(synth->plugin->GetSubCategories(&sub), plexar::S_OK);
  EXPECT_EQ(sub, "Instrument|Synth");
  std::vector<plexar::ParameterRecord> params;
  ASSERT_EQ(synth->plugin->GetParameters(&params), plexar::S_OK);
  bool level = false;
  // level is none of freq, gain and gate, so it stays a parameter.
  for (const auto& p : params) level = level || p.name == "level";
  EXPECT_TRUE(level);

  const std::vector<float> none(512, 0.0f);
  EXPECT_EQ(Block(*synth, none, none)[0], none);  // no note, no sound
  plexar::MIDI a = Note(100, 0x90, 69, 127);       // A4 at frame 100
  ASSERT_EQ(synth->plugin->AddMidi(&a, 1, 0), plexar::S_OK);
  std::vector<float> first = Block(*synth, none, none)[0];
  // Frames before the note's delta stay silent, and the voice is sounding by frame 101.
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(first[i], 0.0f) << i;
  EXPECT_NE(first[101], 0.0f);
  std::vector<float> held = Block(*synth, none, none)[0];
  EXPECT_GT(PowerAt(held, 440), 0.1);
  // Little power at 660 Hz shows the tone is at 440 Hz, MIDI note 69, rather than merely loud.
  EXPECT_LT(PowerAt(held, 660), 0.01);

  // Ends A4 and starts C4 (60) and E4 (64) in the same event list.
  plexar::MIDI chord[3] = {Note(0, 0x80, 69, 0), Note(0, 0x90, 60, 127), Note(0, 0x90, 64, 127)};
  ASSERT_EQ(synth->plugin->AddMidi(chord, 3, 0), plexar::S_OK);
  // One block is discarded, then 8 blocks, 4096 samples, are joined so that each note's frequency
  // stands apart in the correlation.
  Block(*synth, none, none);
  std::vector<float> c;
  for (int k = 0; k < 8; ++k) {
    const std::vector<float> next = Block(*synth, none, none)[0];
    c.insert(c.end(), next.begin(), next.end());
  }
  EXPECT_GT(PowerAt(c, 261.63), 0.1);
  EXPECT_GT(PowerAt(c, 329.63), 0.1);
  EXPECT_LT(PowerAt(c, 440), 0.01);

  // A note on with velocity 0 counts as a note off, as MIDI defines.
  plexar::MIDI off[2] = {Note(0, 0x80, 60, 0), Note(0, 0x90, 64, 0)};
  ASSERT_EQ(synth->plugin->AddMidi(off, 2, 0), plexar::S_OK);
  for (int k = 0; k < 50; ++k) Block(*synth, none, none);  // the voices' release
  EXPECT_EQ(Block(*synth, none, none)[0], none);
}

TEST_F(EngineTest, EffectsTakeNoNotes) {
  auto half = Load("process = *(0.5), *(0.5);");
  ASSERT_TRUE(half) << last_error_;
  EXPECT_EQ(half->numEventInputs, 0);
  plexar::BSTR sub;
  ASSERT_EQ(half->plugin->GetSubCategories(&sub), plexar::S_OK);
  EXPECT_EQ(sub, "Fx");
}

// Load overwrites faustCode each time, so the first entry must have kept its own program through
// the second load.
TEST_F(EngineTest, EveryEntryKeepsTheProgramItWasLoadedWith) {
  auto half = Load("process = *(0.5);");
  auto quarter = Load("declare name \"Quarter\"; process = *(0.25);");
  ASSERT_TRUE(half && quarter);
  EXPECT_EQ(quarter->name, "Quarter");
  // A mono program: one input, one output.
  EXPECT_EQ(half->numInputs, 1);
  EXPECT_EQ(half->numOutputs, 1);
  // An empty right vector is fine here, because with one input only the left one is copied.
  EXPECT_EQ(Block(*half, Ramp(1.0f), {})[0][100], Ramp(1.0f)[100] * 0.5f);
  EXPECT_EQ(Block(*quarter, Ramp(1.0f), {})[0][100], Ramp(1.0f)[100] * 0.25f);
}

TEST_F(EngineTest, ControlsAreParametersShownInPlainUnits) {
  std::string printed;
  auto record = Load(R"(declare name "Tremolo";
import("stdfaust.lib");
depth = vslider("depth[unit:dB]", -12, -70, 4, 0.1);
mode = nentry("mode", 1, 0, 3, 1);
on = checkbox("on");
process = *(ba.db2linear(depth) * (mode + 1) * on);)", &printed);
  ASSERT_TRUE(record) << last_error_;
  EXPECT_EQ(record->name, "Tremolo");
  // Controls come in declaration order, with Bypass appended last.
  ASSERT_EQ(record->params.size(), 4u);
  EXPECT_EQ(record->params[0].name, "depth");
  EXPECT_EQ(record->params[1].name, "mode");
  EXPECT_EQ(record->params[2].name, "on");
  EXPECT_EQ(record->params[3].name, "Bypass");
  // The report is cyan, listing each parameter with its value in plain units, and is followed by a
  // yellow usage hint.
  EXPECT_NE(printed.find("\x1b[36mLoaded plugin: Tremolo by Tessary\r\n"
                         "Parameter: depth (-12.0 dB)\r\nParameter: mode (1)\r\n"
                         "Parameter: on (Off)\r\nParameter: Bypass (Off)\r\n"
                         "\x1b[0m\x1b[33mUse /vst param 1 <name> <value>"),
            std::string::npos)
      << ::testing::PrintToString(printed);
  // Number entries and switches report their steps; sliders are continuous.
  auto steps = [&](size_t i) {
    plexar::vst3::ParameterInfo info{};
    // The native bytes of a parameter hold a plexar::vst3::ParameterInfo, which is copied out to
    // read its step count.
    std::memcpy(&info, record->params[i].native.data(), sizeof info);
    return info.stepCount;
  };
  EXPECT_EQ(steps(0), 0);
  // The number entry from 0 to 3 with step 1 has 3 steps, and the checkbox has 1.
  EXPECT_EQ(steps(1), 3);
  EXPECT_EQ(steps(2), 1);
  plexar::BSTR text;
  // Normalized 1.0 is the top of the -70 to 4 dB range.
  ASSERT_EQ(record->plugin->GetParameterText(0, 1.0f, &text), plexar::S_OK);
  EXPECT_EQ(text, "4.0 dB");
}

TEST_F(EngineTest, ParameterChangesReachTheSound) {
  // params[0] is the only control, level, and Bypass comes after it.
  auto record = Load(R"(process = *(hslider("level", 1, 0, 2, 0.01));)");
  ASSERT_TRUE(record);
  ASSERT_EQ(record->plugin->SetParameter(record->params[0].id, 0.25f), plexar::S_OK);
  // 0.25 of the range 0...2 is a level of 0.5.
  EXPECT_FLOAT_EQ(Block(*record, Ramp(1.0f), {})[0][256], Ramp(1.0f)[256] * 0.5f);
}

TEST_F(EngineTest, StateComesBackInAFreshInstance) {
  const char* code = R"(process = *(hslider("level", 1, 0, 2, 0.01));)";
  auto first = Load(code);
  ASSERT_TRUE(first);
  // 0.75 of the range 0 to 2 is a level of 1.5, which is the factor checked on the fresh
  // instance's output.
  first->plugin->SetParameter(first->params[0].id, 0.75f);
  plexar::ByteArray state;
  ASSERT_EQ(first->plugin->GetState(0, &state), plexar::S_OK);
  auto second = Load(code);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->plugin->SetState(0, &state), plexar::S_OK);
  float value = 0;
  second->plugin->GetParameter(second->params[0].id, &value);
  EXPECT_FLOAT_EQ(value, 0.75f);
  EXPECT_FLOAT_EQ(Block(*second, Ramp(1.0f), {})[0][256], Ramp(1.0f)[256] * 1.5f);
}

TEST_F(EngineTest, ACompilerErrorIsPrintedInRedAndKept) {
  std::string printed;
  EXPECT_FALSE(Load("process = nothing_here;", &printed));
  // rfind from position 0 checks that the output starts with the red escape and the message.
  EXPECT_EQ(printed.rfind("\x1b[31mFaust compilation error: ", 0), 0u) << printed;
  EXPECT_NE(last_error_.find("nothing_here"), std::string::npos) << last_error_;
  // Code without outputs cannot be an effect and says so.
  EXPECT_FALSE(Load("process = !;"));
  EXPECT_NE(last_error_.find("no output"), std::string::npos) << last_error_;
}

TEST_F(EngineTest, AReverbFromTheLibrariesRings) {
  auto reverb = Load("import(\"stdfaust.lib\"); process = re.zita_rev1_stereo(0, 200, 6000, 3, 2, 48000);");
  ASSERT_TRUE(reverb) << last_error_;
  std::vector<float> impulse(512, 0.0f), silence(512, 0.0f);
  impulse[0] = 1.0f;
  // The output of the impulse block is dropped; only the 20 silent blocks after it count, so the
  // energy measured is the reverb's tail.
  Block(*reverb, impulse, impulse);
  double energy = 0;
  for (int b = 0; b < 20; ++b) {
    for (const auto& channel : Block(*reverb, silence, silence)) {
      for (float v : channel) {
        ASSERT_TRUE(std::isfinite(v));
        energy += v * v;
      }
    }
  }
  EXPECT_GT(energy, 1e-6);
}

// Effects run with the CPU flushing denormals: a decaying recursion reaches zero instead of
// crawling through slow subnormal values, and whoever calls keeps its own floating-point mode.
TEST_F(EngineTest, ADecayingRecursionFlushesToZeroInTheCallersMode) {
  // Two recursions feed back half and three quarters of the last output. After the impulse,
  // channel 0 at sample n is 0.5 to the n. That is below the smallest normal float, 2 to the -126,
  // from sample 127 on, and without flushing it would stay subnormal until sample 149.
  auto decay = Load("process = + ~ *(0.5), + ~ *(0.75);");
  ASSERT_TRUE(decay) << last_error_;
  std::vector<float> impulse(512, 0.0f);
  impulse[0] = 1.0f;
  // The MXCSR control word is read before and after the block, which shows the engine puts back
  // the caller's floating-point mode.
  const unsigned mode = _mm_getcsr();
  const auto out = Block(*decay, impulse, impulse);
  EXPECT_EQ(_mm_getcsr(), mode);
  for (const auto& channel : out) {
    EXPECT_EQ(channel[0], 1.0f);
    // 0.75 to the 511 is far below any float, so the last sample is exactly zero.
    EXPECT_EQ(channel[511], 0.0f);
    for (float v : channel) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
  }
}

TEST_F(EngineTest, TheLibraryFolderHoldsTheLibraries) {
  // The folder must be set, and its libs subfolder must hold stdfaust.lib, the file that the
  // tests' import lines read.
  ASSERT_FALSE(faustFolder.empty());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(faustFolder) / "libs" / "stdfaust.lib"));
}

}  // namespace
