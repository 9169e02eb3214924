// SPDX-License-Identifier: GPL-3.0-or-later
// A rack entry measured offline, as a render runs it.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "audio/measurement.h"

struct VST;

namespace audio {

/// Measures `entry` through an instance of its own, loaded with the entry's settings, so
/// sources that play through the entry meanwhile are not disturbed. Runs on the caller's
/// thread. Nothing, with `error` set, when no instance can be had, when `cancel` is set
/// ("cancelled"), or when the instance crashed or stopped responding: its output would then
/// be the dry signal, and a wire's measurement must not pass for the effect's. `progress` is
/// told how far the signals got, as `measure::Measure` tells it.
std::optional<measure::Measurement> MeasureEntry(const VST& entry, const std::atomic<bool>& cancel,
                                                 std::string* error, const measure::Progress& progress = {});

}  // namespace audio
