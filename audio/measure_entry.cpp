// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/measure_entry.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "plexar/remote/remote_vst.h"
#include "rack/chain.h"
#include "rack/rack.h"

namespace audio {

std::optional<measure::Measurement> MeasureEntry(const VST& entry, const std::atomic<bool>& cancel,
                                                 std::string* error, const measure::Progress& progress) {
  std::shared_ptr<VST> copy = LoadCopy(entry, error);
  // `error` was handed to LoadCopy for the reason; nothing is measured without a copy of its own.
  if (!copy) return std::nullopt;
  // Null when the plugin runs in this process; then the deadline and the crash checks below are
  // skipped.
  auto* remote = plexar::remote::AsRemote(copy->plugin);
  // Nothing plays in real time here: a slow block is waited for, up to where a host that
  // holds one counts as hung.
  if (remote) remote->SetBlockDeadline(std::chrono::seconds(2));
  const std::vector<std::shared_ptr<VST>> chain{copy};
  std::vector<float> left(rack::kBlockFrames), right(rack::kBlockFrames);
  const measure::Process process = [&](const float* const* in, float** out, size_t frames) {
    // The chain is given a full block: frames past `frames` are silence, and only the first
    // `frames` come back out.
    std::fill(left.begin(), left.end(), 0.0f), std::fill(right.begin(), right.end(), 0.0f);
    std::copy_n(in[0], frames, left.begin()), std::copy_n(in[1], frames, right.begin());
    rack::RunChain(chain, left.data(), right.data(), rack::OutputCheck::kNone);
    std::copy_n(left.begin(), frames, out[0]), std::copy_n(right.begin(), frames, out[1]);
  };
  measure::Settings settings;
  settings.blockFrames = rack::kBlockFrames;
  // The cancel callback reads the atomic each time Measure asks for it.
  std::optional<measure::Measurement> result = measure::Measure(process, settings, [&] { return cancel.load(); }, progress);
  // An empty result from Measure is taken as cancellation.
  if (!result) return *error = "cancelled", std::nullopt;
  if (remote) {
    // Asked only after measuring. A crash text or a late block both mean the output may be the dry
    // signal, for example "its instance stopped responding".
    std::string why = remote->EndText();
    if (why.empty() && remote->Late()) why = "stopped responding";
    if (!why.empty()) return *error = "its instance " + why, std::nullopt;
  }
  return result;
}

}  // namespace audio
