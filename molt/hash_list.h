// SPDX-License-Identifier: GPL-3.0-or-later
// The hash list as XML: a root element with one child element per file, its relative name
// in the attribute "n" and its SHA-256 as hexadecimal text in "h".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "molt/bytes.h"

namespace Molt {

struct HashListItem {
  std::string n;
  std::string h;
};

/// The document for `items`; a `release` above 0 goes into the root's "release" attribute,
/// which readers that do not know it pass over.
std::string WriteHashList(const std::vector<HashListItem>& items, std::uint64_t release = 0);

/// The root's child elements in order (a missing attribute reads as empty text), and in
/// `*release` (when given) the root's release number, 0 without one; nothing when the bytes
/// are no XML document or the release number is no number.
std::optional<std::vector<HashListItem>> ReadHashList(std::span<const std::uint8_t> xml,
                                                      std::uint64_t* release = nullptr);

}  // namespace Molt
