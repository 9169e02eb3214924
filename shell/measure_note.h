// SPDX-License-Identifier: GPL-3.0-or-later
// In faust mode the model sees what the user saw: the table of the last /vst measure goes
// with the next prompt, so "make the low end flatter" refers to the measured curve.
#pragma once

#include <string>
#include <vector>

/// Keeps `heading` and the table's `lines` for the next prompt, replacing any kept before.
/// True the first time in the run: the reply then tells the user so.
bool KeepMeasureTable(const std::string& heading, const std::vector<std::string>& lines);

/// `prompt` with the kept table before it, which is then forgotten; `prompt` alone when none
/// is kept.
std::string WithMeasureTable(const std::string& prompt);
