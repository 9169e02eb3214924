// SPDX-License-Identifier: GPL-3.0-or-later
#include "plexar/output_values.h"

namespace plexar {

namespace {

size_t Home(int32_t id) {
  return (static_cast<uint32_t>(id) * 2654435761u) % OutputValues::kCapacity;
}

}  // namespace

// Open addressing: a slot, once claimed for an id, keeps it until `Clear`, so a reader's probe
// meets the same slots the writer did. The id is written before the slot is marked used.
OutputValues::Slot* OutputValues::Find(int32_t id, bool claim) {
  for (size_t step = 0, at = Home(id); step < kCapacity; ++step, at = (at + 1) % kCapacity) {
    Slot& slot = slots_[at];
    if (!slot.used.load(std::memory_order_acquire)) {
      if (!claim) return nullptr;
      slot.id.store(id, std::memory_order_relaxed);
      slot.used.store(true, std::memory_order_release);
      return &slot;
    }
    if (slot.id.load(std::memory_order_relaxed) == id) return &slot;
  }
  return nullptr;
}

const OutputValues::Slot* OutputValues::Find(int32_t id) const {
  return const_cast<OutputValues*>(this)->Find(id, false);
}

bool OutputValues::Store(int32_t id, float value) {
  Slot* slot = Find(id, true);
  if (!slot) return false;
  slot->value.store(value, std::memory_order_relaxed);
  slot->known.store(true, std::memory_order_release);
  slot->fresh.store(true, std::memory_order_release);
  anyFresh_.store(true, std::memory_order_release);
  return true;
}

bool OutputValues::Load(int32_t id, float* value) const {
  const Slot* slot = Find(id);
  if (!slot || !slot->known.load(std::memory_order_acquire)) return false;
  *value = slot->value.load(std::memory_order_relaxed);
  return true;
}

void OutputValues::Forget(int32_t id) {
  if (Slot* slot = Find(id, false)) slot->known.store(false, std::memory_order_release);
}

void OutputValues::Clear() {
  for (Slot& slot : slots_) {
    slot.used.store(false, std::memory_order_relaxed);
    slot.fresh.store(false, std::memory_order_relaxed);
    slot.known.store(false, std::memory_order_relaxed);
  }
  anyFresh_.store(false, std::memory_order_release);
}

}  // namespace plexar
