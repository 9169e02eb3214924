// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include <exception>
#include <mutex>

#include "platform/child_process.h"
#include "platform/control_signals.h"
#include "platform/editor_keys_windows.h"
#include "platform/terminal.h"

namespace platform {

struct ControlSignalThread::Watch {
  std::function<bool(ControlEvent)> handler;
};

namespace {

// The watch whose handler runs; held under `callLock` for the whole call, so the watch's
// destruction waits for a call under way.
std::mutex callLock;
ControlSignalThread::Watch* active = nullptr;

BOOL WINAPI OnControl(DWORD type) {
  ControlEvent event;
  switch (type) {
    case CTRL_C_EVENT:
      if (PassCtrlCToLineEditor()) return TRUE;
      event = ControlEvent::CtrlC;
      break;
    case CTRL_BREAK_EVENT:
      event = ControlEvent::CtrlBreak;
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      event = ControlEvent::Close;
      break;
    default:
      return FALSE;
  }
  bool consumed = false;
  {
    std::lock_guard guard(callLock);
    if (!active) return FALSE;
    try {
      consumed = active->handler(event);
    } catch (const std::exception&) {
      consumed = event != ControlEvent::Close;
    }
  }
  if (consumed) return TRUE;
  // The system's own handling ends the process next, without our destructors.
  EndEveryChildProcess();
  RestoreTerminalSettings();
  return FALSE;
}

}  // namespace

void BlockControlSignals() {}

ControlSignalThread::ControlSignalThread(std::function<bool(ControlEvent)> handler)
    : watch_(std::make_unique<Watch>(Watch{std::move(handler)})) {
  {
    std::lock_guard guard(callLock);
    active = watch_.get();
  }
  SetConsoleCtrlHandler(&OnControl, TRUE);
}

ControlSignalThread::~ControlSignalThread() {
  SetConsoleCtrlHandler(&OnControl, FALSE);
  std::lock_guard guard(callLock);
  if (active == watch_.get()) active = nullptr;
}

}  // namespace platform
