// SPDX-License-Identifier: GPL-3.0-or-later
#include "molt/signing_key.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "common/base64.h"
#include "molt/list_signature.h"

namespace Molt {
namespace {

// The size of an Ed25519 signature.
constexpr std::size_t kSignatureSize = 64;

// Deleters that let unique_ptr free the OpenSSL objects on every return path.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using ContextPtr = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Parses the PEM from a read-only memory BIO with no passphrase callback. A key of any type but
// Ed25519 is dropped, so callers get null for it just as for bad PEM.
KeyPtr PrivateKeyFromPem(const Bytes& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return nullptr;
  KeyPtr key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) key.reset();
  return key;
}

std::optional<Bytes> PemOf(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return std::nullopt;
  std::optional<Bytes> pem;
  if (PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // Copied before BIO_free, since the data belongs to the BIO.
    pem = Bytes(data, data + size);
  }
  BIO_free(bio);
  return pem;
}

}  // namespace

// Only the PEM bytes are kept once they parse as an Ed25519 key; SignList and PublicKeyHex parse
// them again on each call. A file that cannot be opened sets the fail bit without eof and so
// reports as unreadable.
std::optional<SigningKey> SigningKey::Load(const std::filesystem::path& pem, std::string* error) {
  std::ifstream in(pem, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    *error = "cannot read " + pem.string();
    return std::nullopt;
  }
  if (!PrivateKeyFromPem(bytes)) {
    *error = pem.string() + " holds no Ed25519 private key";
    return std::nullopt;
  }
  return SigningKey(std::move(bytes));
}

std::optional<SigningKey> SigningKey::Generate(const std::filesystem::path& pem,
                                               std::string* error) {
  KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  std::optional<Bytes> bytes = key ? PemOf(key.get()) : std::nullopt;
  if (!bytes) {
    *error = "cannot make an Ed25519 key";
    return std::nullopt;
  }
  // O_EXCL never overwrites an existing key, and mode 0600 keeps the file from other users.
  const int fd = open(pem.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot create " + pem.string() + " (it must not exist yet)";
    return std::nullopt;
  }
  // A short write counts as failure.
  const bool written =
      write(fd, bytes->data(), bytes->size()) == static_cast<ssize_t>(bytes->size());
  if (close(fd) != 0 || !written) {
    *error = "cannot write " + pem.string();
    return std::nullopt;
  }
  return SigningKey(std::move(*bytes));
}

std::string SigningKey::SignList(std::span<const std::uint8_t> list) const {
  KeyPtr key = PrivateKeyFromPem(pem_);
  ContextPtr context(EVP_MD_CTX_new());
  if (!key || !context) return {};
  // No digest is named: Ed25519 signs the whole list in the one EVP_DigestSign call.
  if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return {};
  unsigned char signature[kSignatureSize];
  std::size_t size = sizeof signature;
  if (EVP_DigestSign(context.get(), signature, &size, list.data(), list.size()) != 1) return {};
  // The signature in base64 after kListCommentPrefix; each failure above returns an empty string
  // instead.
  return std::string(kListCommentPrefix) +
         common::EncodeBase64(std::string_view(reinterpret_cast<const char*>(signature), size));
}

// The raw public key derived from the stored private key, in hex; empty when the PEM does not
// parse or OpenSSL cannot give the key.
std::string SigningKey::PublicKeyHex() const {
  KeyPtr key = PrivateKeyFromPem(pem_);
  unsigned char raw[kPublicKeySize];
  std::size_t size = sizeof raw;
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), raw, &size) != 1) return {};
  return ToHex({raw, size});
}

}  // namespace Molt
