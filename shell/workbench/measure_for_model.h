// SPDX-License-Identifier: GPL-3.0-or-later
// A /vst measure's table for the model, in faust mode.
#pragma once

#include <string>

#include "audio/measurement.h"

/// In faust mode keeps the table of `measurement` of entry `number` named `name` for the next
/// prompt, and says so the first time in the run.
void TableForTheModel(const std::string& number, const std::string& name,
                      const audio::measure::Measurement& measurement);
