// SPDX-License-Identifier: GPL-3.0-or-later
#include "rack/chain.h"

#include <cstring>
#include <mutex>

#include "plexar/vst.h"
#include "rack/ears_first.h"
#include "rack/host_notices.h"
#include "rack/rack.h"

namespace rack {

void RunChain(const std::vector<std::shared_ptr<VST>>& chain, float* left, float* right, OutputCheck check,
              std::vector<plexar::MIDI>* notes) {
  constexpr size_t kBytes = sizeof(float) * kBlockFrames;
  for (const auto& record : chain) {
    // Refused entries are passed by only under the check; a measurement still runs them.
    if (!record || (check == OutputCheck::kEarsFirst && record->refused.load() != 0)) continue;
    // The entry's lock is held for its whole turn, which keeps two chains sharing the entry from
    // running it at once.
    std::lock_guard guard(record->processLock);
    if (!record->inputs || !record->outputs || !record->plugin) continue;
    // Notes go to the first instrument that has buffers; once `notes` is null, later instruments
    // get none.
    if (notes && record->instrument) {
      if (!notes->empty()) record->plugin->AddMidi(notes->data(), static_cast<int32_t>(notes->size()), 0);
      notes->clear();
      notes = nullptr;
    }
    if (record->numInputs > 0) std::memcpy(record->inputs[0], left, kBytes);
    if (record->numInputs > 1) std::memcpy(record->inputs[1], right, kBytes);
    record->plugin->Process(0, 48000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (record->numOutputs < 1) continue;
    const float* outLeft = static_cast<const float*>(record->outputs[0]);
    // A one-output plug-in gives its single output to both sides.
    const float* outRight = static_cast<const float*>(record->outputs[record->numOutputs > 1 ? 1 : 0]);
    if (check == OutputCheck::kEarsFirst) {
      const Refusal refusal = CheckBlock(outLeft, outRight, kBlockFrames);
      if (refusal != Refusal::kNone) {
        // The first refusal only: a second chain holding the entry may have refused it too.
        int32_t none = 0;
        if (record->refused.compare_exchange_strong(none, static_cast<int32_t>(refusal)))
          TellRefused(*record, RefusalText(refusal));
        // A refused block is dropped: left and right keep what the previous entry left there.
        continue;
      }
    }
    std::memcpy(left, outLeft, kBytes);
    std::memcpy(right, outRight, kBytes);
  }
  // With no instrument in the chain the notes are dropped, but they are still used up.
  if (notes) notes->clear();
}

}  // namespace rack
