// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/measure_note.h"

#include <mutex>

namespace {

// The workbench's command and the prompt run on the prompt loop's thread today; the lock
// keeps it right should a measurement ever finish elsewhere.
std::mutex noteLock;
std::string kept;
bool told = false;

}  // namespace

bool KeepMeasureTable(const std::string& heading, const std::vector<std::string>& lines) {
  std::string text = "The user measured " + heading + "\n";
  for (const std::string& line : lines) text += line + "\n";
  std::lock_guard guard(noteLock);
  kept = std::move(text);
  const bool first = !told;
  told = true;
  return first;
}

std::string WithMeasureTable(const std::string& prompt) {
  std::lock_guard guard(noteLock);
  if (kept.empty()) return prompt;
  std::string out = std::move(kept) + "\n" + prompt;
  kept.clear();
  return out;
}
