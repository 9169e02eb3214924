// SPDX-License-Identifier: GPL-3.0-or-later
#include "rack/chain.h"

#include <cstring>
#include <mutex>

#include "plexar/vst.h"
#include "rack/rack.h"

namespace rack {

void RunChain(const std::vector<std::shared_ptr<VST>>& chain, float* left, float* right) {
  constexpr size_t kBytes = sizeof(float) * kBlockFrames;
  for (const auto& record : chain) {
    if (!record) continue;
    std::lock_guard guard(record->processLock);
    if (!record->inputs || !record->outputs || !record->plugin) continue;
    if (record->numInputs > 0) std::memcpy(record->inputs[0], left, kBytes);
    if (record->numInputs > 1) std::memcpy(record->inputs[1], right, kBytes);
    record->plugin->Process(0, 48000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (record->numOutputs < 1) continue;
    std::memcpy(left, record->outputs[0], kBytes);
    std::memcpy(right, record->outputs[record->numOutputs > 1 ? 1 : 0], kBytes);
  }
}

}  // namespace rack
