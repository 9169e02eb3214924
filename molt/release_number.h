// SPDX-License-Identifier: GPL-3.0-or-later
// Release numbers against replayed lists: molt-publish raises the number its signed list
// carries each time it publishes, and a client refuses a list numbered below the highest it
// has accepted, so a server cannot hand back an older signed release.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace Molt {

/// The list root's attribute that carries the number; lists without it are release 0.
inline constexpr char kReleaseAttribute[] = "release";

/// A release number as the list writes it: decimal digits only; nothing for anything else.
std::optional<std::uint64_t> ParseReleaseNumber(std::string_view text);

/// The highest release accepted so far, as `record` keeps it; 0 when there is none yet.
std::uint64_t HighestAcceptedRelease(const std::filesystem::path& record);

/// Keeps `release` in `record`, replaced whole; false when it could not be written.
bool RememberAcceptedRelease(const std::filesystem::path& record, std::uint64_t release);

/// Where a client keeps the highest release it accepted from lists signed with `publicKey`:
/// a state file, not a cache one, since losing it would let an older release in again.
/// Empty when the user has no such folder.
std::filesystem::path DefaultReleaseRecord(std::span<const std::uint8_t> publicKey);

}  // namespace Molt
