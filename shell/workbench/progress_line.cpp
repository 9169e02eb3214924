// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/workbench/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/console.h"
#include "platform/terminal.h"

using platform::ConsoleWrite;

// For 12 of 40 s after 4 s of work, the share of 0.3 shows as 30%, and round(4 · 0.7 / 0.3) = 9
// gives ", 9 s left". The estimate never goes under 1 s.
std::string ProgressText(double done, double total, double elapsed) {
  char text[96];
  if (total <= 0) {
    std::snprintf(text, sizeof text, "%.1f s", done);
    return text;
  }
  // Capped at 1, so work that runs past the declared total still shows 100%.
  const double share = std::min(done / total, 1.0);
  int written = std::snprintf(text, sizeof text, "%.1f s of %.1f s (%d%%)", done, total,
                              static_cast<int>(share * 100));
  // A guess from the pace so far; none before a tenth of the work shows a pace.
  if (share >= 0.1 && share < 1 && elapsed > 0) {
    const double left = std::max(1.0, std::round(elapsed * (1 - share) / share));
    std::snprintf(text + written, sizeof text - static_cast<size_t>(written), ", %.0f s left", left);
  }
  return text;
}

ProgressLine::ProgressLine(std::string label, std::chrono::milliseconds delay)
    : label_(std::move(label)),
      start_(std::chrono::steady_clock::now()),
      delay_(delay),
      terminal_(platform::StandardOutputIsTerminal()) {}

// Clearing in the destructor leaves no stale line when the work returns early.
ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Show(double done, double total) {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  // Nothing shows before the delay; once the line is shown, rewrites come at most every 100 ms.
  if (now - start_ < delay_ || (visible_ && now - shown_ < std::chrono::milliseconds(100))) return;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // \r goes back to the start of the line, and \x1b[K erases whatever a longer earlier text left
  // behind.
  ConsoleWrite("\r\x1b[36m" + label_ + ProgressText(done, total, elapsed) + "\x1b[0m\x1b[K");
  visible_ = true;
  shown_ = now;
}

void ProgressLine::Clear() {
  if (visible_) ConsoleWrite("\r\x1b[K");
  visible_ = false;
}
