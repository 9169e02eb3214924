// SPDX-License-Identifier: GPL-3.0-or-later
#include "molt/list_signature.h"

#include "common/base64.h"

namespace Molt {
namespace {

constexpr std::size_t kSignatureSize = 64;

}  // namespace

std::optional<Bytes> ReadPublicKey(std::string_view hex) {
  // Only exactly 64 digits are accepted, which gives the 32-byte key; FromHex still decides
  // whether the digits are valid.
  if (hex.size() != 2 * kPublicKeySize) return std::nullopt;
  return FromHex(hex);
}

bool VerifyListComment(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> list,
                       std::string_view comment) {
  if (publicKey.size() != kPublicKeySize || !comment.starts_with(kListCommentPrefix)) return false;
  // The signature is whatever follows the prefix. A Base64 error, or any length other than 64
  // bytes, fails before Ed25519 is tried.
  const auto signature = common::DecodeBase64(comment.substr(kListCommentPrefix.size()));
  if (!signature || signature->size() != kSignatureSize) return false;
  return VerifyEd25519(
      publicKey, list,
      {reinterpret_cast<const std::uint8_t*>(signature->data()), signature->size()});
}

}  // namespace Molt
