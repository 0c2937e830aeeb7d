#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "registry/store/signing_key.h"

namespace checksum_submit {

// A receipt: the registry's signature over a checksum, the second it was received at and
// the contest's public key. Its text is the base64url (unpadded) of the time as 5 bytes,
// big-endian, then the 64-byte signature: 92 characters.
struct Receipt {
  std::int64_t receivedAt = 0;  // Unix time, 0 .. 2^40 - 1
  Signature signature{};
};

inline constexpr std::size_t receiptTextLength = 92;

// What a receipt signs, to the byte (a third party rebuilds it with printf):
// "checksum-registry receipt v1\n" PUBLIC-KEY "\n" CHECKSUM "\n" SECONDS "\n", with the
// public key in standard base64, the checksum in lowercase hexadecimal and the Unix time
// in decimal.
std::string receiptMessage(const PublicKey& key, std::string_view checksum,
                           std::int64_t receivedAt);

// The receipt's text (receiptTextLength characters of base64url).
std::string receiptText(const Receipt& receipt);

// The receipt's text in `line` as a person copied it: without the blanks and line ends a
// terminal's wrapping or a retyping put in, and without "Pokwitowanie:" before it.
std::string receiptTextOf(std::string_view line);

// The receipt that `text` is the text of, or nothing.
std::optional<Receipt> parseReceipt(std::string_view text);

// The answer's receipt line for `checksum` received at `receivedAt`, signed by `key`:
// "Pokwitowanie: " and the receipt's text.
std::string receiptLine(const SigningKey& key, std::string_view checksum, std::int64_t receivedAt);

// The second `text` says `checksum` was received at, when it is a receipt signed by `key`
// for that checksum (64 hexadecimal digits, either case); nothing otherwise.
std::optional<std::int64_t> checkReceipt(const PublicKey& key, std::string_view checksum,
                                         std::string_view text);

// A public key in standard base64 (44 characters), as keygen prints it and the contest's
// page publishes it.
std::string publicKeyText(const PublicKey& key);

// The key whose text is `text`, or nothing.
std::optional<PublicKey> parsePublicKey(std::string_view text);

// The key's short fingerprint for people to compare: the first 8 bytes of its SHA-256, in
// four groups of 4 hexadecimal digits ("3f2a-91c0-77de-0b14").
std::string publicKeyFingerprint(const PublicKey& key);

}  // namespace checksum_submit
