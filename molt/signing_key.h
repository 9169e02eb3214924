// SPDX-License-Identifier: GPL-3.0-or-later
// The publisher's side of the hash list's signature (list_signature.h): the key that signs.
// Only the publishing tools use it, on Linux.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "molt/bytes.h"

namespace Molt {

/// A private key for signing, read from a PEM file.
class SigningKey {
 public:
  /// Nothing (and `error` says why) when the file holds no Ed25519 private key.
  static std::optional<SigningKey> Load(const std::filesystem::path& pem, std::string* error);
  /// A new key, written to `pem` readable by its owner only.
  static std::optional<SigningKey> Generate(const std::filesystem::path& pem, std::string* error);

  /// The comment that signs `list`; empty when signing fails.
  std::string SignList(std::span<const std::uint8_t> list) const;
  /// The public half as 64 hexadecimal digits.
  std::string PublicKeyHex() const;

 private:
  explicit SigningKey(Bytes pem) : pem_(std::move(pem)) {}
  Bytes pem_;
};

}  // namespace Molt
