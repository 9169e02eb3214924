// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256 and the hash list's Ed25519 signature, against published vectors, on both systems
// (OpenSSL on Linux; CNG and libgcrypt on Windows).
#include <gtest/gtest.h>

#include "common/base64.h"
#include "molt/bytes.h"
#include "molt/list_signature.h"
#include "molt/sha256.h"

namespace {

using Molt::Bytes;

// Thin wrappers. FromHex dereferences the optional, so every hex string passed must be valid, the
// empty one included.
std::string Hex(const Bytes& bytes) { return Molt::ToHex(bytes); }
Bytes FromHex(const std::string& hex) { return *Molt::FromHex(hex); }

TEST(Sha256Test, MatchesThePublishedDigests) {
  EXPECT_EQ(Hex(Molt::HashBytes({})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string abc = "abc";
  EXPECT_EQ(Hex(Molt::HashBytes({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()})),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Fed in pieces, and again after Finish: each message on its own.
  Molt::Sha256 hash;
  // 1,000,000 bytes are fed in 4096-byte pieces: 244 full ones and a final 576-byte one, where the
  // min takes the remainder.
  const Bytes million(1000000, 'a');
  for (std::size_t at = 0; at < million.size(); at += 4096)
    hash.Update(std::span(million).subspan(at, std::min<std::size_t>(4096, million.size() - at)));
  EXPECT_EQ(Hex(hash.Finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // The second Finish, with no Update between, gives the same digest as HashBytes of empty input
  // above, so Finish leaves the hash ready for a new message.
  EXPECT_EQ(Hex(hash.Finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ListSignatureTest, TheRfcVectorsHoldAndAnyChangeBreaksThem) {
  struct Vector {
    const char* publicKey;
    const char* message;
    const char* signature;
  } vectors[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf"
       "9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f"
       "11d8c387b2eaeb4302aeeb00d291612bb0c00"},
  };
  for (const Vector& v : vectors) {
    const Bytes key = *Molt::ReadPublicKey(v.publicKey);
    const Bytes message = FromHex(v.message);
    const Bytes signature = FromHex(v.signature);
    // The signature travels as a comment: "ed25519:" followed by the base64 of the raw signature
    // bytes.
    const std::string comment =
        "ed25519:" + common::EncodeBase64(std::string(signature.begin(), signature.end()));
    EXPECT_TRUE(Molt::VerifyListComment(key, message, comment));
    // Each single change must fail on its own: a zero byte appended to the message, one bit of
    // signature byte 10 flipped, the first character dropped so the prefix no longer reads
    // "ed25519:", or a 31-byte key, one short of an Ed25519 key's 32 bytes.
    Bytes otherMessage = message;
    otherMessage.push_back(0);
    EXPECT_FALSE(Molt::VerifyListComment(key, otherMessage, comment));
    Bytes otherSignature = signature;
    otherSignature[10] ^= 1;
    EXPECT_FALSE(Molt::VerifyListComment(
        key, message,
        "ed25519:" +
            common::EncodeBase64(std::string(otherSignature.begin(), otherSignature.end()))));
    EXPECT_FALSE(Molt::VerifyListComment(key, message, comment.substr(1)));
    EXPECT_FALSE(Molt::VerifyListComment(Bytes(31), message, comment));
  }
  // Three hex digits are far too few for a key, so reading one fails.
  EXPECT_FALSE(Molt::ReadPublicKey("abc"));
}

}  // namespace
