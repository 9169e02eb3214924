// SPDX-License-Identifier: GPL-3.0-or-later
#include "rack/workbench.h"

#include "common/text.h"
#include "faust/faust_engine.h"
#include "rack/audio_in.h"
#include "rack/rack.h"

std::recursive_mutex workbenchLock;
std::vector<std::string> fausts;
std::vector<std::shared_ptr<VST>> vsts;
std::vector<std::shared_ptr<AUDIO_IN>> sources;

std::string PrepareFaust(size_t position) {
  if (position >= fausts.size()) return {};
  faustCode = fausts[position];
  return EnsureFaustEngine();
}

void ReleaseWorkbench() {
  std::lock_guard guard(workbenchLock);
  for (const auto& source : sources) source->chain.clear();
  vsts.clear();
}

std::optional<size_t> WorkbenchIndex(const std::string& word, size_t count, IndexProblem* problem) {
  IndexProblem ignored;
  IndexProblem& why = problem ? *problem : ignored;
  const std::optional<int64_t> number = common::ReadWholeNumber(word);
  why = !number ? IndexProblem::kNotANumber
      : *number < 1 ? IndexProblem::kBelowOne
      : static_cast<uint64_t>(*number) > count ? IndexProblem::kPastTheEnd
      : IndexProblem::kNone;
  if (why != IndexProblem::kNone) return std::nullopt;
  return static_cast<size_t>(*number - 1);
}

std::optional<std::string> ExtractFaustCode(const std::string& answer) {
  static constexpr std::string_view kMarker = "```faust";
  const size_t start = answer.find(kMarker);
  if (start == std::string::npos) return std::nullopt;
  // The body starts after the marker's line; a marker alone at the very end holds nothing.
  size_t body = answer.find('\n', start + kMarker.size());
  if (body == std::string::npos) return std::nullopt;
  ++body;
  // Only the block's own closing fence ends it: prose and other blocks after it are no code.
  const size_t end = answer.find("```", body);
  if (end == std::string::npos || end == body) return std::nullopt;
  return answer.substr(body, end - body);
}
