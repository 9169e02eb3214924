// SPDX-License-Identifier: GPL-3.0-or-later
// The sound check of a snippet before it becomes a rack entry: in the engine host when
// plug-ins run in hosts, else in this process.
#pragma once

#include <string>
#include <vector>

struct VST;

enum class SnippetSound {
  kSound,        ///< compiled, and its output passed the check
  kFaulty,       ///< compiled, but the facts say what is wrong with its output
  kNotCompiled,  ///< refused or not compiled: the reason was printed and is in `record.error`
  kNotChecked,   ///< no engine to run it: loading it will say why
};

/// Compiles `code` into an instance of its own, runs the probe through it (the source's first
/// frames, left and right, may be empty) and drops the instance. `facts` gets the failures,
/// one sentence a line, when kFaulty.
SnippetSound CheckSnippetSound(VST& record, const std::string& code, const std::vector<float>& sourceLeft,
                               const std::vector<float>& sourceRight, std::string* facts);
