// SPDX-License-Identifier: GPL-3.0-or-later
#include "molt/sha256.h"

#include "molt/file_pieces.h"

namespace Molt {

Bytes HashBytes(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.Finish();
}

std::optional<Bytes> HashFile(const std::filesystem::path& path) {
  Sha256 hash;
  // Each piece ReadInPieces hands over goes into the digest; if reading fails, the partial digest
  // is dropped.
  if (!ReadInPieces(path, [&hash](std::span<const std::uint8_t> piece) { hash.Update(piece); })) {
    return std::nullopt;
  }
  return hash.Finish();
}

}  // namespace Molt
