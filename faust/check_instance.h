// SPDX-License-Identifier: GPL-3.0-or-later
// The sound check run on a plug-in object that runs compiled code, in the process that holds
// it: a block costs a call, not a round trip.
#pragma once

#include <string>
#include <vector>

namespace plexar {
class VST;
}

namespace faust {

/// Sets up `effect`, a loaded plug-in object of its own, for the probe's blocks, runs the
/// probe through it (with the source's first frames when given) and returns `CheckSound`'s
/// facts. The caller unloads it afterwards.
std::string CheckInstance(plexar::VST& effect, const std::vector<float>& sourceLeft,
                          const std::vector<float>& sourceRight);

}  // namespace faust
