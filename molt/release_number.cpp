// SPDX-License-Identifier: GPL-3.0-or-later
#include "molt/release_number.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

#include "molt/bytes.h"
#include "molt/file_system.h"
#include "molt/replacement_file.h"
#include "platform/user_folders.h"

namespace Molt {

// Digits only, at most 20 of them, the length of the largest 64-bit value; a 20-digit text above
// that fails in from_chars. Leading zeros pass: "007" gives 7.
std::optional<std::uint64_t> ParseReleaseNumber(std::string_view text) {
  std::uint64_t number = 0;
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != text.npos) {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// A missing or unreadable record reads as empty and so gives 0. Trailing CR and LF go first, so
// "12\r\n" gives 12, but any other stray character gives 0.
std::uint64_t HighestAcceptedRelease(const std::filesystem::path& record) {
  std::ifstream in(record, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return ParseReleaseNumber(text).value_or(0);
}

// Writes "12\n" for 12, the form HighestAcceptedRelease reads back. A failed Write skips Commit,
// so the old record stays.
bool RememberAcceptedRelease(const std::filesystem::path& record, std::uint64_t release) {
  std::error_code error;
  std::filesystem::create_directories(record.parent_path(), error);
  std::string why;
  auto file = ReplacementFile::Create(record, &why, 0644);
  return file && file->Write(ToBytes(std::to_string(release) + "\n")) && file->Commit(&why);
}

std::filesystem::path DefaultReleaseRecord(std::span<const std::uint8_t> publicKey) {
  const std::filesystem::path folder = platform::StateFolder();
  if (folder.empty()) return folder;
  // One record per key: a build that trusts another publisher counts on its own.
  const std::string key = ToHex(publicKey);
  // Only the first 16 hex characters of the key go into the name; a shorter key is used whole.
  return folder / ("molt-release-" + key.substr(0, 16));
}

}  // namespace Molt
