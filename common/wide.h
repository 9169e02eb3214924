// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 to and from the UTF-16 of Windows' own calls. For the Windows files only.
#pragma once

#include <string>
#include <string_view>

namespace common {

/// Ill-formed bytes become U+FFFD.
std::wstring Wide(std::string_view utf8);

/// An unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

/// The text of a Windows error number, without its line end.
std::string ErrorText(unsigned long error);

}  // namespace common
