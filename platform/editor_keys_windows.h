// SPDX-License-Identifier: GPL-3.0-or-later
// Between the Windows control handler and the line editor. For the Windows files only.
#pragma once

namespace platform {

/// Windows hands Ctrl+C to the line editor as a key when processed input is off; Wine does
/// not, and raises the control event instead. True when a line editor was reading a line and
/// took the event as its Ctrl+C key.
bool PassCtrlCToLineEditor();

}  // namespace platform
