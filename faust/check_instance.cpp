// SPDX-License-Identifier: GPL-3.0-or-later
#include "faust/check_instance.h"

#include <algorithm>
#include <cstring>

#include "faust/sound_check.h"
#include "plexar/vst.h"

namespace faust {

// Formats the effect for the probe's rate and block, then lets CheckSound drive it block by block
// through copies into and out of the plug-in's own buffers.
std::string CheckInstance(plexar::VST& effect, const std::vector<float>& sourceLeft,
                          const std::vector<float>& sourceRight) {
  constexpr int32_t kRate = static_cast<int32_t>(kProbeRate), kFrames = kProbeBlock;
  effect.SetSampleRate(kRate);
  effect.SetFormat(kRate, kFrames, 32, 0);
  void** inputs = nullptr;
  void** outputs = nullptr;
  effect.AllocateBuffersEx(&inputs, &outputs);
  int32_t numInputs = 0, numOutputs = 0, events = 0;
  // The same variable receives both event counts; only the audio counts are used below.
  effect.GetChannelCounts(&numInputs, &numOutputs, &events, &events);
  std::vector<plexar::ParameterRecord> params;
  effect.GetParameters(&params);
  std::vector<std::string> names;
  for (const plexar::ParameterRecord& param : params) names.push_back(param.name);
  // With inputs but no input buffers, or with no output, the facts are empty and the effect is
  // never resumed.
  if (!inputs && numInputs > 0) return {};
  if (!outputs || numOutputs < 1) return {};
  effect.Resume(0);
  const ProbeProcess process = [&](const float* const* in, float** out, size_t frames) {
    const size_t bytes = frames * sizeof(float);
    // At most the first two inputs get the probe's left and right blocks.
    for (int32_t c = 0; c < std::min(numInputs, 2); ++c) std::memcpy(inputs[c], in[c], bytes);
    effect.Process(0, kRate, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    std::memcpy(out[0], outputs[0], bytes);
    // A mono effect's single output goes to both probe channels.
    std::memcpy(out[1], outputs[numOutputs > 1 ? 1 : 0], bytes);
  };
  ProbeSubject subject;
  // Whether it is an instrument is judged from the parameter names alone.
  subject.instrument = IsInstrument(names);
  subject.noInputs = numInputs < 1;
  std::string facts = CheckSound(process, subject, sourceLeft, sourceRight);
  // Suspended and freed only after CheckSound has run all its blocks.
  effect.Suspend(0);
  effect.FreeBuffers();
  return facts;
}

}  // namespace faust
