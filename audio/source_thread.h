// SPDX-License-Identifier: GPL-3.0-or-later
// The threads that play sources: one per source, decoding and running its chain.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "rack/audio_in.h"

/// The body of a source's thread: decodes `file`, runs it through the chain in 512-frame
/// blocks and plays it, following `state`, until `quitting` is set.
void SourceThread(std::shared_ptr<AUDIO_IN> source, std::string file,
                  const std::atomic<bool>& quitting);

/// Creates a stopped source for `file` with its thread running.
std::shared_ptr<AUDIO_IN> StartSource(const std::string& file, const std::atomic<bool>& quitting);

/// Sets `quitting` for the sources' sake, wakes every source and joins its thread.
void StopAllSources(std::atomic<bool>& quitting);
