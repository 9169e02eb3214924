// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <string>

/// What `gh auth token` prints, without its line end; empty when gh is not on PATH, fails,
/// says nothing, runs longer than a few seconds, prints more than a token's length or is
/// cancelled through `cancelled`. The output is not checked further here.
std::string TokenFromGh(const std::atomic<bool>& cancelled);
