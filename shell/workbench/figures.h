// SPDX-License-Identifier: GPL-3.0-or-later
// The workbench's measurements as figures to draw.
#pragma once

#include <string>

#include "audio/measurement.h"
#include "audio/source_look.h"
#include "plot/figure.h"

/// Magnitude in dB and phase in degrees over 20 Hz to 20 kHz, a curve per channel (one when
/// the channels agree); channels that are silent or not finite have none. `title` is shown
/// as it is: make peer text terminal-safe first.
plot::Figure MeasurementFigure(const audio::measure::Measurement& measurement, const std::string& title);

/// The long-term spectrum and the level over time, before and after the chain.
plot::Figure LookFigure(const audio::SourceLook& look, const std::string& title);
