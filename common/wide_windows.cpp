// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include "common/wide.h"

namespace common {

std::wstring Wide(std::string_view utf8) {
  // Empty input returns before either conversion call, so the size query never sees a zero length.
  if (utf8.empty()) return {};
  // The first call, with no buffer, only measures the result; the second fills a string of exactly
  // that many units.
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(size_t(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), size);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr,
                                 nullptr);
  std::string out(size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), size, nullptr,
                      nullptr);
  return out;
}

std::string ErrorText(unsigned long error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its pointer through the address
  // passed in, which is why &text is cast; LocalFree releases that text.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = length ? Narrow(std::wstring_view(text, length)) : std::string();
  LocalFree(text);
  // System messages end in a period and a line break; trailing spaces, periods, CR and LF are all
  // cut.
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  // When no text is found, the number alone is returned, for example "error 5".
  return out.empty() ? "error " + std::to_string(error) : out;
}

}  // namespace common
