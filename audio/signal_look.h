// SPDX-License-Identifier: GPL-3.0-or-later
// What a stereo signal looks like over its whole length: its long-term spectrum (Welch's
// average of windowed power spectra) and its short-term level over time, gathered block by
// block so that a long file never has to be held in memory.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace audio {

class RealFft;

struct SignalLook {
  /// Power averaged over the whole signal and both channels, in 1/24-octave bands from 20 Hz
  /// to 20 kHz; a full-scale sine reads 0 dB in its band.
  std::vector<double> hertz, spectrumDecibels;
  /// RMS of both channels over 50 ms windows, in dBFS, at each window's start.
  std::vector<double> seconds, levelDecibels;
  double peak = 0, rms = 0;  ///< dBFS, over what counted
};

class SignalAnalysis {
 public:
  explicit SignalAnalysis(double sampleRate = 48000);
  ~SignalAnalysis();
  SignalAnalysis(const SignalAnalysis&) = delete;
  SignalAnalysis& operator=(const SignalAnalysis&) = delete;

  /// `frames` interleaved stereo frames. Those not `counted` (an effect's tail after the end
  /// of the file) join the level over time only, so that before and after compare alike.
  void Add(const float* interleaved, size_t frames, bool counted = true);
  SignalLook Finish();

 private:
  void Frame();
  void LevelWindow();

  double sampleRate_;
  std::unique_ptr<RealFft> fft_;
  std::vector<double> window_, power_, samples_;
  std::vector<float> pending_[2];
  size_t frames_ = 0;
  double levelSum_ = 0;
  size_t levelCount_ = 0, total_ = 0;
  double peak_ = 0, sum_ = 0;
  size_t counted_ = 0;
  SignalLook look_;
};

}  // namespace audio
