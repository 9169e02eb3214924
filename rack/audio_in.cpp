// SPDX-License-Identifier: GPL-3.0-or-later
#include "rack/audio_in.h"

void AUDIO_IN::SetState(int32_t next) {
  state.store(next);
  Wake();
}

void AUDIO_IN::Wake() {
  {
    std::lock_guard guard(wakeLock_);
    // The count is raised under the lock, so a thread between `Epoch` and `wait_for` cannot miss
    // the wake-up.
    ++wakeups_;
  }
  wake_.notify_all();
}

uint64_t AUDIO_IN::Epoch() {
  std::lock_guard guard(wakeLock_);
  return wakeups_;
}

void AUDIO_IN::Sleep(std::chrono::milliseconds limit, uint64_t epoch) {
  std::unique_lock lock(wakeLock_);
  // The predicate also makes spurious wake-ups go back to waiting.
  wake_.wait_for(lock, limit, [&] { return wakeups_ != epoch; });
}
