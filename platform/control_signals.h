// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

namespace platform {

/// The console events a user or the system can send: Ctrl+C, Break (Ctrl+Break on Windows,
/// Ctrl+\ on Linux), and the console going away or a request to end (Windows: closing the
/// console, log-off, shut-down; Linux: SIGHUP, SIGTERM).
enum class ControlEvent { CtrlC, CtrlBreak, Close };

/// Linux: blocks the control signals in the calling thread. Call it first thing in main,
/// before any thread is started, so every thread inherits the mask and only the control
/// thread sees them. Windows: nothing to do.
void BlockControlSignals();

/// Hands each control event to `handler` while the object lives (Linux: on a thread of its
/// own that waits for the signals; Windows: on the thread the system makes for the event).
/// When the handler returns false the event was not consumed: the children and the terminal
/// settings are put back and the process ends as the event would have ended it. While the
/// line editor reads a line, Ctrl+C is a key of the editor instead, on both systems.
class ControlSignalThread {
 public:
  explicit ControlSignalThread(std::function<bool(ControlEvent)> handler);
  ~ControlSignalThread();  // no handler call runs after this
  ControlSignalThread(const ControlSignalThread&) = delete;
  ControlSignalThread& operator=(const ControlSignalThread&) = delete;

  struct Watch;  // the system's own part

 private:
  std::unique_ptr<Watch> watch_;
};

}  // namespace platform
