// SPDX-License-Identifier: GPL-3.0-or-later
// What molt-publish does: turns a release folder into what molt-server serves.
//   PUBLISH/hashes.zip  one entry, "hashes.xml": every file's relative name and SHA-256,
//                       signed in the archive comment when a key is given
//   PUBLISH/sigs.zip    one entry per file: its chunk signatures
//   PUBLISH/files/...   the files themselves, for the blocks clients ask for
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "molt/list_signature.h"
#include "molt/signing_key.h"

namespace MoltTools {

inline constexpr char kHashesArchive[] = "hashes.zip";
inline constexpr char kSigsArchive[] = "sigs.zip";
inline constexpr char kFilesFolder[] = "files";
inline constexpr char kHashesEntry[] = "hashes.xml";

/// Publishes every regular file below `release`; `key` may be null (an unsigned list).
/// The hash list goes last, so a client never sees a list whose files are not there yet.
/// The list carries a release number one above the one `publish` holds already, or
/// `number` when given (which must be above it). False, with `error` saying why, when
/// something could not be read or written. `*published` gets the number written.
bool Publish(const std::filesystem::path& release, const std::filesystem::path& publish,
             const Molt::SigningKey* key, std::string* error, std::uint64_t number = 0,
             std::uint64_t* published = nullptr);

/// The release number of the list in `publish`: 0 when there is none yet; nothing, with
/// `error` saying why, when it cannot be read.
std::optional<std::uint64_t> PublishedRelease(const std::filesystem::path& publish,
                                              std::string* error);

}  // namespace MoltTools
