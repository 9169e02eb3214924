// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/typed_ahead.h"

#include <deque>
#include <mutex>

namespace platform {
namespace {

std::mutex lock;
// A first-in, first-out queue: bytes are taken back in the order they were typed, and every access
// holds `lock`.
std::deque<unsigned char> kept;

}  // namespace

void KeepTypedAhead(std::string_view bytes) {
  std::lock_guard guard(lock);
  kept.insert(kept.end(), bytes.begin(), bytes.end());
}

int TakeTypedAhead() {
  std::lock_guard guard(lock);
  if (kept.empty()) return -1;
  // The byte is read as unsigned char, so the result is 0 to 255 and can never be the -1 that
  // means empty.
  const int byte = kept.front();
  kept.pop_front();
  return byte;
}

bool HasTypedAhead() {
  std::lock_guard guard(lock);
  return !kept.empty();
}

}  // namespace platform
