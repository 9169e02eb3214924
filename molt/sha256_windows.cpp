// SPDX-License-Identifier: GPL-3.0-or-later
// In this order: the later Windows headers need what the first ones declare.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <new>

#include "molt/sha256.h"

namespace Molt {
namespace {

// One provider for the whole process: opening it is the slow part.
BCRYPT_ALG_HANDLE Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      opened = nullptr;
    return opened;
  }();
  return provider;
}

BCRYPT_HASH_HANDLE NewHash() {
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!Provider() ||
      !BCRYPT_SUCCESS(BCryptCreateHash(Provider(), &hash, nullptr, 0, nullptr, 0, 0)))
    throw std::bad_alloc();
  return hash;
}

}  // namespace

struct Sha256::Context {
  BCRYPT_HASH_HANDLE hash = NewHash();
  ~Context() { BCryptDestroyHash(hash); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}

Sha256::~Sha256() = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  // CNG takes at most 4 GiB in one call.
  while (!bytes.empty()) {
    const ULONG piece = ULONG(std::min<std::size_t>(bytes.size(), 1u << 30));
    BCryptHashData(context_->hash, const_cast<PUCHAR>(bytes.data()), piece, 0);
    bytes = bytes.subspan(piece);
  }
}

Bytes Sha256::Finish() {
  Bytes digest(kSha256Size);
  BCryptFinishHash(context_->hash, digest.data(), ULONG(digest.size()), 0);
  // A finished hash cannot take more: the next message gets a new one.
  BCryptDestroyHash(context_->hash);
  context_->hash = NewHash();
  return digest;
}

}  // namespace Molt
