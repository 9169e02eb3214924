// SPDX-License-Identifier: GPL-3.0-or-later
// The loaded source's first frames, for the sound check's probe: an effect meant for that
// sound is tried on it too.
#pragma once

#include <vector>

/// The first source's first frames, up to the probe's share, as left and right; both empty
/// when no source is loaded or it cannot be decoded.
void ProbeSourceFrames(std::vector<float>* left, std::vector<float>* right);
