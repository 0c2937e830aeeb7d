#pragma once

#include <array>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace checksum_submit {

// Ed25519 (RFC 8032) public keys and signatures, raw.
using PublicKey = std::array<unsigned char, 32>;
using Signature = std::array<unsigned char, 64>;

// The registry's receipt signing key, read from its file. It never leaves this object but
// as a signature: no text, log line or database row is made of it.
class SigningKey {
 public:
  // Reads the key file `path`: one line of 64 hexadecimal digits, the Ed25519 secret. Fails
  // with "open path: ...", "path: ..." when the file is not a regular file or group or
  // others may read or write it (its secret may be out), or holds anything else.
  static Expected<SigningKey> read(const std::string& path);

  const PublicKey& publicKey() const {
    return publicKey_;
  }

  // The signature of `message`.
  Signature sign(std::string_view message) const;

 private:
  std::array<unsigned char, 32> secret_{};
  PublicKey publicKey_{};
};

// Makes a new key from the system's random source and writes it to `path`, created 0600;
// an existing file, whatever it holds, is never overwritten. Returns its public key; fails
// with "path: ..." naming why.
Expected<PublicKey> createSigningKey(const std::string& path);

// Whether `signature` is `key`'s signature of `message`.
bool verifySignature(const PublicKey& key, std::string_view message, const Signature& signature);

}  // namespace checksum_submit
