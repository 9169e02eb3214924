// SPDX-License-Identifier: GPL-3.0-or-later
// An image saved as a PNG file the user named.
#pragma once

#include <string>

#include "plot/image.h"

namespace plot {

/// Writes `image` to `path` whole or not at all: under a temporary name beside it, flushed,
/// then renamed over it. A device, FIFO or folder there is refused. False with `error` saying
/// why; no temporary file is left behind either way.
bool WritePng(const Image& image, const std::string& path, std::string* error);

}  // namespace plot
