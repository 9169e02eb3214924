// SPDX-License-Identifier: GPL-3.0-or-later
#include "rack/ears_first.h"

#include <cmath>

namespace rack {
namespace {

// One pass without branches, so the compiler can vectorise it: NaN fails `<=`, as does infinity.
Refusal CheckSide(const float* samples, size_t frames) {
  float loudest = 0;
  bool finite = true;
  for (size_t i = 0; i < frames; ++i) {
    const float magnitude = std::fabs(samples[i]);
    finite &= magnitude <= 3.4e38f;
    loudest = magnitude > loudest ? magnitude : loudest;
  }
  if (!finite) return Refusal::kNotFinite;
  return loudest > kLoudestSample ? Refusal::kBeyondFullScale : Refusal::kNone;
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
