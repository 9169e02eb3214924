// SPDX-License-Identifier: GPL-3.0-or-later
// One rack entry and the loading of a plug-in into it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plexar/records.h"

namespace plexar {
class VST;
}

/// A loaded plug-in, shared between the rack and the chains of the sources that use it.
struct VST {
  std::string file;  // the module loaded; for compiled snippets the engine module
  void** inputs = nullptr;
  void** outputs = nullptr;
  plexar::VST* plugin = nullptr;
  std::string name;
  std::string vendor;
  std::vector<plexar::ParameterRecord> params;
  int32_t numInputs = 0;
  int32_t numOutputs = 0;
  int32_t numEventInputs = 0;
  int32_t numEventOutputs = 0;
  bool instrument = false;  // see IsInstrument; set when loaded
  std::string code;   // the Faust code compiled into this entry; empty for plug-in files
  std::string error;  // the compiler's message from the last failed compilation
  // One block at a time through the plug-in and its buffers: an entry can be in several
  // chains, and chains run outside `workbenchLock` so that a plug-in that hangs holds up only
  // the sources that use it.
  std::mutex processLock;
  // A rack::Refusal: set when the entry's output was refused, after which its chains pass it by
  // until /vst reload clears it.
  std::atomic<int32_t> refused{0};

  VST() = default;
  VST(const VST&) = delete;
  VST& operator=(const VST&) = delete;
  ~VST();
};

/// Whether the entry is played by notes: a VST 2 synth, or a VST 3 plug-in that takes events
/// and calls itself an instrument.
bool IsInstrument(const VST& record);

/// Loads a plug-in into `record`: with `useEngine`, the Faust engine compiles `faustCode` and
/// the record runs it; otherwise the plug-in file `record.file` is loaded. Prints the plug-in's
/// banner and parameters on success, the compiler's message on a compilation error.
bool LoadVst(VST& record, bool useEngine);

/// A bare instance of compiled `code` in this process, not yet set up for blocks and without
/// a banner; a compiler's message is printed and kept in `record.error`.
bool OpenCompiledInProcess(VST& record, const std::string& code);

/// Prints `error` as a compilation error and keeps it in `record.error`.
void ReportCompileError(VST& record, const std::string& error);

/// A second instance of `original`'s plug-in or compiled code, loaded the same way and given
/// its program, state and parameter values through the plug-in interface alone, so that it can
/// run beside the original without disturbing it. Prints nothing; null with `error` set when
/// no second instance can be had. Loads outside `workbenchLock` and copies under it.
std::shared_ptr<VST> LoadCopy(const VST& original, std::string* error);
