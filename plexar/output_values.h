// SPDX-License-Identifier: GPL-3.0-or-later
// The values a plug-in reported for its parameters from inside a block: meters and other
// output parameters, or a parameter its processor moved. The thread that processes stores
// them without locking or allocating; any thread reads them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plexar {

/// One value reported in a block: a parameter id and its normalized value.
struct OutputValue {
  int32_t id;
  float value;
};

class OutputValues {
 public:
  /// More ids than this are not kept; real plug-ins report a handful.
  static constexpr size_t kCapacity = 1024;

  /// One writer at a time: keeps `value` as the latest for `id`. False when the table is full.
  bool Store(int32_t id, float value);
  /// The latest value reported for `id`; false when none was, or it was forgotten since.
  bool Load(int32_t id, float* value) const;
  /// True when a value was stored since the last `TakeFresh`.
  bool AnyFresh() const { return anyFresh_.load(std::memory_order_acquire); }
  /// Calls `take(id, value)` for every id stored since its last take; one taker at a time.
  template <class F>
  void TakeFresh(F&& take) {
    if (!anyFresh_.exchange(false, std::memory_order_acq_rel)) return;
    for (Slot& slot : slots_) {
      if (slot.used.load(std::memory_order_acquire) && slot.fresh.exchange(false)) {
        take(slot.id.load(std::memory_order_relaxed), slot.value.load(std::memory_order_relaxed));
      }
    }
  }
  /// `id` is not answered until it is reported again (a value was set from outside).
  void Forget(int32_t id);
  /// Empties the table; only while no block runs.
  void Clear();

 private:
  struct Slot {
    std::atomic<bool> used{false};
    std::atomic<int32_t> id{0};
    std::atomic<float> value{0};
    std::atomic<bool> fresh{false};
    std::atomic<bool> known{false};
  };
  Slot* Find(int32_t id, bool claim);
  const Slot* Find(int32_t id) const;

  std::array<Slot, kCapacity> slots_;
  std::atomic<bool> anyFresh_{false};
};

}  // namespace plexar
