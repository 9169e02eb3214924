// SPDX-License-Identifier: GPL-3.0-or-later
// Running a block through a source's plug-in chain.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plexar/records.h"

struct VST;

namespace rack {

inline constexpr int32_t kBlockFrames = 512;

/// Whether an entry's output is checked before it goes on (ears first), or taken as it is, as
/// a measurement of the entry must.
enum class OutputCheck { kEarsFirst, kNone };

/// Runs one block of `kBlockFrames` left and right samples through every entry of `chain` in
/// order, in place. Entries without buffers are skipped; a one-input plug-in gets the left
/// side, a one-output plug-in feeds both. With the check, an entry whose output is not finite
/// or far beyond full scale is refused: its output is dropped, it is passed by from then on,
/// and the notices say so. `notes`, when given, go to the chain's first instrument (a chain
/// without one drops them); they are used up. The caller holds `workbenchLock`.
void RunChain(const std::vector<std::shared_ptr<VST>>& chain, float* left, float* right,
              OutputCheck check = OutputCheck::kEarsFirst, std::vector<plexar::MIDI>* notes = nullptr);

}  // namespace rack
