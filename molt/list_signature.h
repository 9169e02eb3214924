// SPDX-License-Identifier: GPL-3.0-or-later
// Ed25519 signatures over the hash list, so that whoever holds the update server cannot
// hand out files the publisher never signed. The signature travels in the hash archive's
// comment as "ed25519:" and Base64, over the exact bytes of the list's one entry.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "molt/bytes.h"

namespace Molt {

inline constexpr std::size_t kPublicKeySize = 32;
inline constexpr std::string_view kListCommentPrefix = "ed25519:";

/// A raw public key from 64 hexadecimal digits; nothing for anything else.
std::optional<Bytes> ReadPublicKey(std::string_view hex);

/// Whether `comment` carries a valid signature of `list` by `publicKey`.
bool VerifyListComment(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> list,
                       std::string_view comment);

/// Whether `signature` (64 bytes) signs `message` with the Ed25519 key `publicKey` (32
/// bytes): OpenSSL on Linux, libgcrypt on Windows.
bool VerifyEd25519(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature);

}  // namespace Molt
