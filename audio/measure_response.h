// SPDX-License-Identifier: GPL-3.0-or-later
// What an impulse response says about an effect: its frequency response, band edges and
// latency. Responses are taken relative to the reference pulse (the sweep through a wire), so
// what the sweep and its inverse add themselves divides out.
#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <vector>

namespace audio::measure {

/// `samples[zero]` is lag 0; earlier samples are negative lags.
struct ImpulseWindow {
  std::vector<double> samples;
  size_t zero = 0;
};

/// Magnitude and phase at the FFT's bins inside the sweep's band.
struct FrequencyResponse {
  std::vector<double> hertz, decibels, degrees;
};

/// Where the response falls 3 dB below its highest point, searched from that point down and
/// up; nothing on a side where it stays within 3 dB to the band's end. The search runs on the
/// power averaged over a sixth of an octave, so a reverb's dense peaks and notches are no edges.
struct BandEdges {
  std::optional<double> low, high;
};

/// Sum of samples[n] e^(-i w (n - zero)) at `hertz`: the transfer of a response at one exact
/// frequency, phase counted from lag 0.
std::complex<double> TransferAt(const double* samples, size_t count, size_t zero, double hertz,
                                double sampleRate);

/// The effect's transfer at `hertz`: its window's over the reference's.
std::complex<double> TransferAt(const ImpulseWindow& effect, const ImpulseWindow& reference,
                                double hertz, double sampleRate);

/// Both windows are the same length, a power of two, with the same zero.
FrequencyResponse ResponseInBand(const ImpulseWindow& effect, const ImpulseWindow& reference,
                                 double sampleRate, double from, double to);

BandEdges MinusThreeDecibelPoints(const FrequencyResponse& response);

/// The lag of the largest magnitude: where the effect's impulse comes out.
long PeakLag(const ImpulseWindow& window);

double Decibels(double gain);

}  // namespace audio::measure
