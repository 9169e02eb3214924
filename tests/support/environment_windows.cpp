// SPDX-License-Identifier: GPL-3.0-or-later
#include <stdlib.h>

#include "tests/support/environment.h"

namespace test_support {

// The C runtime's copy, which getenv reads, and the process's, which children inherit.
void SetEnvironment(const char* name, const char* value) { _putenv_s(name, value); }

void ClearEnvironment(const char* name) { _putenv_s(name, ""); }

}  // namespace test_support
