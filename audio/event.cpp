// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/event.h"

namespace audio {

// A manual-reset event wakes every waiter, since the flag stays set for all of them. An auto-reset
// event wakes one, since the first waiter through clears the flag.
void Event::Set() {
  std::lock_guard guard(mutex_);
  signalled_ = true;
  if (manualReset_)
    changed_.notify_all();
  else
    changed_.notify_one();
}

void Event::Reset() {
  std::lock_guard guard(mutex_);
  signalled_ = false;
}

void Event::Wait() {
  std::unique_lock guard(mutex_);
  changed_.wait(guard, [this] { return signalled_; });
  // Cleared under the same lock the waiter woke with, so one Set lets exactly one auto-reset
  // waiter through.
  if (!manualReset_) signalled_ = false;
}

bool Event::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock guard(mutex_);
  if (!changed_.wait_for(guard, timeout, [this] { return signalled_; })) return false;
  if (!manualReset_) signalled_ = false;
  return true;
}

}  // namespace audio
