// SPDX-License-Identifier: GPL-3.0-or-later
#include <stdlib.h>

#include "tests/support/environment.h"

namespace test_support {

// The last argument 1 makes setenv replace any value the variable already has.
void SetEnvironment(const char* name, const char* value) { setenv(name, value, 1); }

void ClearEnvironment(const char* name) { unsetenv(name); }

}  // namespace test_support
