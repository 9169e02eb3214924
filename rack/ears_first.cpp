// SPDX-License-Identifier: GPL-3.0-or-later
#include "rack/ears_first.h"

#include <bit>

namespace rack {
namespace {

// A float's magnitude bits order as its magnitude does, and every NaN and infinity lies above
// the largest finite one: one integer maximum over the block, which the compiler vectorises,
// answers both questions.
Refusal CheckSide(const float* samples, size_t frames) {
  uint32_t worst = 0;
  for (size_t i = 0; i < frames; ++i) {
    const uint32_t magnitude = std::bit_cast<uint32_t>(samples[i]) & 0x7FFFFFFFu;
    worst = magnitude > worst ? magnitude : worst;
  }
  if (worst >= 0x7F800000u) return Refusal::kNotFinite;
  return worst > std::bit_cast<uint32_t>(kLoudestSample) ? Refusal::kBeyondFullScale : Refusal::kNone;
}

}  // namespace

Refusal CheckBlock(const float* left, const float* right, size_t frames) {
  const Refusal l = CheckSide(left, frames), r = CheckSide(right, frames);
  return l == Refusal::kNotFinite || r == Refusal::kNotFinite ? Refusal::kNotFinite
                                                              : (l != Refusal::kNone ? l : r);
}

const char* RefusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNotFinite: return "produced samples that are not finite";
    case Refusal::kBeyondFullScale: return "produced samples far beyond full scale";
    case Refusal::kNone: break;
  }
  return "";
}

}  // namespace rack
