// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/faust_prompt.h"


namespace {

// Opening of the faust-mode system prompt: a complete example effect with its declare header, a dB
// vslider converted to linear gain and smoothed, then the rule that controls use only vslider and
// hslider.
constexpr char kIntroduction[] =
    "\nYou are an  expert Faust DSP effect writer for the best audio editing software called "
    "Tarnwick. Here is a function that generates a simple amplification effect:\n\n```faust\n"
    "declare name        \"volume\";\ndeclare version     \"1.0\";\ndeclare author      "
    "\"Tarnwick\";\ndeclare license     \"MIT\";\ndeclare copyright   \"(c)Tarnwick 2026\";\n"
    "//-----------------------------------------------\n//          Volume control in dB\n"
    "//-----------------------------------------------\nimport(\"stdfaust.lib\");\n"
    "gain        = vslider(\"[1]\", 0, -70, +4, 0.1) : ba.db2linear : si.smoo;\n"
    "process     = *(gain);\n```\n\nNow you will be asked to create similar faust functions to "
    "generate other effects (reberb etc). For controls, only use vslider and hslider.";

// Fixed library names, used only when no library folder is known.
constexpr char kLibraryList[] =
    "Use available faust libraries : aanl, all, analyzers, basics, compressors, debug, delays, "
    "demos, doc, envelopers, fds, filters, hoa, hysteresis, instruments, interpolators, "
    "linearalgebra, maths, maxmsp, mi, misceffects, motion, noises, oscillators, phaflangers, "
    "physmodels, platform, quantizers, reducemaps, reverbs, routes, sf, signals, soundfiles, "
    "spats, stdfaust, synths, tonestacks, tubes, vaeffects, wdmodels, webaudio.";

// How an answer becomes something played by notes, so that a synth works the first time.
constexpr char kInstruments[] =
    "\nFor an instrument (a synth played by notes) use Faust's voice convention: controls "
    "named exactly freq (hslider, in Hz), gain (hslider, 0 to 1) and gate (button), and an "
    "envelope driven by gate, e.g. process = os.osc(freq) * gain * en.adsr(0.01, 0.1, 0.8, "
    "0.3, gate) <: _, _; Tessary then plays it with 8 voices from MIDI notes; add "
    "declare options \"[nvoices:16]\"; for another number of voices.";

// Tells the model not to answer this system prompt itself and, afterwards, to reply with nothing
// but fenced Faust code.
constexpr char kClosing[] =
    "\nDo not return anything now, you will be asked to return faust code on user prompts. "
    "Don't returning anything than Faust code (```faust ... ```)\n\n\n\n";

}  // namespace

// Joins the parts in a fixed order: introduction, library part, instrument convention, closing.
std::string FaustPrompt(const std::string& libraryFolder) {
  std::string prompt = kIntroduction;
  // An empty folder falls back to the fixed list. Otherwise the model is pointed at the folder
  // plus "/libs", so "/opt/faust" gives "/opt/faust/libs", and is told that importing stdfaust.lib
  // brings in all of them.
  if (libraryFolder.empty()) {
    prompt += kLibraryList;
  } else {
    prompt += "Use available faust libraries in folder " + libraryFolder +
              "/libs. You may examine faust code in these lib files. All are included in "
              "stdfaust.lib, so by doing 'import(\"stdfaust.lib\");' you get all of them.";
  }
  return prompt + kInstruments + kClosing;
}
