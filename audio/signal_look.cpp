// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/signal_look.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "audio/fft.h"

namespace audio {
namespace {

constexpr size_t kFrame = 8192;  // about 6 Hz apart at 48 kHz
constexpr size_t kHop = kFrame / 2;
constexpr double kLevelSeconds = 0.05;
constexpr double kFloor = -140;

double Decibels(double power) { return power > 0 ? std::max(kFloor, 10 * std::log10(power)) : kFloor; }

}  // namespace

SignalAnalysis::SignalAnalysis(double sampleRate)
    : sampleRate_(sampleRate), fft_(RealFft::Create(kFrame)), window_(kFrame), power_(kFrame / 2 + 1), samples_(kFrame) {
  for (size_t i = 0; i < kFrame; ++i) window_[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / kFrame);
}

SignalAnalysis::~SignalAnalysis() = default;

void SignalAnalysis::Add(const float* interleaved, size_t frames, bool counted) {
  const size_t levelFrames = static_cast<size_t>(kLevelSeconds * sampleRate_);
  for (size_t i = 0; i < frames; ++i) {
    const double left = interleaved[2 * i], right = interleaved[2 * i + 1];
    levelSum_ += (left * left + right * right) / 2;
    if (++levelCount_ == levelFrames) LevelWindow();
    ++total_;
    if (!counted) continue;
    peak_ = std::max({peak_, std::fabs(left), std::fabs(right)});
    sum_ += (left * left + right * right) / 2;
    ++counted_;
    pending_[0].push_back(interleaved[2 * i]), pending_[1].push_back(interleaved[2 * i + 1]);
    if (pending_[0].size() == kFrame) Frame();
  }
}

void SignalAnalysis::LevelWindow() {
  look_.seconds.push_back(static_cast<double>(total_ + 1 - levelCount_) / sampleRate_);
  look_.levelDecibels.push_back(Decibels(levelSum_ / static_cast<double>(levelCount_)));
  levelSum_ = 0, levelCount_ = 0;
}

// One windowed frame of each channel into the power sums, then on by half a frame.
void SignalAnalysis::Frame() {
  std::vector<std::complex<double>> bins(kFrame / 2 + 1);
  for (auto& channel : pending_) {
    channel.resize(kFrame, 0.0f);  // the last, short frame is padded with silence
    for (size_t i = 0; i < kFrame; ++i) samples_[i] = channel[i] * window_[i];
    fft_->Forward(samples_.data(), bins.data());
    for (size_t k = 0; k < bins.size(); ++k) power_[k] += std::norm(bins[k]);
    channel.erase(channel.begin(), channel.begin() + kHop);
  }
  frames_ += 2;
}

SignalLook SignalAnalysis::Finish() {
  if (pending_[0].size() > (frames_ ? kHop : 0)) Frame();  // what no whole frame covered yet
  if (levelCount_ > 0) LevelWindow();
  // Through a Hann window a full-scale sine puts (N / 4)^2 into its bin and 1.5 times that
  // into its band: bands read as a sine's level does, whatever their width.
  const double scale = frames_ ? 1.0 / (static_cast<double>(frames_) * 1.5 * std::pow(kFrame / 4.0, 2)) : 0;
  const double binHertz = sampleRate_ / kFrame;
  for (double low = 20; low < 20000 * 0.999; low *= std::pow(2.0, 1.0 / 24)) {
    const double high = low * std::pow(2.0, 1.0 / 24), centre = std::sqrt(low * high);
    // Each bin stands for the band of frequencies nearest it; a band takes the share of each
    // it overlaps, so narrow low bands read noise as wide ones do, without steps or spikes.
    double sum = 0;
    const size_t first = static_cast<size_t>(std::max(0.0, std::floor(low / binHertz + 0.5)));
    for (size_t k = first; k < power_.size() && (double(k) - 0.5) * binHertz < high; ++k) {
      const double overlap = std::min(high, (double(k) + 0.5) * binHertz) - std::max(low, (double(k) - 0.5) * binHertz);
      if (overlap > 0) sum += power_[k] * overlap / binHertz;
    }
    look_.hertz.push_back(centre);
    look_.spectrumDecibels.push_back(Decibels(sum * scale));
  }
  look_.peak = peak_ > 0 ? std::max(kFloor, 20 * std::log10(peak_)) : kFloor;
  look_.rms = counted_ ? Decibels(sum_ / static_cast<double>(counted_)) : kFloor;
  return std::move(look_);
}

}  // namespace audio
