// SPDX-License-Identifier: GPL-3.0-or-later
// Ed25519 through libgcrypt, linked in: CNG has no Ed25519 on the Windows versions we run on.
#include <gcrypt.h>

#include <mutex>

#include "molt/list_signature.h"

namespace Molt {
namespace {

struct Expression {
  gcry_sexp_t value = nullptr;
  ~Expression() { gcry_sexp_release(value); }
};

bool Ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    // No secure memory: only a public key and published data pass through here.
    ready = gcry_check_version(GCRYPT_VERSION) != nullptr &&
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0) == 0 &&
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0) == 0;
  });
  return ready;
}

}  // namespace

bool VerifyEd25519(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature) {
  if (publicKey.size() != 32 || signature.size() != 64 || !Ready()) return false;
  Expression key, sig, data;
  if (gcry_sexp_build(&key.value, nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))",
                      int(publicKey.size()), publicKey.data()) != 0 ||
      gcry_sexp_build(&sig.value, nullptr, "(sig-val(eddsa(r %b)(s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) != 0 ||
      gcry_sexp_build(&data.value, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                      int(message.size()), message.data()) != 0)
    return false;
  return gcry_pk_verify(sig.value, data.value, key.value) == 0;
}

}  // namespace Molt
