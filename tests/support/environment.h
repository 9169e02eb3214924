// SPDX-License-Identifier: GPL-3.0-or-later
// Environment variables set and removed by tests, on both systems.
#pragma once

namespace test_support {

void SetEnvironment(const char* name, const char* value);
void ClearEnvironment(const char* name);

}  // namespace test_support
