// SPDX-License-Identifier: GPL-3.0-or-later
#include "plexar/remote/block_region.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace plexar::remote {

// Unmaps and closes only what a successful `Attach` set; a region that never attached holds no
// memory and an fd of -1, so nothing is released.
BlockRegion::~BlockRegion() {
  if (memory_) munmap(memory_, bytes_);
  if (fd_ >= 0) close(fd_);
}

namespace {

// Either side may have no channels at all, but a block needs at least one frame.
bool ValidCounts(int32_t inputs, int32_t outputs, int32_t frames) {
  return inputs >= 0 && outputs >= 0 && inputs <= kMaxChannels && outputs <= kMaxChannels &&
         frames > 0 && frames <= kMaxFrames;
}

}  // namespace

bool BlockRegion::Create(int32_t inputs, int32_t outputs, int32_t frames) {
  if (!ValidCounts(inputs, outputs, frames)) return false;
  // Sealing has to be allowed when the memfd is made, or the seals below cannot be added; the fd
  // reaches the other process by being passed explicitly, not by inheritance.
  int fd = memfd_create("tessary-block", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return false;
  const size_t bytes = RegionBytes(inputs, outputs, frames);
  // Sealed at its size, so the host cannot shrink it under us and make our reads fault.
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    close(fd);
    return false;
  }
  // `Attach` owns `fd` from here and closes it itself on failure, so `Create` must not close it
  // again.
  return Attach(fd, inputs, outputs, frames);
}

bool BlockRegion::Attach(int fd, int32_t inputs, int32_t outputs, int32_t frames) {
  const size_t bytes = RegionBytes(inputs, outputs, frames);
  struct stat info {};
  // The size must match exactly: a larger region is refused as well as a smaller one. The fd is
  // closed on every failed path because ownership already passed in.
  if (!ValidCounts(inputs, outputs, frames) || fstat(fd, &info) != 0 ||
      static_cast<size_t>(info.st_size) != bytes) {
    close(fd);
    return false;
  }
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return false;
  }
  // The members are set only once the mapping exists, so a failed attach leaves the region empty.
  memory_ = memory, bytes_ = bytes, fd_ = fd;
  inputs_ = inputs, outputs_ = outputs, frames_ = frames;
  return true;
}

BlockOutputs* BlockRegion::Reported() const {
  return reinterpret_cast<BlockOutputs*>(static_cast<uint8_t*>(memory_) + kOutputsOffset);
}

BlockEvents* BlockRegion::Events() const {
  return reinterpret_cast<BlockEvents*>(static_cast<uint8_t*>(memory_) + kEventsOffset);
}

// Channels lie back to back, `frames_` floats each, inputs first. With 2 inputs and 256 frames,
// `Output(1)` is `Input(3)`, which starts 768 floats past the channel area.
float* BlockRegion::Input(int32_t k) const {
  return reinterpret_cast<float*>(static_cast<uint8_t*>(memory_) + kChannelsOffset) +
         static_cast<size_t>(k) * static_cast<size_t>(frames_);
}

float* BlockRegion::Output(int32_t k) const { return Input(inputs_ + k); }

// Loops because a futex wait can return on a wake or a signal while the word still holds `seen`.
// The time left is recomputed from the steady clock on each pass: with a 5 ms timeout and a wake
// after 2 ms, the next wait is about 3 ms. A zero timeout with an unchanged word returns false
// without waiting, and a negative one passes no limit.
bool FutexWaitChange(std::atomic<uint32_t>* word, uint32_t seen, std::chrono::nanoseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (word->load(std::memory_order_acquire) == seen) {
    timespec wait{}, *limit = nullptr;
    if (timeout.count() >= 0) {
      auto left = until - std::chrono::steady_clock::now();
      if (left.count() <= 0) return false;
      wait.tv_sec = static_cast<time_t>(left.count() / 1000000000);
      wait.tv_nsec = static_cast<long>(left.count() % 1000000000);
      limit = &wait;
    }
    // Not the private variant: the word is shared with another process.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, seen, limit, nullptr, 0);
  }
  return true;
}

void FutexWaitOnce(std::atomic<uint32_t>* word, uint32_t seen, std::chrono::nanoseconds timeout) {
  // The timeout is relative and is used once, so callers must check the word again themselves.
  timespec wait{static_cast<time_t>(timeout.count() / 1000000000), static_cast<long>(timeout.count() % 1000000000)};
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, seen, &wait, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>* word) {
  // INT_MAX as the count wakes every waiter, not just one.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace plexar::remote
