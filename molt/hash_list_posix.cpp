// SPDX-License-Identifier: GPL-3.0-or-later
#include <pugixml.hpp>
#include <sstream>

#include "molt/hash_list.h"
#include "molt/release_number.h"

namespace Molt {

// Writes one "f" element per item in the order given, under a "files" root, with the name in "n"
// and the hash in "h".
std::string WriteHashList(const std::vector<HashListItem>& items, std::uint64_t release) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("files");
  // At 0 no attribute is written, and ReadHashList reads a missing attribute back as 0, so both
  // cases come back as the same value.
  if (release > 0) root.append_attribute(kReleaseAttribute) = std::to_string(release).c_str();
  for (const HashListItem& item : items) {
    pugi::xml_node file = root.append_child("f");
    file.append_attribute("n") = item.n.c_str();
    file.append_attribute("h") = item.h.c_str();
  }
  std::ostringstream text;
  // Saved as UTF-8 with a two-space indent; pugixml escapes the attribute values as it writes
  // them.
  document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
  return text.str();
}

std::optional<std::vector<HashListItem>> ReadHashList(std::span<const std::uint8_t> xml,
                                                      std::uint64_t* release) {
  pugi::xml_document document;
  if (!document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) {
    return std::nullopt;
  }
  pugi::xml_node root = document.document_element();
  if (!root) return std::nullopt;
  std::uint64_t number = 0;
  // A release attribute that is present but is no number rejects the whole list; it does not fall
  // back to 0.
  if (pugi::xml_attribute attribute = root.attribute(kReleaseAttribute)) {
    const auto parsed = ParseReleaseNumber(attribute.as_string());
    if (!parsed) return std::nullopt;
    number = *parsed;
  }
  // `*release` is set only once the document and its number have parsed, so a failed read leaves
  // the caller's value untouched.
  if (release != nullptr) *release = number;
  std::vector<HashListItem> items;
  for (pugi::xml_node child : root.children()) {
    // Text and comments are skipped. Element children of any name count, and their own children
    // are never visited.
    if (child.type() != pugi::node_element) continue;
    items.push_back({child.attribute("n").as_string(), child.attribute("h").as_string()});
  }
  return items;
}

}  // namespace Molt
