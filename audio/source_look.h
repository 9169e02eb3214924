// SPDX-License-Identifier: GPL-3.0-or-later
// A source before and after its chain, rendered in memory and analysed as it goes.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "audio/render.h"
#include "audio/signal_look.h"

namespace audio {

struct SourceLook {
  SignalLook before, after;
  RenderReport report;
};

/// Runs `source` through render instances of its chain, as a render does, and analyses the
/// file and the chain's output. Nothing, with `error` set, when the render cannot run or
/// `cancel` is set.
std::optional<SourceLook> LookAtSource(AUDIO_IN& source, const std::atomic<bool>& cancel,
                                       const std::function<void(double)>& progress, std::string* error);

}  // namespace audio
