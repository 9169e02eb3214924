// SPDX-License-Identifier: GPL-3.0-or-later
// A command's figure shown the ways the user can see it.
#pragma once

#include <string>

#include "plot/figure.h"

/// Shows `figure` after a command's text: saved as a PNG when `file` is not empty (a blue
/// line says where, a red line why not), and on the terminal as an image when the terminal
/// says it shows sixels or kitty graphics, otherwise in braille characters sized to the
/// window. Nothing goes to standard output when it is no terminal: a pipe or a log keeps the
/// plain table, without escape-heavy drawings nobody sees. Runs on the prompt loop's thread.
void ShowFigure(const plot::Figure& figure, const std::string& file);
