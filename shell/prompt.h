// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

enum class PromptState { Unknown, SignedIn, SignedOut };

/// From whether the status has been read yet and whether it says signed in.
PromptState CurrentPromptState();

/// "[AI] folder> " in the colour of the state.
std::string BuildPrompt(PromptState state, const std::string& folder);

/// The prompt for the current state. The state is remembered as the one on screen: the
/// editor redraws the prompt while a line is typed, and the line is answered for the colour
/// the user saw when pressing Enter.
std::string PromptNow(const std::string& folder);

/// The state of the prompt PromptNow built last.
PromptState ShownPromptState();

/// The start-up line naming the mode.
std::string BannerText(int32_t mode);
