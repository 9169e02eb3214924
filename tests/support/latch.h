// SPDX-License-Identifier: GPL-3.0-or-later
// A single-use count-down latch on a mutex and a condition variable. std::latch waits on an
// atomic, and the C++ library of the MinGW compilers (GCC 12.2) can miss the notification
// there on Windows, where no futex stands behind it: a test would hang for no fault of the
// code under test.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace test_support {

class Latch {
 public:
  explicit Latch(std::ptrdiff_t count) : count_(count) {}
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  void count_down() {
    std::lock_guard guard(lock_);
    if (count_ > 0 && --count_ == 0) zero_.notify_all();
  }
  void wait() {
    std::unique_lock guard(lock_);
    zero_.wait(guard, [this] { return count_ == 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable zero_;
  std::ptrdiff_t count_;
};

}  // namespace test_support
