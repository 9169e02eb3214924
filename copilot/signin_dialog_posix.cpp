// SPDX-License-Identifier: GPL-3.0-or-later
#include "copilot/signin_view.h"

// On this system the sign-in dialog is always the terminal one.
std::unique_ptr<SignInView> MakeSignInView() { return MakeConsoleSignInView(); }
