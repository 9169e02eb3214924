// SPDX-License-Identifier: GPL-3.0-or-later
#include "molt/file_pieces.h"

#include <fstream>
#include <vector>

namespace Molt {

bool ReadInPieces(const std::filesystem::path& path,
                  const std::function<void(std::span<const std::uint8_t>)>& piece) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  // One mebibyte at a time, so memory does not grow with the file.
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    in.read(reinterpret_cast<char*>(buffer.data()), std::streamsize(buffer.size()));
    const std::streamsize got = in.gcount();
    if (got > 0) piece({buffer.data(), static_cast<std::size_t>(got)});
    // A last short read sets both eof and fail; eof is tested first so that it ends in success.
    if (in.eof()) return true;
    if (!in) return false;
  }
}

}  // namespace Molt
