// SPDX-License-Identifier: GPL-3.0-or-later
// How far long work has got, on one line that rewrites itself: only on a terminal, where a
// person watches it; a file or pipe gets the result alone.
#pragma once

#include <chrono>
#include <string>

/// "12.0 s of 40.0 s (30%), 3 s left" for `done` of `total` seconds of sound after `elapsed`
/// seconds of work; "12.0 s" while the total is not known, and no time left until there is
/// something to go by.
std::string ProgressText(double done, double total, double elapsed);

class ProgressLine {
 public:
  /// `label` goes before the text; the line shows once the work has run for `delay`.
  explicit ProgressLine(std::string label, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// Rewrites the line with `done` of `total` (0: not known), at most ten times a second.
  void Show(double done, double total);
  /// Takes the line away, so that what follows starts on a clean line.
  void Clear();

 private:
  std::string label_;
  std::chrono::steady_clock::time_point start_, shown_;
  std::chrono::milliseconds delay_;
  bool terminal_;
  bool visible_ = false;
};
