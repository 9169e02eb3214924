// SPDX-License-Identifier: GPL-3.0-or-later
// In this order: the later Windows headers need what the first ones declare.
#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>

#include <stdexcept>
#include <vector>

#include "common/wide.h"
#include "platform/random_id.h"

namespace platform {

std::string NewUuid() {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) throw std::runtime_error("no random source");
  wchar_t text[40];
  // The braced form is 38 characters; the returned length counts the terminator too.
  int length = StringFromGUID2(guid, text, 40);  // "{...}" and its terminator
  if (length != 39) throw std::runtime_error("no random source");
  // Skipping the opening brace and taking 36 characters leaves the closing brace out.
  return common::Narrow(std::wstring_view(text + 1, 36));
}

std::string RandomHex(size_t count) {
  std::vector<unsigned char> bytes(count);
  // With count 0 nothing is drawn and the result is empty.
  if (count && !BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes.data(), ULONG(count),
                                               BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw std::runtime_error("no random source");
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  // Two lowercase digits per byte, high nibble first, as on POSIX.
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace platform
