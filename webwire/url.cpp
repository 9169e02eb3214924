// SPDX-License-Identifier: GPL-3.0-or-later
#include "webwire/url.h"

#include "common/text.h"

namespace Webwire {
namespace {

// Compares only the first prefix.size() characters, so a text shorter than the prefix never
// matches.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         common::EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The name is the text before the first colon, minus trailing spaces and tabs; with no colon, npos
// makes it the whole line.
std::string_view HeaderName(std::string_view line) {
  std::string_view name = line.substr(0, line.find(':'));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  return name;
}

}  // namespace

bool IsFullUrl(std::string_view text) {
  return StartsWithIgnoringCase(text, "http://") || StartsWithIgnoringCase(text, "https://");
}

std::optional<std::string> MakeOrigin(std::string_view server, bool secure, std::uint16_t port) {
  if (server.empty()) return std::nullopt;
  for (unsigned char c : server) {
    if (c <= ' ' || c == 0x7F || c == '/' || c == '\\' || c == '@' || c == '?' || c == '#' ||
        c == '[' || c == ']') {
      return std::nullopt;
    }
  }
  const bool ipv6 = server.find(':') != std::string_view::npos;
  // Appended piece by piece: GCC 12 warns falsely about "literal" + std::string at -O3.
  std::string origin = secure ? "https://" : "http://";
  if (ipv6) origin += '[';
  origin.append(server);
  if (ipv6) origin += ']';
  origin += ':';
  origin += std::to_string(port != 0 ? port : (secure ? 443 : 80));
  return origin;
}

// Accepts only ASCII letters, digits and the listed symbols, the HTTP token characters; an empty
// verb fails.
bool IsValidVerb(std::string_view verb) {
  static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  if (verb.empty()) return false;
  for (unsigned char c : verb) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum && kSymbols.find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

// Splits every entry at each CR or LF and drops pieces with no colon or an empty name. A later
// line replaces any earlier one with the same name, ignoring case, and moves to the end: "A:
// 1\r\na: 2" yields only "a: 2".
std::vector<std::string> HeaderLines(const std::vector<std::string>& headers) {
  std::vector<std::string> lines;
  auto add = [&lines](std::string_view line) {
    if (line.empty() || line.find(':') == std::string_view::npos) return;
    const std::string_view name = HeaderName(line);
    if (name.empty()) return;
    std::erase_if(lines, [name](const std::string& old) {
      return common::EqualsIgnoringCase(HeaderName(old), name);
    });
    lines.emplace_back(line);
  };
  for (std::string_view text : headers) {
    std::size_t start = 0;
    // The <= lets a text ending in a line break yield a final empty piece, which add drops.
    while (start <= text.size()) {
      const std::size_t end = text.find_first_of("\r\n", start);
      add(text.substr(start, end == std::string_view::npos ? end : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  return lines;
}

// Matches names case-insensitively; the given name is not trimmed.
bool HasHeader(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& line : lines) {
    if (common::EqualsIgnoringCase(HeaderName(line), name)) return true;
  }
  return false;
}

}  // namespace Webwire
