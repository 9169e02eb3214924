// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/read_write_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/latch.h"

namespace {

using namespace std::chrono_literals;
using common::ReadGuard;
using common::ReadWriteLock;
using common::WriteGuard;

// Long enough for a thread that is not blocked to get where it is going.
constexpr auto kSettle = 50ms;

// A thread that reads until told to stop.
class HeldRead {
 public:
  // Starts a thread that takes a read guard, counts down inside_, then blocks on release_ until
  // Release, so the guard stays held for the object's lifetime.
  explicit HeldRead(ReadWriteLock& lock)
      : thread_([this, &lock] {
          ReadGuard guard(lock);
          inside_.count_down();
          release_.wait();
        }) {
    // Waiting here means the read lock is already held when the constructor returns, and the tests
    // count on that before they start writers.
    inside_.wait();
  }
  ~HeldRead() { Release(); }
  void Release() {
    if (!thread_.joinable()) return;
    release_.count_down();
    thread_.join();
  }

 private:
  test_support::Latch inside_{1};
  test_support::Latch release_{1};
  // Declared after both latches because members are built in declaration order, so the latches
  // exist before the thread that uses them starts.
  std::thread thread_;
};

TEST(ReadWriteLockTest, OneThreadReadsWritesAndReadsAgainWithoutBlocking) {
  ReadWriteLock lock;
  auto m = lock.LockRead(false);
  m.Wait();
  m.Wait();  // a thread may read several times over
  // Two Waits need two Releases: each returns true once and a third returns false, so the hold is
  // counted and is not a flag.
  EXPECT_TRUE(m.Release());
  EXPECT_TRUE(m.Release());
  EXPECT_FALSE(m.Release());  // not held any more
  lock.LockWrite();
  lock.LockWrite();  // and write several times over
  { ReadGuard readWhileWriting(lock); }
  lock.UnlockWrite();
  lock.UnlockWrite();
  { ReadGuard again(lock); }
  // The thread stays in the reader table after its reads end, and its several reads make only one
  // entry.
  EXPECT_EQ(lock.ReaderCount(), 1u);
}

TEST(ReadWriteLockTest, ReaderTakesTheWriteLockAndOthersWaitForIt) {
  ReadWriteLock lock;
  std::atomic<bool> otherRead{false};
  std::thread other;
  {
    ReadGuard read(lock);
    WriteGuard write(lock);
    other = std::thread([&] {
      ReadGuard guard(lock);
      otherRead = true;
    });
    // The pause gives the other thread time to reach its ReadGuard; otherRead still being false
    // shows it is blocked rather than slow to start.
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(otherRead);
  }
  other.join();
  EXPECT_TRUE(otherRead);
}

TEST(ReadWriteLockTest, WriterWaitsForEveryReaderAndNewReadersWaitForWriter) {
  ReadWriteLock lock;
  auto first = std::make_unique<HeldRead>(lock);
  auto second = std::make_unique<HeldRead>(lock);
  std::atomic<bool> writing{false}, wrote{false}, thirdRead{false};
  test_support::Latch release{1};
  std::thread writer([&] {
    WriteGuard guard(lock);
    writing = true;
    release.wait();
    wrote = true;
  });
  // Lets the writer reach its wait before the third reader arrives, so the third reader comes
  // behind a waiting writer.
  std::this_thread::sleep_for(kSettle);
  std::thread third([&] {
    ReadGuard guard(lock);
    thirdRead = true;
    // Checked inside the reader: it must get in only after the writer's whole turn, not alongside
    // the two earlier readers.
    EXPECT_TRUE(wrote);
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(writing);
  first->Release();
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(writing);  // one reader is still inside
  second->Release();
  while (!writing) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(thirdRead);
  release.count_down();
  writer.join();
  third.join();
  EXPECT_TRUE(thirdRead);
}

TEST(ReadWriteLockTest, ReaderOvertakenBetweenLockReadAndWaitWaitsForTheWrite) {
  ReadWriteLock lock;
  test_support::Latch passedGate{1}, writerIn{1};
  std::atomic<bool> writing{false}, readDuringWrite{false};
  std::thread reader([&] {
    auto m = lock.LockRead(false);
    passedGate.count_down();
    writerIn.wait();
    // LockRead was passed before the writer locked, yet this Wait must still block until
    // UnlockWrite.
    m.Wait();
    readDuringWrite = writing.load();
    m.Release();
  });
  passedGate.wait();
  lock.LockWrite();
  writing = true;
  writerIn.count_down();
  std::this_thread::sleep_for(kSettle);
  // Cleared before UnlockWrite, so a reader admitted only after the unlock records false.
  writing = false;
  lock.UnlockWrite();
  reader.join();
  EXPECT_FALSE(readDuringWrite);
}

TEST(ReadWriteLockTest, NestedReadDoesNotDeadlockWithAWaitingWriter) {
  ReadWriteLock lock;
  test_support::Latch reading{1}, writerWaiting{1};
  std::thread reader([&] {
    ReadGuard outer(lock);
    reading.count_down();
    writerWaiting.wait();
    // Gives the writer time to start waiting. The inner read must still get in, or the writer
    // would wait on the outer read while the inner read waits on the writer.
    std::this_thread::sleep_for(kSettle);
    ReadGuard inner(lock);
  });
  reading.wait();
  std::thread writer([&] {
    writerWaiting.count_down();
    WriteGuard guard(lock);
  });
  reader.join();
  writer.join();
}

TEST(ReadWriteLockTest, ForgetReadersEmptiesTheTableButKeepsActiveReaders) {
  ReadWriteLock lock;
  { HeldRead a(lock), b(lock), c(lock); }
  EXPECT_EQ(lock.ReaderCount(), 3u);
  lock.ForgetReaders();
  EXPECT_EQ(lock.ReaderCount(), 0u);
  { ReadGuard readsAgain(lock); }
  { WriteGuard writesAgain(lock); }

  // ForgetReaders with a reader inside must keep that reader, or the writer below would not wait
  // for it.
  auto held = std::make_unique<HeldRead>(lock);
  lock.ForgetReaders();
  EXPECT_EQ(lock.ReaderCount(), 1u);  // only the thread that reads right now
  std::atomic<bool> wrote{false};
  std::thread writer([&] {
    WriteGuard guard(lock);
    wrote = true;
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(wrote);
  held->Release();
  writer.join();
  EXPECT_TRUE(wrote);
}

TEST(ReadWriteLockTest, ManyMoreThan64ReadersStillKeepTheWriterOut) {
  ReadWriteLock lock;
  constexpr int kReaders = 80;
  std::atomic<int> inside{0};
  // allIn reaches zero only once every reader holds its guard, so the writer starts against all 80
  // of them.
  test_support::Latch allIn{kReaders}, release{1};
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i)
    readers.emplace_back([&] {
      ReadGuard guard(lock);
      ++inside;
      allIn.count_down();
      release.wait();
      --inside;
    });
  allIn.wait();
  std::atomic<int> seenByWriter{-1};
  std::thread writer([&] {
    WriteGuard guard(lock);
    seenByWriter = inside.load();
  });
  std::this_thread::sleep_for(kSettle);
  // -1 means the writer has not got in; after the release it must see no reader inside.
  EXPECT_EQ(seenByWriter, -1);
  release.count_down();
  for (auto& t : readers) t.join();
  writer.join();
  EXPECT_EQ(seenByWriter, 0);
}

TEST(ReadWriteLockTest, RunWriteLockedReturnsTheResult) {
  ReadWriteLock lock;
  int value = 0;
  // The lambda's result comes back: ++value is 1, and times 10 that is 10. A lambda that returns
  // nothing is accepted too.
  EXPECT_EQ(common::RunWriteLocked(lock, [&] { return ++value * 10; }), 10);
  common::RunWriteLocked(lock, [&] { ++value; });
  EXPECT_EQ(value, 2);
}

TEST(ReadWriteLockTest, SlowWaitsReportOnlyInDebugAndKeepWaiting) {
  for (bool debug : {true, false}) {
    if (debug)
      test_support::SetEnvironment("TESSARY_DEBUG", "1");
    else
      test_support::ClearEnvironment("TESSARY_DEBUG");
    ReadWriteLock lock;
    // Both waits below last about kSettle, 50 ms, which is well past this 10 ms timeout, so each
    // of them reports when debugging is on.
    lock.SetDebugTimeout(10ms);
    auto reader = std::make_unique<HeldRead>(lock);
    std::atomic<bool> released{false}, writerSawRelease{false};
    std::atomic<bool> writing{false};
    // Past the gate before the writer takes it, so that its wait is on the writer.
    auto m = lock.LockRead(false);
    testing::internal::CaptureStderr();
    std::thread writer([&] {
      WriteGuard guard(lock);
      // True shows the writer kept waiting past its timeout until the reader was released.
      writerSawRelease = released.load();
      writing = true;
      std::this_thread::sleep_for(kSettle);  // long enough for the reader to time out
      writing = false;
    });
    std::this_thread::sleep_for(kSettle);
    released = true;
    reader->Release();
    while (!writing) std::this_thread::sleep_for(1ms);
    // Returns only after the writer's guard is gone, which is why writing must read false here.
    m.Wait();
    EXPECT_FALSE(writing);
    m.Release();
    writer.join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(writerSawRelease);
    EXPECT_EQ(err.find("LockWrite debug timeout!\n") != std::string::npos, debug) << err;
    EXPECT_EQ(err.find("LockRead debug timeout!\n") != std::string::npos, debug) << err;
  }
  test_support::ClearEnvironment("TESSARY_DEBUG");
}

}  // namespace
