// SPDX-License-Identifier: GPL-3.0-or-later
#include "molt/zzip.h"

namespace Molt {

std::optional<Bytes> ZipReader::Read(const Entry& entry, std::uint64_t limit) const {
  Bytes bytes;
  if (entry.size <= limit && entry.size <= budget_ - inflated_) bytes.reserve(entry.size);
  const bool read = ReadTo(entry, limit, [&](std::span<const std::uint8_t> piece) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    return true;
  });
  if (!read) return std::nullopt;
  return bytes;
}

bool ZipReader::TakeBudget(std::uint64_t size, std::uint64_t limit) const {
  if (size > limit || size > budget_ - inflated_) return false;
  // Counted before reading: a failed read must not leave room for the next.
  inflated_ += size;
  return true;
}

}  // namespace Molt
