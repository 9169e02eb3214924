// SPDX-License-Identifier: GPL-3.0-or-later
// Running a block through a source's plug-in chain.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct VST;

namespace rack {

inline constexpr int32_t kBlockFrames = 512;

/// Runs one block of `kBlockFrames` left and right samples through every entry of `chain` in
/// order, in place. Entries without buffers are skipped; a one-input plug-in gets the left
/// side, a one-output plug-in feeds both. The caller holds `workbenchLock`.
void RunChain(const std::vector<std::shared_ptr<VST>>& chain, float* left, float* right);

}  // namespace rack
