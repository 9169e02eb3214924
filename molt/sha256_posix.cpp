// SPDX-License-Identifier: GPL-3.0-or-later
#include <openssl/evp.h>

#include <new>

#include "molt/sha256.h"

namespace Molt {

struct Sha256::Context {
  // Created in the initializer and may be null; the Sha256 constructor checks it and throws
  // bad_alloc.
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (context_->digest == nullptr ||
      EVP_DigestInit_ex(context_->digest, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  EVP_DigestUpdate(context_->digest, bytes.data(), bytes.size());
}

Bytes Sha256::Finish() {
  // Sized for the largest digest, then cut to what EVP reports, 32 bytes for SHA-256. The
  // re-initialization after it makes the next Update start a new message.
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned size = 0;
  EVP_DigestFinal_ex(context_->digest, digest.data(), &size);
  digest.resize(size);
  EVP_DigestInit_ex(context_->digest, EVP_sha256(), nullptr);
  return digest;
}

}  // namespace Molt
